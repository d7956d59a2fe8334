// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "kwin_source.h"

#include "bus_call.h"
#include "console.h"
#include "desktop_files.h"
#include "kwin_names.h"
#include "kwin_report.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace {

// KWin is local and answers within milliseconds; one that takes longer than
// this has stopped.
constexpr auto CallTimeout = std::chrono::milliseconds(2000);
// A script that runs reports at once; none by then means its reports cannot
// reach us.
constexpr auto FirstReportTimeout = std::chrono::milliseconds(5000);
// A KWin that has just come onto the bus offers scripting a moment later;
// it is asked again this often, this many times.
constexpr auto LoadRetryPause = std::chrono::milliseconds(250);
constexpr int LoadTries = 40;
const QString ScriptResource = QStringLiteral(":/kwin/tamsivo-front.js");
// The word in the script that the receiver's names replace.
const QString ReceiverPlaceholder = QStringLiteral("TAMSIVO_RECEIVER");
// Every program's script carries it, followed by the program's unique name.
const QString ScriptNamePrefix = QStringLiteral("tamsivo-front-");

// Named when no desktop file names the window and it has neither class nor title.
const QString UnknownWindowName = QStringLiteral("未知应用");
const QString InvalidReportPrefix = QStringLiteral("KWin的窗口报告无效: ");
const QString LoadFailedPrefix = QStringLiteral("加载KWin脚本失败: ");

const QString ReportIntrospection = QStringLiteral("<interface name=\"%1\"><method name=\"%2\">"
                                                   "<arg name=\"report\" type=\"s\" direction=\"in\"/>"
                                                   "</method></interface>")
                                            .arg(kwin::ReportInterface, kwin::ReportMethod);

// The object the script calls; every message to it goes to the source.
class ReportReceiver : public QDBusVirtualObject
{
public:
    explicit ReportReceiver(std::function<void(const QDBusMessage &)> handler) : _handler(std::move(handler)) {}

    QString introspect(const QString &) const override { return ReportIntrospection; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        _handler(message);
        return true;
    }

private:
    std::function<void(const QDBusMessage &)> _handler;
};

QString scriptNameFor(const QString &uniqueName)
{
    // ":1.42" becomes "1-42".
    QString id = uniqueName;
    id.remove(QLatin1Char(':'));
    id.replace(QLatin1Char('.'), QLatin1Char('-'));
    return ScriptNamePrefix + id;
}

QString errorText(const QDBusMessage &reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// Whether a call failed only because this KWin has no such object or method.
bool notOffered(const QDBusMessage &reply)
{
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod
            || type == QDBusError::UnknownInterface;
}

// The ways KWin runs a loaded script, newest first: Plasma 6's object of the
// script, Plasma 5.27's, and older KWin's call that runs every loaded script.
struct RunWay
{
    QString path;
    const QString &interface;
    const QString &member;
};

RunWay runWay(int step, int id)
{
    switch (step) {
    case 0:
        return { QStringLiteral("/Scripting/Script%1").arg(id), kwin::ScriptInterface, kwin::RunScript };
    case 1:
        return { QStringLiteral("/%1").arg(id), kwin::ScriptInterface, kwin::RunScript };
    default:
        return { kwin::ScriptingPath, kwin::ScriptingInterface, kwin::StartScripts };
    }
}
constexpr int RunWays = 3;

} // namespace

KWinSource::KWinSource(const QDBusConnection &bus, const DesktopFiles &desktopFiles, Clocks clocks,
                       QObject *parent)
    : WindowSource(parent), _bus(bus), _desktop_files(desktopFiles), _clocks(std::move(clocks)), _bus_loss(bus),
      _kwin(bus, kwin::Service),
      _receiver(std::make_unique<ReportReceiver>([this](const QDBusMessage &message) { _on_report(message); })),
      _script_name(scriptNameFor(bus.baseService()))
{
    // The script is compiled into the library the program links.
    Q_INIT_RESOURCE(kwin_script);
    _first_report.setSingleShot(true);
    _first_report.setInterval(FirstReportTimeout);
    connect(&_first_report, &QTimer::timeout, this, &KWinSource::_on_first_report_missing);
    connect(&_kwin, &ServiceOwner::appeared, this, [this] {
        _load_tries = 0;
        _load();
    });
    connect(&_kwin, &ServiceOwner::left, this, &KWinSource::_on_kwin_left);
    connect(&_kwin, &ServiceOwner::missing, this, [this] {
        _start_failed(QStringLiteral("会话DBus上没有KWin（%1），无法得知前台窗口").arg(kwin::Service));
    });
    connect(&_bus_loss, &BusLoss::lost, this, &KWinSource::_on_bus_lost);
}

KWinSource::~KWinSource()
{
    if (_exported)
        _bus.unregisterObject(kwin::ReportPath);
    // Sent without waiting for the answer; a script left behind all the same
    // unloads itself once this program has left the bus.
    if (_kwin.hasOwner() && !_script_path.isEmpty() && !_bus_lost)
        _bus.send(buscall::methodCall(_kwin.owner(), kwin::ScriptingPath, kwin::ScriptingInterface,
                                      kwin::UnloadScript, { _script_name }));
    if (!_script_path.isEmpty())
        QFile::remove(_script_path);
}

void KWinSource::start()
{
    if (_starting || _bus_lost)
        return;
    if (_following) {
        // Started again: what the script reported last is in front.
        request_active_app();
        Q_EMIT started(true);
        return;
    }
    if (!_bus.isConnected()) {
        console::writeLine(QStringLiteral("无法连接到会话DBus"));
        Q_EMIT unavailable(QStringLiteral("无法连接到会话DBus，KWin无从询问"));
        Q_EMIT started(false);
        return;
    }
    _starting = true;
    if (!_exported)
        _exported = _bus.registerVirtualObject(kwin::ReportPath, _receiver.get());
    if (!_exported) {
        _start_failed(QStringLiteral("无法在会话DBus上导出%1，KWin脚本无处报告").arg(kwin::ReportPath));
        return;
    }
    _kwin.lookUp();
}

void KWinSource::request_active_app()
{
    if (!_following || !_kwin.hasOwner() || _bus_lost)
        return;
    Q_EMIT active_app_changed(_in_front, _clocks.now());
}

void KWinSource::_load()
{
    if (_bus_lost)
        return;
    QString error;
    if (_script_path.isEmpty() && !_write_script(&error)) {
        _start_failed(QStringLiteral("无法写入KWin脚本: %1").arg(error));
        return;
    }
    _awaiting_first_report = true;
    // One of ours may hold the name still: loaded by a start whose answer
    // never came, for one.
    _kwin.call(kwin::ScriptingPath, kwin::ScriptingInterface, kwin::IsScriptLoaded, { _script_name }, CallTimeout,
               [this](const QDBusMessage &reply) {
                   const QDBusReply<bool> loaded(reply);
                   if (!loaded.isValid() && notOffered(reply) && ++_load_tries < LoadTries) {
                       // KWin takes its name before it offers scripting.
                       QTimer::singleShot(LoadRetryPause, _kwin.ownerContext(), [this] { _load(); });
                       return;
                   }
                   if (!loaded.isValid()) {
                       _load_failed(errorText(reply));
                       return;
                   }
                   if (!loaded.value()) {
                       _load_script();
                       return;
                   }
                   console::writeLine(QStringLiteral("卸载KWin中遗留的脚本 %1").arg(_script_name));
                   _kwin.call(kwin::ScriptingPath, kwin::ScriptingInterface, kwin::UnloadScript, { _script_name },
                              CallTimeout, [this](const QDBusMessage &) { _load_script(); });
               });
}

bool KWinSource::_write_script(QString *error)
{
    QFile resource(ScriptResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        *error = resource.errorString();
        return false;
    }
    const QJsonObject receiver {
        { QLatin1String("service"), _bus.baseService() }, { QLatin1String("path"), kwin::ReportPath },
        { QLatin1String("interface"), kwin::ReportInterface }, { QLatin1String("method"), kwin::ReportMethod },
        { QLatin1String("script"), _script_name },
    };
    const QByteArray text =
            QString::fromUtf8(resource.readAll())
                    .replace(ReceiverPlaceholder,
                             QString::fromUtf8(QJsonDocument(receiver).toJson(QJsonDocument::Compact)))
                    .toUtf8();
    // KWin runs as the user and reads it there; nobody else may.
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        _private_dir = std::make_unique<QTemporaryDir>();
        if (!_private_dir->isValid()) {
            *error = _private_dir->errorString();
            return false;
        }
        directory = _private_dir->path();
    }
    const QString path = QDir(directory).filePath(_script_name + QStringLiteral(".js"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    _script_path = path;
    return true;
}

void KWinSource::_load_script()
{
    _kwin.call(kwin::ScriptingPath, kwin::ScriptingInterface, kwin::LoadScript, { _script_path, _script_name },
               CallTimeout, [this](const QDBusMessage &reply) {
                   const QDBusReply<int> id(reply);
                   if (!id.isValid()) {
                       _load_failed(errorText(reply));
                       return;
                   }
                   if (id.value() < 0) {
                       _load_failed(QStringLiteral("KWin拒绝了脚本 %1").arg(_script_path));
                       return;
                   }
                   _run_script(id.value(), 0);
               });
}

void KWinSource::_run_script(int id, int step)
{
    const RunWay way = runWay(step, id);
    _kwin.call(way.path, way.interface, way.member, {}, CallTimeout, [this, id, step](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (_awaiting_first_report)
                _first_report.start();
            return;
        }
        if (step + 1 < RunWays && notOffered(reply)) {
            _run_script(id, step + 1);
            return;
        }
        _load_failed(errorText(reply));
    });
}

void KWinSource::_load_failed(const QString &error)
{
    _start_failed(LoadFailedPrefix + error);
}

void KWinSource::_on_first_report_missing()
{
    _start_failed(QStringLiteral("KWin脚本在%1秒内没有报告前台窗口")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(FirstReportTimeout).count()));
}

void KWinSource::_on_kwin_left()
{
    const bool reporting = _following && !_starting;
    _window.clear();
    _in_front.reset();
    _start_failed(QStringLiteral("KWin已离开会话DBus"));
    // Until it is back nobody can tell what is in front.
    if (reporting)
        Q_EMIT active_app_changed(std::nullopt, _clocks.now());
}

void KWinSource::_on_bus_lost()
{
    if (_bus_lost)
        return;
    _bus_lost = true;
    _first_report.stop();
    _awaiting_first_report = false;
    const bool was_starting = _starting;
    _starting = false;
    Q_EMIT stopped(QStringLiteral("与会话DBus的连接已断开"));
    if (was_starting)
        Q_EMIT started(false);
}

void KWinSource::_on_report(const QDBusMessage &message)
{
    if (message.interface() != kwin::ReportInterface || message.member() != kwin::ReportMethod) {
        _bus.send(message.createErrorReply(QDBusError::UnknownMethod,
                                           QStringLiteral("No %1.%2 here").arg(message.interface(), message.member())));
        return;
    }
    // Anyone on the bus can call here; only KWin's own scripts are heard.
    if (!_kwin.sentByOwner(message)) {
        _bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports here")));
        return;
    }
    if (message.signature() != QLatin1String("s")) {
        console::writeLine(InvalidReportPrefix + QStringLiteral("不是一段文本"));
        _bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("A report is one string")));
        return;
    }
    _bus.send(message.createReply());
    _report(message.arguments().constFirst().toString());
}

void KWinSource::_report(const QString &text)
{
    const ClockReading announced = _clocks.now();
    const KWinReport report = readKWinReport(text);
    if (!report.error.isEmpty()) {
        console::writeLine(InvalidReportPrefix + report.error);
        return;
    }
    const QString window = report.window ? report.window->internalId : QString();
    console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(_window, window));
    _window = window;
    if (!report.window) {
        _in_front.reset();
    } else {
        console::writeLine(QStringLiteral("窗口路径: %1").arg(window));
        const KWinWindow &reported = *report.window;
        WindowIdentity identity;
        if (!reported.desktopFileName.isEmpty())
            identity.desktopIds = QStringList { reported.desktopFileName };
        identity.windowClass = reported.resourceClass;
        identity.windowInstance = reported.resourceName;
        identity.pid = reported.pid;
        AppInfo app;
        app.window_path = window;
        if (const std::optional<DesktopFile> file = _desktop_files.find(identity)) {
            app.name = file->name;
            app.desktop_file = file->path;
        } else {
            // Its class names every window of one program alike, where the
            // title changes with what it shows.
            for (const QString *name : { &reported.resourceClass, &reported.desktopFileName, &reported.caption }) {
                if (!name->isEmpty()) {
                    app.name = *name;
                    break;
                }
            }
            if (app.name.isEmpty())
                app.name = UnknownWindowName;
        }
        _in_front = app;
    }
    Q_EMIT active_app_changed(_in_front, announced);
    if (_awaiting_first_report || !_following)
        _finish_connecting();
}

void KWinSource::_finish_connecting()
{
    console::writeLine(QStringLiteral("成功连接到KWin，脚本 %1").arg(_script_name));
    _awaiting_first_report = false;
    _first_report.stop();
    const bool was_following = _following;
    _following = true;
    if (_starting) {
        _starting = false;
        Q_EMIT started(true);
    } else if (!was_following) {
        Q_EMIT connected();
    }
}

void KWinSource::_start_failed(const QString &reason)
{
    console::writeLine(reason);
    _awaiting_first_report = false;
    _first_report.stop();
    if (!_starting)
        return;
    _starting = false;
    Q_EMIT unavailable(reason);
    Q_EMIT started(false);
}
