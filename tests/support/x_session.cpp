// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "x_session.h"

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>

namespace {

// Runs a private X display out of child processes and drives it with command-line tools. The
// constructor starts Xvfb and stores the number it reports in _display, then starts openbox, which
// needs that value for its DISPLAY. Focus, key presses, closing and window searches each run one
// xdotool or wmctrl process through runTool and block until it ends. Failures leave their reason
// in _errorString, which a later success does not clear, so the return value tells whether a call
// worked.
constexpr std::chrono::milliseconds ServerStartTimeout { 10000 };
constexpr std::chrono::milliseconds WindowManagerStartTimeout { 10000 };
constexpr std::chrono::milliseconds ClientWindowTimeout { 10000 };
// One xdotool or wmctrl call; --sync waits are bounded by this too.
constexpr std::chrono::milliseconds ToolTimeout { 5000 };
constexpr int PollIntervalMs = 50;
constexpr int ScreenDepth = 24;

QString windowArgument(quint64 window)
{
    return QString::number(window);
}

// Reads one decimal id per line and drops whatever does not convert, such as the empty piece after
// the last newline: "12\n15\n" splits into "12", "15" and "" and gives 12 and 15.
QList<quint64> parseWindowIds(const QByteArray &output)
{
    QList<quint64> windows;
    for (const QByteArray &line : output.split('\n')) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok)
            windows << id;
    }
    return windows;
}

} // namespace

XSession::XSession(QSize screenSize, Server server) : _screenSize(screenSize)
{
    if (server == Server::DummyXorg)
        _xorg.emplace(screenSize);
    if (startServer())
        startWindowManager();
}

XSession::~XSession()
{
    // Clients end first, while their display still exists, and the server last. stopClient()
    // erases the entry it is given, which is what ends this loop.
    while (!_clients.empty())
        stopClient(_clients.back().get());
    _windowManager.stop();
    _server.stop();
}

bool XSession::isRunning() const
{
    // _display keeps its value after the server has died, so the processes are asked as well.
    return !_display.isEmpty() && _server.isRunning() && _windowManager.isRunning();
}

bool XSession::startServer()
{
    // With -displayfd the server takes the first free display number itself
    // and reports it on the given descriptor, here its standard output.
    const QString program = _xorg ? DummyXorg::Program : QStringLiteral("Xvfb");
    if (_xorg && !_xorg->isValid())
        return fail(QStringLiteral("cannot write the configuration of Xorg"));
    const QStringList arguments = _xorg
            ? _xorg->arguments()
            : QStringList {
                  QStringLiteral("-displayfd"),
                  QStringLiteral("1"),
                  QStringLiteral("-screen"),
                  QStringLiteral("0"),
                  QStringLiteral("%1x%2x%3").arg(_screenSize.width()).arg(_screenSize.height()).arg(ScreenDepth),
                  QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"),
                  QStringLiteral("-noreset")
              };
    if (!_server.start(program, arguments))
        return fail(_server.errorString());

    const std::optional<QByteArray> line = _server.readLine(ServerStartTimeout);
    if (!line)
        return fail(_server.isRunning() ? QStringLiteral("%1 reported no display in time").arg(program)
                                        : _server.errorString() + (_xorg ? _xorg->log() : QString()));
    bool ok = false;
    const int number = line->trimmed().toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("%1 reported no display number").arg(program));
    _display = QStringLiteral(":%1").arg(number);
    return true;
}

bool XSession::startWindowManager()
{
    if (!_configHome.isValid())
        return fail(QStringLiteral("cannot create a configuration directory"));
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _configHome.path());
    if (!_windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") }, environment))
        return fail(_windowManager.errorString());

    // wmctrl -m succeeds once a window manager has announced itself on the root window.
    const QDeadlineTimer deadline(WindowManagerStartTimeout);
    // Any nonzero result, runTool's -1 included, counts as not ready yet. This runs before
    // isRunning() can be relied on, so runTool must not require a complete session.
    while (runTool(QStringLiteral("wmctrl"), { QStringLiteral("-m") }) != 0) {
        if (!_windowManager.isRunning())
            return fail(_windowManager.errorString());
        if (deadline.hasExpired())
            return fail(QStringLiteral("openbox did not take over the display in time"));
        // qWait keeps the event loop running between attempts, unlike a plain sleep.
        QTest::qWait(PollIntervalMs);
    }
    return true;
}

QMap<QString, QString> XSession::displayVariables() const
{
    return { { QStringLiteral("DISPLAY"), _display },
             { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
             { QStringLiteral("GDK_BACKEND"), QStringLiteral("x11") } };
}

void XSession::applyDisplay(QProcessEnvironment &environment) const
{
    const QMap<QString, QString> variables = displayVariables();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    // Left in place, this could lead a Wayland-capable client to the desktop the tests were
    // started from.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    applyDisplay(environment);
    return environment;
}

XSession::Client *XSession::startClient(const QString &program, const QStringList &arguments,
                                        const QStringList &windowSearch, const QProcessEnvironment &baseEnvironment)
{
    if (!isRunning()) {
        fail(QStringLiteral("no X session to start %1 on").arg(program));
        return nullptr;
    }
    // Windows of the same kind may already be up; the client's is the new one.
    const QList<quint64> existing = findWindows(windowSearch);

    auto client = std::make_unique<Client>();
    QProcessEnvironment environment = baseEnvironment.isEmpty() ? this->environment() : baseEnvironment;
    applyDisplay(environment);
    if (!client->_process.start(program, arguments, environment)) {
        fail(client->_process.errorString());
        return nullptr;
    }

    const QDeadlineTimer deadline(ClientWindowTimeout);
    while (client->_window == 0) {
        for (const quint64 window : findWindows(windowSearch)) {
            if (!existing.contains(window)) {
                client->_window = window;
                break;
            }
        }
        if (client->_window != 0)
            break;
        if (!client->_process.isRunning()) {
            fail(client->_process.errorString());
            return nullptr;
        }
        if (deadline.hasExpired()) {
            fail(QStringLiteral("%1 showed no window matching %2 in time")
                         .arg(program, windowSearch.join(QLatin1Char(' '))));
            return nullptr;
        }
        QTest::qWait(PollIntervalMs);
    }
    _clients.push_back(std::move(client));
    return _clients.back().get();
}

void XSession::stopClient(Client *client)
{
    // Compares addresses without following the pointer, so null or a client not in the list is
    // ignored.
    const auto it = std::find_if(_clients.begin(), _clients.end(),
                                 [client](const std::unique_ptr<Client> &c) { return c.get() == client; });
    if (it == _clients.end())
        return;
    // Destroys the Client, so the caller's pointer and any reference from process() are invalid
    // afterwards.
    _clients.erase(it);
}

bool XSession::focusWindow(quint64 window)
{
    if (runTool(QStringLiteral("xdotool"),
                { QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowArgument(window) })
        != 0)
        return fail(QStringLiteral("could not focus window %1").arg(window));
    return true;
}

bool XSession::pressKeys(const QStringList &keys)
{
    if (runTool(QStringLiteral("xdotool"),
                QStringList { QStringLiteral("key"), QStringLiteral("--clearmodifiers") } + keys)
        != 0)
        return fail(QStringLiteral("could not press %1").arg(keys.join(QLatin1Char(' '))));
    return true;
}

bool XSession::closeWindow(quint64 window)
{
    if (runTool(QStringLiteral("wmctrl"), { QStringLiteral("-i"), QStringLiteral("-c"), windowArgument(window) }) != 0)
        return fail(QStringLiteral("could not close window %1").arg(window));
    return true;
}

QList<quint64> XSession::findWindows(const QStringList &windowSearch)
{
    QByteArray output;
    // xdotool search exits with 1 when nothing matches, which is an answer too.
    const int exitCode =
            runTool(QStringLiteral("xdotool"),
                    QStringList { QStringLiteral("search"), QStringLiteral("--onlyvisible") } + windowSearch, &output);
    return exitCode == 0 ? parseWindowIds(output) : QList<quint64>();
}

bool XSession::changeScreens(const QStringList &xrandrArguments)
{
    if (runTool(QStringLiteral("xrandr"), xrandrArguments) != 0)
        return fail(QStringLiteral("xrandr %1 failed").arg(xrandrArguments.join(QLatin1Char(' '))));
    return true;
}

int XSession::runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    ChildProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    applyDisplay(environment);
    if (!tool.start(program, arguments, environment) || !tool.finish(ToolTimeout))
        return -1;
    // Filled whatever the exit code was, but left untouched when the result is -1.
    if (output)
        *output = tool.process().readAllStandardOutput();
    return tool.process().exitCode();
}

bool XSession::fail(const QString &reason)
{
    // Replaces the previous reason. The constant false lets bool methods fail in one return
    // statement.
    _errorString = reason;
    return false;
}
