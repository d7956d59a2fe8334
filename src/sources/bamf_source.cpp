// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bamf_source.h"

#include "bamf_names.h"
#include "bus_call.h"
#include "bus_reply.h"
#include "console.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

using namespace busreply;

namespace {

// Each call the daemon may take this long to answer; a local daemon answers
// within milliseconds, a loaded one with thousands of windows within a few
// hundred. A call it leaves unanswered longer than this means it has stopped.
constexpr auto CallTimeout = std::chrono::milliseconds(2000);
// Each question to a daemon that stopped answering.
constexpr auto ProbeTimeout = std::chrono::milliseconds(5000);
// Changes waiting for those before them: far more than anyone makes while a
// slow daemon answers one.
constexpr std::size_t MaxWaitingChanges = 4096;

const QString UnansweredDescription = QStringLiteral("BAMF服务没有应答");
const QString ChangeFailedPrefix = QStringLiteral("处理窗口变化时出错: ");
const QString InitialWindowFailedPrefix = QStringLiteral("获取初始活动窗口失败: ");

// The ways of asking a window for its application, in the order they are
// tried; the last, Parents, answers with a list.
const std::array<QString, 4> Lookups { bamf::Application, bamf::GetApplication, bamf::LowerCaseApplication,
                                       bamf::Parents };
constexpr std::size_t ParentsLookup = 3;

} // namespace

BamfSource::BamfSource(const QDBusConnection &bus, Clocks clocks, QObject *parent)
    : WindowSource(parent), session_bus(bus), _clocks(std::move(clocks)), _daemon(bus)
{
    connect(&_daemon, &BamfDaemon::ownerFound, this,
            [this](bool just_appeared) { _follow(!_following, just_appeared); });
    connect(&_daemon, &BamfDaemon::left, this, &BamfSource::_on_daemon_left);
    connect(&_daemon, &BamfDaemon::missing, this, [this] {
        // Not running at start-up: started on demand where the bus knows
        // how. Started again but gone at once: tried again after a pause.
        if (_starting)
            _daemon.startOnDemand();
        else
            _daemon.retryLater();
    });
    connect(&_daemon, &BamfDaemon::cannotStart, this, &BamfSource::_start_failed);
}

BamfSource::~BamfSource() = default;

void BamfSource::start()
{
    if (_starting)
        return;
    if (_following && !_daemon.owner().isEmpty()) {
        // Started again: asked again what is in front.
        _starting = true;
        _follow(true, false);
        return;
    }
    if (!session_bus.isConnected()) {
        console::writeLine(QStringLiteral("无法连接到会话DBus"));
        Q_EMIT started(false);
        return;
    }
    // Watched from the first attempt on.
    _daemon.watch();
    if (!_subscribed) {
        // Subscribed without naming the service, which would make Qt ask the
        // bus for its owner and wait; the slot hears only the owner followed here.
        _subscribed = session_bus.connect(QString(), bamf::MatcherPath, bamf::MatcherInterface,
                                          bamf::ActiveWindowChanged, this,
                                          SLOT(_on_active_window_changed_slot(QString, QString)));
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
    if (_daemon.owner().isEmpty() || _unanswered || !_following)
        return;
    Change change;
    change.kind = Change::Kind::Asked;
    change.announced = _clocks.now();
    _enqueue(std::move(change));
}

void BamfSource::_start_failed()
{
    console::writeLine(QStringLiteral("BAMF匹配器接口无效"));
    _starting = false;
    Q_EMIT started(false);
}

void BamfSource::_follow(bool connecting, bool appeared)
{
    // Asked what is in front, as at start-up. A daemon that has just
    // appeared announces the window in front itself, too: that
    // announcement of the same window is not a change.
    Change change;
    change.kind = Change::Kind::Asked;
    change.announced = _clocks.now();
    change.appearance = appeared;
    change.connecting = connecting;
    _enqueue(std::move(change));
}

void BamfSource::_on_daemon_left()
{
    _unanswered = false;
    _appeared_window.clear();
    // What it left unresolved counts as no application from its announcement.
    std::optional<ClockReading> unresolved_since;
    bool connecting = false;
    if (_current) {
        unresolved_since = _current->announced;
        connecting = _current->connecting;
    }
    for (const Change &change : _waiting) {
        if (!unresolved_since)
            unresolved_since = change.announced;
        connecting = connecting || change.connecting;
    }
    _current.reset();
    _waiting.clear();
    ++_generation;
    if (connecting)
        _finish_connecting();
    // Until the daemon is back nobody can tell what is in front.
    Q_EMIT active_app_changed(std::nullopt, unresolved_since);
}

void BamfSource::_on_active_window_changed_slot(const QString &old_path, const QString &new_path)
{
    // Heard from whoever sends it; only the daemon's current owner counts.
    if (_daemon.owner().isEmpty() || !calledFromDBus() || message().service() != _daemon.owner())
        return;
    Change change;
    change.old_path = old_path;
    change.window_path = new_path;
    change.announced = _clocks.now();
    _enqueue(std::move(change));
}

void BamfSource::_enqueue(Change change)
{
    if (_waiting.size() >= MaxWaitingChanges) {
        // The oldest change still waiting counts as no application; one
        // that already does takes in the next.
        const auto oldest = std::find_if(_waiting.begin(), _waiting.end(), [](const Change &waiting) {
            return waiting.kind != Change::Kind::Overflowed && !waiting.connecting;
        });
        if (oldest != _waiting.end()) {
            console::writeLine(QStringLiteral("等待处理的窗口变化过多，记为没有活动应用: %1 -> %2")
                                       .arg(oldest->old_path, oldest->window_path));
            if (oldest != _waiting.begin() && std::prev(oldest)->kind == Change::Kind::Overflowed) {
                _waiting.erase(oldest);
            } else {
                oldest->kind = Change::Kind::Overflowed;
            }
        }
    }
    _waiting.push_back(std::move(change));
    _next();
}

void BamfSource::_next()
{
    // Called again from within, by a change that ends at once or by a
    // handler of what it reports: the loop below goes on with the rest.
    if (_advancing)
        return;
    _advancing = true;
    while (!_current && !_waiting.empty()) {
        Change change = std::move(_waiting.front());
        _waiting.pop_front();
        switch (change.kind) {
        case Change::Kind::Overflowed:
            Q_EMIT active_app_changed(std::nullopt, change.announced);
            continue;
        case Change::Kind::Announced: {
            console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(change.old_path, change.window_path));
            const bool appeared = change.old_path.isEmpty() && !_appeared_window.isEmpty()
                    && change.window_path == _appeared_window;
            _appeared_window.clear();
            if (appeared)
                continue;
            if (_unanswered) {
                // Accounted as a window whose application cannot be found;
                // the daemon is asked again in the background.
                console::writeLine(ChangeFailedPrefix + UnansweredDescription);
                Q_EMIT active_app_changed(std::nullopt, change.announced);
                continue;
            }
            const QString window_path = change.window_path;
            _current = std::move(change);
            _handle_window_change(window_path);
            continue;
        }
        case Change::Kind::Asked:
            if (_unanswered)
                continue;
            _current = std::move(change);
            _ask_active_window();
            continue;
        case Change::Kind::Answered: {
            const QString window_path = change.window_path;
            _current = std::move(change);
            _handle_window_change(window_path);
            continue;
        }
        }
    }
    _advancing = false;
}

void BamfSource::_call(const QString &path, const QString &interface, const QString &member,
                       std::function<void(const QDBusMessage &)> handler)
{
    const quint64 generation = _generation;
    buscall::send(session_bus, buscall::methodCall(bamf::Service, path, interface, member), CallTimeout, this,
                  [this, generation, handler = std::move(handler)](const QDBusMessage &reply) {
                      if (generation == _generation && _current)
                          handler(reply);
                  });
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
        QString window_path;
        if (const std::optional<QVariant> argument = firstArgument(reply)) {
            const Text path = readString(*argument);
            if (!path.ok()) {
                console::writeLine(InitialWindowFailedPrefix + path.error);
                _finish(std::nullopt, false);
                return;
            }
            window_path = path.value;
        }
        if (_current->appearance)
            _appeared_window = window_path;
        _handle_window_change(window_path);
    });
}

void BamfSource::_handle_window_change(const QString &window_path)
{
    if (window_path.isEmpty() || window_path == QLatin1String("/") || !isValidObjectPath(window_path)) {
        _finish(std::nullopt);
        return;
    }
    console::writeLine(QStringLiteral("窗口路径: %1").arg(window_path));
    _current->window_path = window_path;
    _find_application(0);
}

void BamfSource::_find_application(std::size_t lookup)
{
    const QString &method = Lookups.at(lookup);
    _call(_current->window_path, bamf::ViewInterface, method, [this, lookup, method](const QDBusMessage &reply) {
        if (isUnanswered(reply)) {
            _fail_unanswered(ChangeFailedPrefix);
            return;
        }
        const std::optional<QVariant> argument = firstArgument(reply);
        if (lookup == ParentsLookup) {
            std::optional<Text> path = argument ? readFirstOfStringList(*argument) : std::nullopt;
            if (path && !path->ok()) {
                console::writeLine(QStringLiteral("Parents方法失败: %1").arg(path->error));
                path.reset();
            } else if (path) {
                console::writeLine(QStringLiteral("通过Parents方法获取应用路径: %1").arg(path->value));
            }
            _read_application(path ? path->value : QString());
            return;
        }
        if (argument) {
            const Text path = readString(*argument);
            if (!path.ok()) {
                console::writeLine(QStringLiteral("%1方法失败: %2").arg(method, path.error));
            } else {
                console::writeLine(QStringLiteral("通过%1方法获取应用路径: %2").arg(method, path.value));
                if (!path.value.isEmpty()) {
                    _read_application(path.value);
                    return;
                }
            }
        }
        _find_application(lookup + 1);
    });
}

void BamfSource::_read_application(const QString &app_path)
{
    if (app_path.isEmpty() || app_path == QLatin1String("/")) {
        console::writeLine(QStringLiteral("无法获取应用路径"));
        _finish(std::nullopt);
        return;
    }
    if (!isValidObjectPath(app_path)) {
        _finish(std::nullopt);
        return;
    }
    // Both are asked at once, in this order, and read once both have answered.
    struct Answers
    {
        std::optional<QDBusMessage> name;
        std::optional<QDBusMessage> desktop_file;
    };
    const auto answers = std::make_shared<Answers>();
    const auto readBoth = [this, answers] {
        if (!answers->name || !answers->desktop_file)
            return;
        if (isUnanswered(*answers->name) || isUnanswered(*answers->desktop_file)) {
            _fail_unanswered(ChangeFailedPrefix);
            return;
        }
        AppInfo app { QStringLiteral("Unknown"), QString(), _current->window_path };
        for (const auto &[reply, field] : { std::pair { &*answers->name, &app.name },
                                            std::pair { &*answers->desktop_file, &app.desktop_file } }) {
            const std::optional<QVariant> argument = firstArgument(*reply);
            if (!argument)
                continue;
            const Text text = readString(*argument);
            if (!text.ok()) {
                console::writeLine(ChangeFailedPrefix + text.error);
                _finish(std::nullopt);
                return;
            }
            *field = text.value;
        }
        _finish(app);
    };
    _call(app_path, bamf::ViewInterface, bamf::Name, [answers, readBoth](const QDBusMessage &reply) {
        answers->name = reply;
        readBoth();
    });
    _call(app_path, bamf::ApplicationInterface, bamf::DesktopFile, [answers, readBoth](const QDBusMessage &reply) {
        answers->desktop_file = reply;
        readBoth();
    });
}

void BamfSource::_fail_unanswered(const QString &prefix)
{
    console::writeLine(prefix + UnansweredDescription);
    _wait_until_answering();
    // Asked at start-up or on return, the question changes nothing; a change
    // counts as no application.
    _finish(std::nullopt, _current->kind != Change::Kind::Asked);
}

void BamfSource::_finish(const std::optional<AppInfo> &app, bool report)
{
    const Change change = std::move(*_current);
    _current.reset();
    ++_generation;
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

void BamfSource::_wait_until_answering()
{
    _unanswered = true;
    if (_probing)
        return;
    _probing = true;
    const QString owner = _daemon.owner();
    buscall::send(session_bus,
                  buscall::methodCall(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow),
                  ProbeTimeout, this, [this, owner](const QDBusMessage &reply) {
                      _probing = false;
                      if (owner != _daemon.owner() || !_unanswered)
                          return;
                      if (isUnanswered(reply)) {
                          _wait_until_answering();
                          return;
                      }
                      _unanswered = false;
                      if (reply.type() != QDBusMessage::ReplyMessage)
                          return;
                      // The daemon answers again: what it names is in front now.
                      const std::optional<QVariant> argument = firstArgument(reply);
                      const Text path = argument ? readString(*argument) : Text {};
                      if (!path.ok())
                          return;
                      Change change;
                      change.kind = Change::Kind::Answered;
                      change.window_path = path.value;
                      change.announced = _clocks.now();
                      _enqueue(std::move(change));
                  });
}
