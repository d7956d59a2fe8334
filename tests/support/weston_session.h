// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"

#include <QString>
#include <QTemporaryDir>

// A Wayland compositor that is not built on wlroots, of the test's own:
// weston on its headless backend with the kiosk shell, which starts no
// helper clients, in a runtime directory of its own and without a weston.ini.
// It offers no list of toplevels to other clients. It is gone when the
// object is, and dies with the test process if that ends abruptly.
class WestonSession
{
public:
    WestonSession();
    ~WestonSession();
    WestonSession(const WestonSession &) = delete;
    WestonSession &operator=(const WestonSession &) = delete;

    bool isRunning() const;
    // Why the session could not start.
    QString errorString() const { return _errorString; }
    // The compositor's socket, an absolute path.
    QString waylandDisplay() const { return _waylandDisplay; }

private:
    bool start();
    bool fail(const QString &reason);

    QString _errorString;
    QTemporaryDir _runtimeDir;
    QString _waylandDisplay;
    ChildProcess _weston;
};
