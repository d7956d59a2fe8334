// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bamf_source.h"

#include "bamf_names.h"
#include "bus_call.h"
#include "bus_reply.h"
#include "console.h"

#include <chrono>

using namespace busreply;

namespace {

// Each call the daemon may take this long to answer; a local daemon answers
// within milliseconds, a loaded one with thousands of windows within a few
// hundred. A call it leaves unanswered longer than this means it has stopped.
constexpr auto CallTimeout = std::chrono::milliseconds(2000);

const QString UnansweredDescription = QStringLiteral("BAMF服务没有应答");
const QString InitialWindowFailedPrefix = QStringLiteral("获取初始活动窗口失败: ");

} // namespace

BamfSource::BamfSource(const QDBusConnection &bus, Clocks clocks, QObject *parent)
    : WindowSource(parent), session_bus(bus), _clocks(std::move(clocks)), _bus_loss(bus), _daemon(bus), _probe(_daemon),
      _lookup([this](const QString &path, const QString &interface, const QString &member,
                     buscall::Handler handler) { _call(path, interface, member, std::move(handler)); },
              [this](const std::optional<AppInfo> &app) { _finish(app); },
              [this] { _fail_unanswered(ChangeFailedPrefix); })
{
    connect(&_daemon, &BamfDaemon::ownerFound, this,
            [this](bool just_appeared) { _ask_in_front(!_following, just_appeared); });
    connect(&_daemon, &BamfDaemon::left, this, &BamfSource::_on_daemon_left);
    connect(&_bus_loss, &BusLoss::lost, this, &BamfSource::_on_bus_lost);
    connect(&_daemon, &BamfDaemon::missing, this, [this] {
        // Not running at start-up: started on demand where the bus knows
        // how. Started again but gone at once: tried again after a pause.
        if (_starting)
            _daemon.startOnDemand();
        else
            _daemon.retryLater();
    });
    connect(&_daemon, &BamfDaemon::cannotStart, this, &BamfSource::_start_failed);
    connect(&_probe, &DaemonProbe::answering, this, [this](const QString &window_path) {
        // The daemon answers again: what it names is in front now.
        WindowChange change;
        change.kind = WindowChange::Kind::Answered;
        change.windowPath = window_path;
        change.announced = _clocks.now();
        _enqueue(std::move(change));
    });
}

BamfSource::~BamfSource() = default;

void BamfSource::start()
{
    if (_starting || _bus_lost)
        return;
    if (_following && !_daemon.owner().isEmpty()) {
        // Started again: asked again what is in front.
        _starting = true;
        _ask_in_front(true, false);
        return;
    }
    if (!session_bus.isConnected()) {
        fail_without_session_bus(QStringLiteral("BAMF服务"));
        return;
    }
    if (!_subscribed) {
        // Subscribed without naming the service, which would make Qt ask the
        // bus for its owner and wait; the slot hears only the owner followed here.
        _subscribed =
                session_bus.connect(QString(), bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindowChanged,
                                    this, SLOT(_on_active_window_changed_slot(QString, QString)));
    }
    if (!_subscribed) {
        console::writeLine(QStringLiteral("连接ActiveWindowChanged信号失败"));
        Q_EMIT started(false);
        return;
    }
    _starting = true;
    _daemon.lookUp();
}

void BamfSource::request_active_app()
{
    // A daemon that is away or not answering reports the window in front as
    // soon as it is back.
    if (_daemon.owner().isEmpty() || _probe.isWaiting() || !_following || _bus_lost)
        return;
    _ask_in_front(false, false);
}

void BamfSource::_start_failed()
{
    console::writeLine(QStringLiteral("BAMF匹配器接口无效"));
    _starting = false;
    Q_EMIT unavailable(QStringLiteral("BAMF服务（org.ayatana.bamf）没有运行，会话DBus也无法启动它；请安装bamfdaemon"));
    Q_EMIT started(false);
}

void BamfSource::_ask_in_front(bool connecting, bool appeared)
{
    // A daemon that has just appeared announces the window in front itself,
    // too: that announcement of the same window is not a change.
    WindowChange change;
    change.kind = WindowChange::Kind::Asked;
    change.announced = _clocks.now();
    change.appearance = appeared;
    change.connecting = connecting;
    _enqueue(std::move(change));
}

void BamfSource::_on_daemon_left()
{
    if (_bus_lost)
        return;
    _probe.stop();
    _appeared_window.clear();
    // What it left unresolved counts as no application from its announcement.
    const WindowChangeQueue::Dropped waiting = _waiting.clear();
    std::optional<ClockReading> unresolved_since = waiting.firstAnnounced;
    bool connecting = waiting.connecting;
    if (_current) {
        unresolved_since = _current->announced;
        connecting = connecting || _current->connecting;
    }
    _end_change();
    if (connecting)
        _finish_connecting();
    // Until the daemon is back nobody can tell what is in front.
    Q_EMIT active_app_changed(std::nullopt, unresolved_since);
}

void BamfSource::_on_bus_lost()
{
    if (_bus_lost)
        return;
    _bus_lost = true;
    _probe.stop();
    _waiting.clear();
    _end_change();
    const bool was_starting = _starting;
    _starting = false;
    Q_EMIT stopped(SessionBusLostReason);
    if (was_starting)
        Q_EMIT started(false);
}

void BamfSource::_on_active_window_changed_slot(const QString &old_path, const QString &new_path)
{
    // Heard from whoever sends it; only the daemon's current owner counts.
    if (!calledFromDBus() || !_daemon.name().sentByOwner(message()))
        return;
    WindowChange change;
    change.oldPath = old_path;
    change.windowPath = new_path;
    change.announced = _clocks.now();
    _enqueue(std::move(change));
}

void BamfSource::_enqueue(WindowChange change)
{
    _waiting.push(std::move(change));
    _next();
}

void BamfSource::_next()
{
    // Called again from within, by a change that ends at once or by a
    // handler of what it reports: the loop below goes on with the rest.
    if (_advancing)
        return;
    _advancing = true;
    while (!_current && !_waiting.isEmpty()) {
        WindowChange change = _waiting.takeFirst();
        switch (change.kind) {
        case WindowChange::Kind::Overflowed:
            Q_EMIT active_app_changed(std::nullopt, change.announced);
            continue;
        case WindowChange::Kind::Announced: {
            console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(change.oldPath, change.windowPath));
            const bool appeared =
                    change.oldPath.isEmpty() && !_appeared_window.isEmpty() && change.windowPath == _appeared_window;
            _appeared_window.clear();
            if (appeared)
                continue;
            if (_probe.isWaiting()) {
                // Accounted as a window whose application cannot be found;
                // the daemon is asked again in the background.
                console::writeLine(ChangeFailedPrefix + UnansweredDescription);
                Q_EMIT active_app_changed(std::nullopt, change.announced);
                continue;
            }
            [[fallthrough]];
        }
        case WindowChange::Kind::Answered: {
            // Copied: a window resolved at once ends the change holding it.
            const QString window_path = change.windowPath;
            _begin_change(std::move(change));
            _handle_window_change(window_path);
            continue;
        }
        case WindowChange::Kind::Asked:
            if (_probe.isWaiting())
                continue;
            _begin_change(std::move(change));
            _ask_active_window();
            continue;
        }
    }
    _advancing = false;
}

void BamfSource::_begin_change(WindowChange change)
{
    _current = std::move(change);
    // Goes with the change, or with the daemon if it leaves first.
    _change_context = new QObject(_daemon.name().ownerContext());
}

void BamfSource::_end_change()
{
    _current.reset();
    buscall::cancel(_change_context);
    _change_context = nullptr;
}

void BamfSource::_call(const QString &path, const QString &interface, const QString &member, buscall::Handler handler)
{
    _daemon.name().call(path, interface, member, {}, CallTimeout, std::move(handler), _change_context);
}

void BamfSource::_ask_active_window()
{
    _call(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow, [this](const QDBusMessage &reply) {
        if (isUnanswered(reply)) {
            _fail_unanswered(InitialWindowFailedPrefix);
            return;
        }
        _daemon.noteAnswer();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            _finish(std::nullopt, false);
            return;
        }
        const Text path = readOptionalString(reply);
        if (!path.ok()) {
            console::writeLine(InitialWindowFailedPrefix + path.error);
            _finish(std::nullopt, false);
            return;
        }
        if (_current->appearance)
            _appeared_window = path.value;
        _handle_window_change(path.value);
    });
}

void BamfSource::_handle_window_change(const QString &window_path)
{
    if (window_path.isEmpty() || window_path == QLatin1String("/") || !isValidObjectPath(window_path)) {
        _finish(std::nullopt);
        return;
    }
    console::writeLine(QStringLiteral("窗口路径: %1").arg(window_path));
    _lookup.start(window_path);
}

void BamfSource::_fail_unanswered(const QString &prefix)
{
    console::writeLine(prefix + UnansweredDescription);
    _probe.start();
    // Asked at start-up or on return, the question changes nothing; a change
    // counts as no application.
    _finish(std::nullopt, _current->kind != WindowChange::Kind::Asked);
}

void BamfSource::_finish(const std::optional<AppInfo> &app, bool report)
{
    const WindowChange change = std::move(*_current);
    _end_change();
    if (report)
        Q_EMIT active_app_changed(app, change.announced);
    if (change.connecting) {
        _finish_connecting();
        // What was announced meanwhile follows start-up's lines, not within them.
        QMetaObject::invokeMethod(this, &BamfSource::_next, Qt::QueuedConnection);
        return;
    }
    _next();
}

void BamfSource::_finish_connecting()
{
    console::writeLine(QStringLiteral("成功连接到BAMF DBus服务"));
    _following = true;
    if (_starting) {
        _starting = false;
        Q_EMIT started(true);
    } else {
        Q_EMIT connected();
    }
}
