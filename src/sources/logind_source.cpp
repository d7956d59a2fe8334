// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logind_source.h"

#include "bus_call.h"
#include "bus_reply.h"
#include "console.h"
#include "logind_names.h"
#include "service_owner.h"

#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <chrono>

#include <unistd.h>

namespace {

// logind answers within milliseconds; on a busy boot it may take seconds,
// and an answer that comes that late still counts.
constexpr auto CallTimeout = std::chrono::milliseconds(25000);
// How long start-up waits to know whether the session is locked before the
// window in front is looked up all the same.
constexpr auto ReadyWait = std::chrono::milliseconds(1000);

const QString SleepWhat = QStringLiteral("sleep");
const QString InhibitorWho = QStringLiteral("Tamsivo");
const QString InhibitorWhy = QStringLiteral("在休眠前结束正在记录的应用会话");
const QString DelayMode = QStringLiteral("delay");

} // namespace

LogindSource::LogindSource(const QDBusConnection &system_bus, QObject *parent)
    : AwaySource(parent), _bus(system_bus), _logind(system_bus, logind::Service)
{
    _ready_timer.setSingleShot(true);
    connect(&_ready_timer, &QTimer::timeout, this, &LogindSource::_become_ready);
    connect(&_logind, &ServiceOwner::appeared, this, &LogindSource::_on_logind_appeared);
    connect(&_logind, &ServiceOwner::left, this, &LogindSource::_on_logind_left);
    // No logind at all: nothing to wait for.
    connect(&_logind, &ServiceOwner::missing, this, &LogindSource::_become_ready);
}

LogindSource::~LogindSource() = default;

void LogindSource::start()
{
    if (_started)
        return;
    _started = true;
    if (!_bus.isConnected()) {
        _become_ready();
        return;
    }
    // Subscribed without naming the service, which would make Qt ask the bus
    // for its owner and wait; the slots hear only the owner followed here.
    _bus.connect(QString(), logind::ManagerPath, logind::ManagerInterface, logind::PrepareForSleep, this,
                 SLOT(_on_prepare_for_sleep(bool)));
    _ready_timer.start(ReadyWait);
    _logind.lookUp();
}

void LogindSource::_on_logind_appeared()
{
    // A new logind knows nothing of what the old one granted: everything is
    // asked again.
    _take_sleep_delay();
    _find_session();
}

void LogindSource::_on_logind_left()
{
    // What the old one granted is of no use any more.
    _sleep_delay = QDBusUnixFileDescriptor();
    _delay_asked = false;
}

void LogindSource::_call(const QString &path, const QString &interface, const QString &member,
                         const QVariantList &arguments, std::function<void(const QDBusMessage &)> handler)
{
    _logind.call(path, interface, member, arguments, CallTimeout, std::move(handler));
}

void LogindSource::_find_session()
{
    // The session the desktop started the program in; one started from
    // elsewhere (a terminal of another session) is found by its process.
    const QString session_id = qEnvironmentVariable("XDG_SESSION_ID");
    if (session_id.isEmpty()) {
        _find_session_by_process();
        return;
    }
    _call(logind::ManagerPath, logind::ManagerInterface, logind::GetSession, { session_id },
          [this](const QDBusMessage &reply) {
              const QDBusReply<QDBusObjectPath> path(reply);
              if (path.isValid())
                  _follow_session(path.value().path());
              else if (busreply::isUnanswered(reply))
                  _find_session();
              else
                  _find_session_by_process();
          });
}

void LogindSource::_find_session_by_process()
{
    _call(logind::ManagerPath, logind::ManagerInterface, logind::GetSessionByPID, { quint32(::getpid()) },
          [this](const QDBusMessage &reply) {
              const QDBusReply<QDBusObjectPath> path(reply);
              if (path.isValid()) {
                  _follow_session(path.value().path());
              } else if (busreply::isUnanswered(reply)) {
                  _find_session_by_process();
              } else {
                  console::writeLine(QStringLiteral("找不到登录会话，屏幕锁定不被跟踪"));
                  _become_ready();
              }
          });
}

void LogindSource::_follow_session(const QString &session_path)
{
    if (session_path != _session_path) {
        if (!_session_path.isEmpty()) {
            _bus.disconnect(QString(), _session_path, logind::PropertiesInterface, logind::PropertiesChanged, this,
                            SLOT(_on_properties_changed(QString, QVariantMap, QStringList)));
        }
        _session_path = session_path;
        _bus.connect(QString(), _session_path, logind::PropertiesInterface, logind::PropertiesChanged, this,
                     SLOT(_on_properties_changed(QString, QVariantMap, QStringList)));
    }
    _read_locked_hint();
}

void LogindSource::_read_locked_hint()
{
    _call(_session_path, logind::PropertiesInterface, logind::Get, { logind::SessionInterface, logind::LockedHint },
          [this](const QDBusMessage &reply) {
              if (busreply::isUnanswered(reply)) {
                  _read_locked_hint();
                  return;
              }
              const QDBusReply<QDBusVariant> value(reply);
              const QVariant locked = value.isValid() ? value.value().variant() : QVariant();
              if (locked.metaType() == QMetaType::fromType<bool>())
                  _set_locked(locked.toBool());
              _become_ready();
          });
}

void LogindSource::_become_ready()
{
    _ready_timer.stop();
    if (_ready)
        return;
    _ready = true;
    Q_EMIT ready();
}

void LogindSource::_set_locked(bool locked)
{
    if (locked == _locked)
        return;
    _locked = locked;
    Q_EMIT lock_changed(locked);
}

bool LogindSource::_from_logind() const
{
    return calledFromDBus() && _logind.sentByOwner(message());
}

void LogindSource::_on_prepare_for_sleep(bool sleeping)
{
    if (!_from_logind() || sleeping == _asleep)
        return;
    _asleep = sleeping;
    if (sleeping) {
        Q_EMIT preparing_for_sleep();
        // Only now, with the session closed, may the machine sleep.
        _sleep_delay = QDBusUnixFileDescriptor();
    } else {
        _take_sleep_delay();
        Q_EMIT woke();
    }
}

void LogindSource::_on_properties_changed(const QString &interface, const QVariantMap &changed,
                                          const QStringList &invalidated)
{
    if (!_from_logind() || message().path() != _session_path || interface != logind::SessionInterface)
        return;
    const auto hint = changed.constFind(logind::LockedHint);
    if (hint != changed.constEnd()) {
        if (hint->metaType() == QMetaType::fromType<bool>())
            _set_locked(hint->toBool());
    } else if (invalidated.contains(logind::LockedHint)) {
        _read_locked_hint();
    }
}

void LogindSource::_take_sleep_delay()
{
    if (_delay_asked || _sleep_delay.isValid() || !_logind.hasOwner())
        return;
    _delay_asked = true;
    _call(logind::ManagerPath, logind::ManagerInterface, logind::Inhibit,
          { SleepWhat, InhibitorWho, InhibitorWhy, DelayMode }, [this](const QDBusMessage &reply) {
              _delay_asked = false;
              const QDBusReply<QDBusUnixFileDescriptor> delay(reply);
              // A delay granted after the machine began to sleep is of no use.
              if (_asleep)
                  return;
              if (delay.isValid())
                  _sleep_delay = delay.value();
              else if (busreply::isUnanswered(reply))
                  _take_sleep_delay();
          });
}
