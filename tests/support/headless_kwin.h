// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class PrivateBus;

// A real KWin with no screen (kwin_wayland on a virtual output) on a test's
// private bus, with a runtime directory, a Wayland socket and settings of its
// own, so that several run side by side. The installed binary carries a file
// capability a container cannot grant, and fails with it; the copy it runs
// carries none.
class HeadlessKWin
{
public:
    static constexpr const char *Binary = "/usr/bin/kwin_wayland";

    explicit HeadlessKWin(PrivateBus &bus);
    ~HeadlessKWin();
    HeadlessKWin(const HeadlessKWin &) = delete;
    HeadlessKWin &operator=(const HeadlessKWin &) = delete;

    // Why no headless KWin can run here; empty when one can.
    static QString missingParts();

    // Starts it, or starts it again, and returns once it offers scripting on the bus.
    bool start();
    // Kills it with SIGKILL, as a crash would, and returns once it has left the bus.
    void kill();
    QString errorString() { return _error; }

    // Why start() or showWindow() failed.
    // Where Wayland clients of this KWin find it: its runtime directory.
    QString runtimeDirectory() const;
    // The environment of a Wayland client on this KWin and this bus.
    QProcessEnvironment clientEnvironment() const;
    // Shows a GTK window whose Wayland app id is appId; returns once it is
    // mapped. It closes when window stops.
    bool showWindow(ChildProcess &window, const QString &appId, const QString &title);

    // A script of the test's own, loaded and run in KWin as name.
    bool runScript(const QString &name, const QString &source);
    // Makes the window whose resource class is resourceClass the active one.
    bool activate(const QString &resourceClass);
    bool isScriptLoaded(const QString &name);
    bool unloadScript(const QString &name);

private:
    QDBusMessage _scripting(const QString &member, const QVariantList &arguments);

    PrivateBus &_bus;
    QDBusConnection _connection;
    QTemporaryDir _dir;
    ChildProcess _kwin;
    QString _socket;
    QString _error;
    int _scripts = 0;
};
