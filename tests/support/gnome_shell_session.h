// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"
#include "private_bus.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// A headless GNOME Shell of the test's own: Wayland only, on one virtual
// monitor, with a session bus and a system bus of its own (two private
// dbus-daemons that start nothing), its own runtime, config and home
// directories and its settings in a key file there. It runs in unsafe mode,
// so the test can move the focus through org.gnome.Shell.Eval, and hands the
// GTK windows a test opens its display. Everything it started is gone when
// the object is.
class GnomeShellSession
{
public:
    // dataDirs come before the system's in XDG_DATA_DIRS: where the shell
    // finds extensions (gnome-shell/extensions) and applications. The
    // settings enable the extensions named.
    GnomeShellSession(const QStringList &dataDirs, const QStringList &enabledExtensions);
    ~GnomeShellSession();
    GnomeShellSession(const GnomeShellSession &) = delete;
    GnomeShellSession &operator=(const GnomeShellSession &) = delete;

    // Starts the shell, again after kill(), and returns once it owns its
    // name and every one of names, and shows no overview; false, with
    // errorString(), when it did not come up.
    bool start(const QStringList &names = {});
    // Ends the shell at once, as a crash would, with the windows on it, and
    // returns once its names have left the bus.
    void kill();
    // Holds the shell still (SIGSTOP), as a shell that hangs, and lets it go on (SIGCONT).
    void freeze();
    void thaw();
    bool isRunning() const { return _shell && _shell->isRunning(); }
    QString errorString() const { return _errorString; }

    PrivateBus &sessionBus() { return *_sessionBus; }
    // The test's own connection to the session bus.
    QDBusConnection connection() const { return _connection; }

    // Opens a GTK window with this Wayland app id and title and returns
    // once the shell has it.
    bool openWindow(const QString &appId, const QString &title);
    // Gives the window titled title the focus and returns the shell's id of
    // it once it has the focus; nothing when that did not happen.
    std::optional<QString> focus(const QString &title);
    // What the shell's JavaScript expression gives, as JSON; nothing when
    // it threw or did not answer.
    std::optional<QString> eval(const QString &expression);

private:
    bool _waitFor(const QStringList &names, bool owned);
    QString _shellLog() const;

    QTemporaryDir _dir;
    QStringList _dataDirs;
    std::unique_ptr<PrivateBus> _sessionBus;
    std::unique_ptr<PrivateBus> _systemBus;
    QDBusConnection _connection;
    std::unique_ptr<ChildProcess> _shell;
    std::vector<std::unique_ptr<ChildProcess>> _windows;
    QString _waylandDisplay;
    int _starts = 0;
    QString _errorString;
};
