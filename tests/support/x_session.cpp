// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "x_session.h"

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int ServerStartTimeoutMs = 10000;
constexpr int WindowManagerStartTimeoutMs = 10000;
constexpr int ClientWindowTimeoutMs = 10000;
// One xdotool or wmctrl call; --sync waits are bounded by this too.
constexpr int ToolTimeoutMs = 5000;
constexpr int StopTimeoutMs = 3000;
constexpr int PollIntervalMs = 50;
const QString ScreenGeometry = QStringLiteral("1280x1024x24");

// Children get SIGTERM when the test process dies, so a crash or a kill
// leaves no server or client behind.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(StopTimeoutMs)) {
        process.kill();
        process.waitForFinished(StopTimeoutMs);
    }
}

QString windowArgument(quint64 window)
{
    return QString::number(window);
}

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

QString describeExit(QProcess &process)
{
    return QStringLiteral("%1 exited (%2): %3")
            .arg(process.program(), QString::number(process.exitCode()),
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
}

} // namespace

XSession::XSession()
{
    if (startServer())
        startWindowManager();
}

XSession::~XSession()
{
    while (!_clients.empty())
        stopClient(_clients.back().get());
    stopProcess(_windowManager);
    stopProcess(_server);
}

bool XSession::isRunning() const
{
    return !_display.isEmpty() && _server.state() == QProcess::Running
            && _windowManager.state() == QProcess::Running;
}

bool XSession::startServer()
{
    // With -displayfd the server takes the first free display number itself
    // and reports it on the given descriptor, here its standard output.
    endWithParent(_server);
    _server.start(QStringLiteral("Xvfb"),
                  { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), ScreenGeometry, QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset") });
    if (!_server.waitForStarted(ServerStartTimeoutMs))
        return fail(QStringLiteral("cannot run Xvfb: %1").arg(_server.errorString()));

    const QDeadlineTimer deadline(ServerStartTimeoutMs);
    while (!_server.canReadLine()) {
        if (deadline.hasExpired() || !_server.waitForReadyRead(int(deadline.remainingTime())))
            return fail(_server.state() == QProcess::Running
                                ? QStringLiteral("Xvfb reported no display in time")
                                : describeExit(_server));
    }
    bool ok = false;
    const int number = _server.readLine().trimmed().toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("Xvfb reported no display number"));
    _display = QStringLiteral(":%1").arg(number);
    return true;
}

bool XSession::startWindowManager()
{
    if (!_configHome.isValid())
        return fail(QStringLiteral("cannot create a configuration directory"));
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _configHome.path());
    _windowManager.setProcessEnvironment(environment);
    endWithParent(_windowManager);
    _windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    if (!_windowManager.waitForStarted(WindowManagerStartTimeoutMs))
        return fail(QStringLiteral("cannot run openbox: %1").arg(_windowManager.errorString()));

    // wmctrl -m succeeds once a window manager has announced itself on the root window.
    const QDeadlineTimer deadline(WindowManagerStartTimeoutMs);
    while (runTool(QStringLiteral("wmctrl"), { QStringLiteral("-m") }) != 0) {
        if (_windowManager.state() != QProcess::Running)
            return fail(describeExit(_windowManager));
        if (deadline.hasExpired())
            return fail(QStringLiteral("openbox did not take over the display in time"));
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
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    applyDisplay(environment);
    return environment;
}

XSession::Client *XSession::startClient(const QString &program, const QStringList &arguments,
                                        const QStringList &windowSearch,
                                        const QProcessEnvironment &baseEnvironment)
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
    client->_process.setProcessEnvironment(environment);
    endWithParent(client->_process);
    client->_process.start(program, arguments);
    if (!client->_process.waitForStarted(ClientWindowTimeoutMs)) {
        fail(QStringLiteral("cannot run %1: %2").arg(program, client->_process.errorString()));
        return nullptr;
    }

    const QDeadlineTimer deadline(ClientWindowTimeoutMs);
    while (client->_window == 0) {
        for (const quint64 window : findWindows(windowSearch)) {
            if (!existing.contains(window)) {
                client->_window = window;
                break;
            }
        }
        if (client->_window != 0)
            break;
        if (client->_process.state() != QProcess::Running) {
            fail(describeExit(client->_process));
            return nullptr;
        }
        if (deadline.hasExpired()) {
            fail(QStringLiteral("%1 showed no window matching %2 in time")
                         .arg(program, windowSearch.join(QLatin1Char(' '))));
            stopProcess(client->_process);
            return nullptr;
        }
        QTest::qWait(PollIntervalMs);
    }
    _clients.push_back(std::move(client));
    return _clients.back().get();
}

void XSession::stopClient(Client *client)
{
    const auto it = std::find_if(_clients.begin(), _clients.end(),
                                 [client](const std::unique_ptr<Client> &c) { return c.get() == client; });
    if (it == _clients.end())
        return;
    stopProcess((*it)->_process);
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
    if (runTool(QStringLiteral("xdotool"), QStringList { QStringLiteral("key"), QStringLiteral("--clearmodifiers") } + keys)
        != 0)
        return fail(QStringLiteral("could not press %1").arg(keys.join(QLatin1Char(' '))));
    return true;
}

bool XSession::closeWindow(quint64 window)
{
    if (runTool(QStringLiteral("wmctrl"), { QStringLiteral("-i"), QStringLiteral("-c"), windowArgument(window) })
        != 0)
        return fail(QStringLiteral("could not close window %1").arg(window));
    return true;
}

QList<quint64> XSession::findWindows(const QStringList &windowSearch)
{
    QByteArray output;
    // xdotool search exits with 1 when nothing matches, which is an answer too.
    const int exitCode = runTool(QStringLiteral("xdotool"),
                                 QStringList { QStringLiteral("search"), QStringLiteral("--onlyvisible") }
                                         + windowSearch,
                                 &output);
    return exitCode == 0 ? parseWindowIds(output) : QList<quint64>();
}

int XSession::runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    applyDisplay(environment);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(ToolTimeoutMs)) {
        stopProcess(tool);
        return -1;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

bool XSession::fail(const QString &reason)
{
    _errorString = reason;
    return false;
}
