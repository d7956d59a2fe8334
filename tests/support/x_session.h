// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"
#include "dummy_xorg.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// An X display of the test's own: Xvfb, or Xorg with the dummy driver where
// the screens are to change, on a display number the server picks, openbox
// managing it, and the X clients a test starts on it. Everything it
// started is gone when the object is, and dies with the test process if that
// ends abruptly.
class XSession
{
public:
    static constexpr QSize DefaultScreenSize { 1280, 1024 };

    // One program started on the display, with the top-level window it opened.
    class Client
    {
    public:
        quint64 window() const { return _window; }
        // The program's process, for its output and exit status.
        QProcess &process() { return _process.process(); }

    private:
        friend class XSession;
        ChildProcess _process;
        quint64 _window = 0;
    };

    enum class Server {
        Xvfb,
        // Screens that xrandr changes: resized, added, removed.
        DummyXorg,
    };

    // The screen's size in pixels.
    explicit XSession(QSize screenSize = DefaultScreenSize, Server server = Server::Xvfb);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool isRunning() const;
    // Why the session could not start, or why the last call failed.
    QString errorString() const { return _errorString; }

    // ":N"
    QString display() const { return _display; }
    // What makes X clients, Qt and GTK ones included, use this display and
    // nothing else; also meant for a bus's activation environment.
    QMap<QString, QString> displayVariables() const;
    // The system environment with displayVariables() applied.
    QProcessEnvironment environment() const;

    // Starts program on the display and waits until it has mapped a new
    // top-level window matching windowSearch (xdotool search terms such as
    // {"--class", "XEyes"}). The environment defaults to environment(); the
    // display variables are applied to a given one. Nothing when the window
    // did not appear in time; the client stays owned by the session.
    Client *startClient(const QString &program, const QStringList &arguments, const QStringList &windowSearch,
                        const QProcessEnvironment &baseEnvironment = QProcessEnvironment());
    // Ends the client's process and forgets the client.
    void stopClient(Client *client);

    // Gives the window the input focus and waits until the server reports it.
    bool focusWindow(quint64 window);
    // Types the keys (xdotool key names such as "Tab" or "Return") into the
    // window that has the focus, one after the other.
    bool pressKeys(const QStringList &keys);
    // Asks the window manager to close the window, as its close button would.
    bool closeWindow(quint64 window);
    // Viewable windows matching xdotool search terms, in the server's order.
    QList<quint64> findWindows(const QStringList &windowSearch);
    // Runs xrandr with these arguments ("--output", "DUMMY0", "--mode", ...).
    bool changeScreens(const QStringList &xrandrArguments);

private:
    bool startServer();
    bool startWindowManager();
    // Runs a helper tool on the display; its exit code, or -1 when it crashed
    // or did not finish in time.
    int runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
    void applyDisplay(QProcessEnvironment &environment) const;
    bool fail(const QString &reason);

    QString _errorString;
    QString _display;
    QSize _screenSize;
    // Set while the server is Xorg.
    std::optional<DummyXorg> _xorg;
    // An empty configuration home, so a developer's own openbox settings stay out.
    QTemporaryDir _configHome;
    ChildProcess _server;
    ChildProcess _windowManager;
    std::vector<std::unique_ptr<Client>> _clients;
};
