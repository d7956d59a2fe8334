// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// A wlroots compositor of the test's own: sway on its headless backend with
// no input devices and the pixman renderer, in a runtime directory of its own
// with a configuration of its own (no Xwayland), and the Wayland clients a
// test starts on it. Sway refuses to run as root, so under root it runs as
// nobody in a runtime directory only nobody may enter; the test process
// reaches its sockets by their absolute paths. Everything it started is gone
// when the object is, and dies with the test process if that ends abruptly.
class SwaySession
{
public:
    // One program started on the compositor, with the app id of its window.
    class Client
    {
    public:
        QString appId() const { return _appId; }
        QProcess &process() { return _process.process(); }

    private:
        friend class SwaySession;
        ChildProcess _process;
        QString _appId;
    };

    SwaySession();
    ~SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    bool isRunning() const;
    // Why the session could not start, or why the last call failed.
    QString errorString() const { return _errorString; }

    // The compositor's Wayland socket and its IPC socket, absolute paths.
    QString waylandDisplay() const { return _waylandDisplay; }
    QString swaySocket() const { return _swaySocket; }
    // The system environment with WAYLAND_DISPLAY naming this compositor,
    // a runtime directory of the clients' own, and no X display.
    QProcessEnvironment environment() const;

    // Starts program and waits until the compositor shows a window with
    // appId (as sway's IPC shows it, with what is not UTF-8 replaced); it
    // gets the focus, as every new window does. Nothing when it did not
    // appear in time; the client stays owned by the session.
    Client *startClient(const QString &program, const QStringList &arguments, const QString &appId);
    // A foot terminal whose window has appId, running command (by default one that waits).
    Client *startTerminal(const QString &appId, const QStringList &command = {});
    // Ends the client's process, waits until its window is gone, and forgets the client.
    bool stopClient(Client *client);

    // Runs one sway command (such as `[app_id="x"] focus` or `workspace 9`)
    // and returns once sway has carried it out.
    bool command(const QString &command);
    // The app id of the window that has the focus; empty when none has.
    std::optional<QString> focusedAppId();
    // The title of the window with appId, nothing when there is none.
    std::optional<QString> titleOf(const QString &appId);

    // Ends the compositor as the end of a session does (SIGTERM): it closes
    // its windows and its connections first.
    void stop();
    // Ends the compositor at once, as a crash would (SIGKILL).
    void kill();

private:
    bool start();
    std::optional<QJsonObject> tree();
    // Runs swaymsg with arguments on this compositor; its output, nothing when it failed.
    std::optional<QByteArray> swaymsg(const QStringList &arguments);
    bool fail(const QString &reason);

    QString _errorString;
    // Sway's runtime directory, where its sockets are.
    QTemporaryDir _runtimeDir;
    // The clients' own runtime and configuration directories.
    QTemporaryDir _clientDir;
    QString _waylandDisplay;
    QString _swaySocket;
    ChildProcess _sway;
    std::vector<std::unique_ptr<Client>> _clients;
};
