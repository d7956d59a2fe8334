// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logind_source.h"

#include "call_budget.h"
#include "logind_names.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <chrono>

#include <unistd.h>

namespace {

// All that start-up asks of logind together; it answers within milliseconds.
constexpr auto StartBudget = std::chrono::milliseconds(1000);
// For one later question, and for the wait for a delay on sleep.
constexpr auto QuestionBudget = std::chrono::milliseconds(500);

const QString SleepWhat = QStringLiteral("sleep");
const QString InhibitorWho = QStringLiteral("Tamsivo");
const QString InhibitorWhy = QStringLiteral("在休眠前结束正在记录的应用会话");
const QString DelayMode = QStringLiteral("delay");

std::optional<QVariant> replyValue(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

std::optional<QString> objectPath(const QDBusMessage &reply)
{
    const std::optional<QVariant> value = replyValue(reply);
    if (!value || value->metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    return value->value<QDBusObjectPath>().path();
}

} // namespace

LogindSource::LogindSource(const QDBusConnection &system_bus, QObject *parent) : QObject(parent), _bus(system_bus)
{
}

LogindSource::~LogindSource() = default;

void LogindSource::start()
{
    if (_started || !_bus.isConnected())
        return;
    _started = true;
    CallBudget budget(_bus, StartBudget);
    if (budget.ownerOf(logind::Service).isEmpty())
        return;

    // Naming the service makes the bus deliver only its current owner's signals.
    _bus.connect(logind::Service, logind::ManagerPath, logind::ManagerInterface, logind::PrepareForSleep, this,
                 SLOT(_on_prepare_for_sleep(bool)));
    _take_sleep_delay();

    _session_path = _find_session(budget);
    if (_session_path.isEmpty())
        return;
    _bus.connect(logind::Service, _session_path, logind::PropertiesInterface, logind::PropertiesChanged, this,
                 SLOT(_on_properties_changed(QString, QVariantMap, QStringList)));
    _read_locked_hint(budget);
}

QString LogindSource::_find_session(CallBudget &budget)
{
    // The session the desktop started the program in; one started from
    // elsewhere (a terminal of another session) is found by its process.
    const QString session_id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!session_id.isEmpty()) {
        const std::optional<QString> path = objectPath(budget.call(logind::Service, logind::ManagerPath,
                                                                   logind::ManagerInterface, logind::GetSession,
                                                                   { session_id }));
        if (path)
            return *path;
    }
    const std::optional<QString> path = objectPath(budget.call(logind::Service, logind::ManagerPath,
                                                               logind::ManagerInterface, logind::GetSessionByPID,
                                                               { quint32(::getpid()) }));
    return path.value_or(QString());
}

void LogindSource::_read_locked_hint(CallBudget &budget)
{
    const std::optional<QVariant> value = replyValue(budget.call(logind::Service, _session_path,
                                                                 logind::PropertiesInterface, logind::Get,
                                                                 { logind::SessionInterface, logind::LockedHint }));
    if (!value || value->metaType() != QMetaType::fromType<QDBusVariant>())
        return;
    const QVariant locked = value->value<QDBusVariant>().variant();
    if (locked.metaType() == QMetaType::fromType<bool>())
        _set_locked(locked.toBool());
}

void LogindSource::_set_locked(bool locked)
{
    if (locked == _locked)
        return;
    _locked = locked;
    Q_EMIT lock_changed(locked);
}

void LogindSource::_on_prepare_for_sleep(bool sleeping)
{
    if (sleeping == _asleep)
        return;
    _asleep = sleeping;
    if (sleeping) {
        Q_EMIT preparing_for_sleep();
        // Only now, with the session closed, may the machine sleep.
        _release_sleep_delay();
    } else {
        _take_sleep_delay();
        Q_EMIT woke();
    }
}

void LogindSource::_on_properties_changed(const QString &interface, const QVariantMap &changed,
                                          const QStringList &invalidated)
{
    if (interface != logind::SessionInterface)
        return;
    const auto hint = changed.constFind(logind::LockedHint);
    if (hint != changed.constEnd()) {
        if (hint->metaType() == QMetaType::fromType<bool>())
            _set_locked(hint->toBool());
    } else if (invalidated.contains(logind::LockedHint)) {
        CallBudget budget(_bus, QuestionBudget);
        _read_locked_hint(budget);
    }
}

void LogindSource::_take_sleep_delay()
{
    if (_pending_delay || _sleep_delay.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(logind::Service, logind::ManagerPath,
                                                       logind::ManagerInterface, logind::Inhibit);
    call.setArguments({ SleepWhat, InhibitorWho, InhibitorWhy, DelayMode });
    call.setAutoStartService(false);
    _pending_delay = new QDBusPendingCallWatcher(
            _bus.asyncCall(call, int(std::chrono::milliseconds(QuestionBudget).count())), this);
    connect(_pending_delay, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        _pending_delay = nullptr;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // A delay granted after the machine began to sleep is of no use.
        if (reply.isValid() && !_asleep)
            _sleep_delay = reply.value();
        // The reply holds the descriptor too; it goes with the watcher.
        watcher->deleteLater();
    });
}

void LogindSource::_release_sleep_delay()
{
    _sleep_delay = QDBusUnixFileDescriptor();
}
