// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "headless_kwin.h"

#include "private_bus.h"
#include "sources/kwin_names.h"
#include "test_applications.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <csignal>

namespace {

// A loaded KWin is on the bus within a few seconds, slower under a parallel test run.
constexpr int StartTimeoutMs = 20000;
constexpr int CallTimeoutMs = 5000;
constexpr int PollMs = 20;
// What is shown of its log when it fails to start.
constexpr qsizetype LogTailBytes = 4000;

QString uniqueSocketName()
{
    static std::atomic<int> count { 0 };
    return QStringLiteral("tamsivo-kwin-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

} // namespace

HeadlessKWin::HeadlessKWin(PrivateBus &bus)
    : _bus(bus), _connection(bus.connect(QStringLiteral("headless-kwin"))), _socket(uniqueSocketName())
{
    QDir(_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(runtimeDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

HeadlessKWin::~HeadlessKWin()
{
    _kwin.stop();
}

QString HeadlessKWin::missingParts()
{
    if (!QFileInfo(QString::fromLatin1(Binary)).isExecutable())
        return QStringLiteral("%1 is not installed (kwin-wayland, scripts/install-deps.sh test)").arg(Binary);
    if (!QFileInfo(TestApplications::Python).isExecutable())
        return QStringLiteral("%1 is not installed (python3-gi)").arg(TestApplications::Python);
    return {};
}

QString HeadlessKWin::runtimeDirectory() const
{
    return _dir.filePath(QStringLiteral("runtime"));
}

bool HeadlessKWin::start()
{
    const QString copy = _dir.filePath(QStringLiteral("kwin_wayland"));
    if (!QFileInfo::exists(copy) && !QFile::copy(QString::fromLatin1(Binary), copy)) {
        _error = QStringLiteral("cannot copy %1 to %2").arg(Binary, copy);
        return false;
    }
    QProcessEnvironment environment = _bus.environment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    // Its settings and caches stay in the test's own directory.
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" }) {
        const QString path = _dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(name), path);
    }
    // What it says goes to a file, read when it fails.
    _kwin.process().setStandardOutputFile(_dir.filePath(QStringLiteral("kwin.log")), QIODevice::Append);
    _kwin.process().setStandardErrorFile(_dir.filePath(QStringLiteral("kwin.log")), QIODevice::Append);
    if (!_kwin.start(copy,
                     { QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                       QStringLiteral("--no-global-shortcuts"), QStringLiteral("--no-kactivities"),
                       QStringLiteral("--socket"), _socket },
                     environment)) {
        _error = _kwin.errorString();
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    // It takes its name before it offers scripting.
    while (!QDBusReply<bool>(_scripting(kwin::IsScriptLoaded, { QStringLiteral("tamsivo-test-none") })).isValid()) {
        if (!_kwin.isRunning() || deadline.hasExpired()) {
            QFile log(_dir.filePath(QStringLiteral("kwin.log")));
            log.open(QIODevice::ReadOnly);
            _error = QStringLiteral("KWin did not offer scripting on the bus: %1\n%2")
                             .arg(_kwin.errorString(), QString::fromLocal8Bit(log.readAll().right(LogTailBytes)));
            _kwin.stop();
            return false;
        }
        QTest::qWait(PollMs);
    }
    return true;
}

void HeadlessKWin::kill()
{
    ::kill(pid_t(_kwin.process().processId()), SIGKILL);
    _kwin.process().waitForFinished(int(ChildProcess::StopGrace.count()));
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (_connection.interface()->isServiceRegistered(kwin::Service) && !deadline.hasExpired())
        QTest::qWait(PollMs);
}

QProcessEnvironment HeadlessKWin::clientEnvironment() const
{
    QProcessEnvironment environment = _bus.environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), _socket);
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // No accessibility bus, no dconf: nothing the window does not need.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    return environment;
}

bool HeadlessKWin::showWindow(ChildProcess &window, const QString &appId, const QString &title)
{
    window.process().setProcessChannelMode(QProcess::SeparateChannels);
    using namespace TestApplications;
    if (!window.start(Python, gtkWindowArguments(appId, title, GtkWindowOption::SaysMapped), clientEnvironment()))
        return false;
    const std::optional<QByteArray> line = window.readLine();
    if (line && *line == "mapped")
        return true;
    window.stop();
    _error = window.errorString();
    return false;
}

QDBusMessage HeadlessKWin::_scripting(const QString &member, const QVariantList &arguments)
{
    QDBusMessage call =
            QDBusMessage::createMethodCall(kwin::Service, kwin::ScriptingPath, kwin::ScriptingInterface, member);
    call.setArguments(arguments);
    return _connection.call(call, QDBus::Block, CallTimeoutMs);
}

bool HeadlessKWin::runScript(const QString &name, const QString &source)
{
    const QString path = _dir.filePath(QStringLiteral("script-%1.js").arg(++_scripts));
    QFile file(path);
    const QByteArray text = source.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    const QDBusReply<int> id = _scripting(kwin::LoadScript, { path, name });
    if (!id.isValid() || id.value() < 0)
        return false;
    // Plasma 6 names the script's object /Scripting/Script<id>, Plasma 5.27 /<id>.
    for (const QString &scriptPath :
         { QStringLiteral("/Scripting/Script%1").arg(id.value()), QStringLiteral("/%1").arg(id.value()) }) {
        const QDBusMessage run =
                _connection.call(QDBusMessage::createMethodCall(kwin::Service, scriptPath, kwin::ScriptInterface,
                                                                kwin::RunScript),
                                 QDBus::Block, CallTimeoutMs);
        if (run.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return false;
}

bool HeadlessKWin::activate(const QString &resourceClass)
{
    // Plasma 6 names them windowList and activeWindow, Plasma 5 clientList and activeClient.
    const QString source =
            QStringLiteral("const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                           "const target = windows.find(w => String(w.resourceClass) === '%1');\n"
                           "if (workspace.activeWindow !== undefined)\n"
                           "    workspace.activeWindow = target;\n"
                           "else\n"
                           "    workspace.activeClient = target;\n");
    const QString name = QStringLiteral("tamsivo-test-activate-%1").arg(++_scripts);
    return runScript(name, source.arg(resourceClass)) && unloadScript(name);
}

bool HeadlessKWin::isScriptLoaded(const QString &name)
{
    const QDBusReply<bool> loaded = _scripting(kwin::IsScriptLoaded, { name });
    return loaded.isValid() && loaded.value();
}

bool HeadlessKWin::unloadScript(const QString &name)
{
    const QDBusReply<bool> unloaded = _scripting(kwin::UnloadScript, { name });
    return unloaded.isValid() && unloaded.value();
}
