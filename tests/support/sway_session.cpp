// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sway_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds SwayStartTimeout { 10000 };
constexpr std::chrono::milliseconds ClientWindowTimeout { 10000 };
// One swaymsg call.
constexpr std::chrono::milliseconds ToolTimeout { 5000 };
constexpr int PollIntervalMs = 50;

// Only what the test needs: no Xwayland, so that no X server is looked for;
// no borders, so that sway draws no titles and loads no fonts for them.
const QByteArray SwayConfig = "xwayland disable\n"
                              "default_border none\n"
                              "default_floating_border none\n";

// The account sway runs as when the test runs as root.
const QString UnprivilegedUser = QStringLiteral("nobody");
const QString UnprivilegedGroup = QStringLiteral("nogroup");

// The first node of the tree, depth first, for which match holds.
std::optional<QJsonObject> findNode(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &match)
{
    if (match(node))
        return node;
    for (const char *children : { "nodes", "floating_nodes" }) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            if (std::optional<QJsonObject> found = findNode(child.toObject(), match))
                return found;
        }
    }
    return std::nullopt;
}

std::function<bool(const QJsonObject &)> hasAppId(const QString &appId)
{
    // Only windows carry one; an empty one is still there.
    return [appId](const QJsonObject &node) {
        const QJsonValue value = node.value(QLatin1String("app_id"));
        return value.isString() && value.toString() == appId;
    };
}

} // namespace

SwaySession::SwaySession()
{
    start();
}

SwaySession::~SwaySession()
{
    // The clients first, while their compositor is still there to tell them goodbye.
    _clients.clear();
    _sway.stop();
}

bool SwaySession::isRunning() const
{
    return !_swaySocket.isEmpty() && _sway.isRunning();
}

bool SwaySession::start()
{
    if (!_runtimeDir.isValid() || !_clientDir.isValid())
        return fail(QStringLiteral("cannot create the runtime directories"));
    const bool asRoot = ::geteuid() == 0;
    const QString runtimePath = _runtimeDir.path();
    const QString configPath = runtimePath + QStringLiteral("/sway.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(SwayConfig) != SwayConfig.size())
        return fail(QStringLiteral("cannot write %1").arg(configPath));
    config.close();
    config.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (asRoot) {
        // Nobody's own, and only nobody's: sway checks that its runtime
        // directory is not open to others.
        QProcess chown;
        chown.start(QStringLiteral("chown"),
                    { UnprivilegedUser + QLatin1Char(':') + UnprivilegedGroup, runtimePath, configPath });
        if (!chown.waitForFinished(int(ToolTimeout.count())) || chown.exitCode() != 0)
            return fail(QStringLiteral("cannot hand %1 to %2").arg(runtimePath, UnprivilegedUser));
    }
    QFile::setPermissions(runtimePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), runtimePath);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath);
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    const QStringList swayCommand { QStringLiteral("sway"), QStringLiteral("-c"), configPath };
    const bool started = asRoot ? _sway.start(QStringLiteral("setpriv"),
                                              QStringList { QStringLiteral("--reuid=") + UnprivilegedUser,
                                                            QStringLiteral("--regid=") + UnprivilegedGroup,
                                                            QStringLiteral("--clear-groups") }
                                                      + swayCommand,
                                              environment)
                                : _sway.start(swayCommand.first(), swayCommand.mid(1), environment);
    if (!started)
        return fail(_sway.errorString());

    // Sway names its sockets itself; they are the only ones in its directory.
    const QDeadlineTimer deadline(SwayStartTimeout);
    const QDir runtime(runtimePath);
    while (_swaySocket.isEmpty()) {
        const QStringList wayland = runtime.entryList({ QStringLiteral("wayland-*") }, QDir::System);
        const QStringList ipc = runtime.entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System);
        const auto socket = std::find_if(wayland.cbegin(), wayland.cend(),
                                         [](const QString &name) { return !name.endsWith(QLatin1String(".lock")); });
        if (socket != wayland.cend() && !ipc.isEmpty()) {
            _waylandDisplay = runtime.filePath(*socket);
            _swaySocket = runtime.filePath(ipc.first());
            // The IPC socket exists before sway listens on it.
            if (!swaymsg({ QStringLiteral("-t"), QStringLiteral("get_version") }))
                _swaySocket.clear();
        }
        if (!_sway.isRunning())
            return fail(_sway.errorString());
        if (_swaySocket.isEmpty() && deadline.hasExpired())
            return fail(QStringLiteral("sway opened no sockets in time"));
        if (_swaySocket.isEmpty())
            QTest::qWait(PollIntervalMs);
    }
    return true;
}

QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), _waylandDisplay);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _clientDir.path());
    // An empty configuration home, so a developer's own settings stay out.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _clientDir.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("SWAYSOCK"));
    return environment;
}

SwaySession::Client *SwaySession::startTerminal(const QString &appId, const QStringList &command)
{
    const QStringList shown =
            command.isEmpty() ? QStringList { QStringLiteral("sleep"), QStringLiteral("infinity") } : command;
    return startClient(QStringLiteral("foot"), QStringList { QStringLiteral("--app-id"), appId } + shown, appId);
}

SwaySession::Client *SwaySession::startClient(const QString &program, const QStringList &arguments,
                                              const QString &appId)
{
    if (!isRunning()) {
        fail(QStringLiteral("no compositor to start %1 on").arg(program));
        return nullptr;
    }
    auto client = std::make_unique<Client>();
    client->_appId = appId;
    if (!client->_process.start(program, arguments, environment())) {
        fail(client->_process.errorString());
        return nullptr;
    }
    const QDeadlineTimer deadline(ClientWindowTimeout);
    for (;;) {
        const std::optional<QJsonObject> root = tree();
        if (root && findNode(*root, hasAppId(appId)))
            break;
        if (!client->_process.isRunning()) {
            fail(client->_process.errorString());
            return nullptr;
        }
        if (deadline.hasExpired()) {
            fail(QStringLiteral("%1 showed no window %2 in time").arg(program, appId));
            return nullptr;
        }
        QTest::qWait(PollIntervalMs);
    }
    _clients.push_back(std::move(client));
    return _clients.back().get();
}

bool SwaySession::stopClient(Client *client)
{
    const auto it = std::find_if(_clients.begin(), _clients.end(),
                                 [client](const std::unique_ptr<Client> &c) { return c.get() == client; });
    if (it == _clients.end())
        return fail(QStringLiteral("not a client of this session"));
    const QString appId = client->appId();
    _clients.erase(it);
    const QDeadlineTimer deadline(ClientWindowTimeout);
    for (;;) {
        const std::optional<QJsonObject> root = tree();
        if (!root)
            return false;
        if (!findNode(*root, hasAppId(appId)))
            return true;
        if (deadline.hasExpired())
            return fail(QStringLiteral("the window %1 stayed after its program ended").arg(appId));
        QTest::qWait(PollIntervalMs);
    }
}

bool SwaySession::command(const QString &command)
{
    // swaymsg answers once sway has carried the command out, with an error for one it refused.
    const std::optional<QByteArray> output = swaymsg({ command });
    if (!output)
        return false;
    for (const QJsonValue &result : QJsonDocument::fromJson(*output).array()) {
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return fail(QStringLiteral("sway refused %1: %2").arg(command, QString::fromUtf8(*output)));
    }
    return true;
}

std::optional<QString> SwaySession::focusedAppId()
{
    const std::optional<QJsonObject> root = tree();
    if (!root)
        return std::nullopt;
    const std::optional<QJsonObject> focused =
            findNode(*root, [](const QJsonObject &node) { return node.value(QLatin1String("focused")).toBool(); });
    return focused ? focused->value(QLatin1String("app_id")).toString() : QString();
}

std::optional<QString> SwaySession::titleOf(const QString &appId)
{
    const std::optional<QJsonObject> root = tree();
    const std::optional<QJsonObject> node = root ? findNode(*root, hasAppId(appId)) : std::nullopt;
    if (!node)
        return std::nullopt;
    return node->value(QLatin1String("name")).toString();
}

void SwaySession::stop()
{
    _sway.stop();
}

void SwaySession::kill()
{
    _sway.process().kill();
    _sway.process().waitForFinished(int(ToolTimeout.count()));
}

std::optional<QJsonObject> SwaySession::tree()
{
    const std::optional<QByteArray> output = swaymsg({ QStringLiteral("-t"), QStringLiteral("get_tree") });
    if (!output)
        return std::nullopt;
    // Sway passes on a client's app id and title as they came, UTF-8 or not.
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(*output).toUtf8());
    if (!document.isObject()) {
        fail(QStringLiteral("sway answered get_tree with no tree"));
        return std::nullopt;
    }
    return document.object();
}

std::optional<QByteArray> SwaySession::swaymsg(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("swaymsg"),
               QStringList { QStringLiteral("-r"), QStringLiteral("-s"), _swaySocket } + arguments);
    if (!tool.waitForFinished(int(ToolTimeout.count()))) {
        fail(QStringLiteral("swaymsg %1 had no answer in time").arg(arguments.join(QLatin1Char(' '))));
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        fail(QStringLiteral("swaymsg %1 failed (%2): %3")
                     .arg(arguments.join(QLatin1Char(' ')),
                          _sway.isRunning() ? QStringLiteral("sway runs") : _sway.errorString(),
                          QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())));
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

bool SwaySession::fail(const QString &reason)
{
    _errorString = reason;
    return false;
}
