// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "kwin_source.h"

#include "console.h"
#include "desktop_files.h"
#include "kwin_names.h"
#include "kwin_report.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <chrono>
#include <functional>

namespace {

// A script that runs reports at once; none by then means its reports cannot
// reach us.
constexpr auto FirstReportTimeout = std::chrono::milliseconds(5000);

// Named when no desktop file names the window and it has neither class nor title.
const QString UnknownWindowName = QStringLiteral("未知应用");
const QString InvalidReportPrefix = QStringLiteral("KWin的窗口报告无效: ");

const QString ReportIntrospection = QStringLiteral("<interface name=\"%1\"><method name=\"%2\">"
                                                   "<arg name=\"report\" type=\"s\" direction=\"in\"/>"
                                                   "</method></interface>")
                                            .arg(kwin::ReportInterface, kwin::ReportMethod);

// The object the script calls; every message to it goes to the source.
class ReportReceiver : public QDBusVirtualObject
{
public:
    explicit ReportReceiver(std::function<void(const QDBusMessage &)> handler) : _handler(std::move(handler)) { }

    QString introspect(const QString &) const override { return ReportIntrospection; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        _handler(message);
        return true;
    }

private:
    std::function<void(const QDBusMessage &)> _handler;
};

// The application of a reported window: the one its desktop file names,
// else the window's own names.
AppInfo appOf(const KWinWindow &window, const DesktopFiles &desktopFiles)
{
    WindowIdentity identity;
    if (!window.desktopFileName.isEmpty())
        identity.desktopIds = QStringList { window.desktopFileName };
    identity.windowClass = window.resourceClass;
    identity.windowInstance = window.resourceName;
    identity.pid = window.pid;
    AppInfo app;
    app.window_path = window.internalId;
    if (const std::optional<DesktopFile> file = desktopFiles.find(identity)) {
        app.name = file->name;
        app.desktop_file = file->path;
        return app;
    }
    // Its class names every window of one program alike, where the title
    // changes with what it shows.
    for (const QString *name : { &window.resourceClass, &window.desktopFileName, &window.caption }) {
        if (!name->isEmpty()) {
            app.name = *name;
            return app;
        }
    }
    app.name = UnknownWindowName;
    return app;
}

} // namespace

KWinSource::KWinSource(const QDBusConnection &bus, const DesktopFiles &desktopFiles, Clocks clocks, QObject *parent)
    : WindowSource(parent), _bus(bus), _desktop_files(desktopFiles), _clocks(std::move(clocks)), _bus_loss(bus),
      _kwin(bus, kwin::Service),
      _receiver(std::make_unique<ReportReceiver>([this](const QDBusMessage &message) { _on_report(message); })),
      _script(bus, _kwin)
{
    _first_report.setSingleShot(true);
    _first_report.setInterval(FirstReportTimeout);
    connect(&_first_report, &QTimer::timeout, this, &KWinSource::_on_first_report_missing);
    connect(&_kwin, &ServiceOwner::appeared, this, &KWinSource::_on_kwin_appeared);
    connect(&_kwin, &ServiceOwner::left, this, &KWinSource::_on_kwin_left);
    connect(&_kwin, &ServiceOwner::missing, this,
            [this] { _start_failed(QStringLiteral("会话DBus上没有KWin（%1），无法得知前台窗口").arg(kwin::Service)); });
    connect(&_script, &KWinScript::loaded, this, &KWinSource::_on_script_loaded);
    connect(&_script, &KWinScript::failed, this, &KWinSource::_start_failed);
    connect(&_bus_loss, &BusLoss::lost, this, &KWinSource::_on_bus_lost);
}

// The script is unloaded as _script goes, once nothing reports here any more.
KWinSource::~KWinSource()
{
    if (_exported)
        _bus.unregisterObject(kwin::ReportPath);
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
        fail_without_session_bus(QStringLiteral("KWin"));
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

void KWinSource::_on_kwin_appeared()
{
    if (_bus_lost)
        return;
    _awaiting_first_report = true;
    _script.load();
}

void KWinSource::_on_script_loaded()
{
    // Unless its first report came before KWin's answer.
    if (_awaiting_first_report)
        _first_report.start();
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
    _script.abandon();
    _first_report.stop();
    _awaiting_first_report = false;
    const bool was_starting = _starting;
    _starting = false;
    Q_EMIT stopped(SessionBusLostReason);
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
    if (report.window) {
        console::writeLine(QStringLiteral("窗口路径: %1").arg(window));
        _in_front = appOf(*report.window, _desktop_files);
    } else {
        _in_front.reset();
    }
    Q_EMIT active_app_changed(_in_front, announced);
    if (_awaiting_first_report || !_following)
        _finish_connecting();
}

void KWinSource::_finish_connecting()
{
    console::writeLine(QStringLiteral("成功连接到KWin，脚本 %1").arg(_script.name()));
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
