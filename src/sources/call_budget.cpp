// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "call_budget.h"

#include <QDBusError>

#include <algorithm>

namespace {

const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString BusInterface = QStringLiteral("org.freedesktop.DBus");

} // namespace

bool isUnanswered(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut;
}

CallBudget::CallBudget(const QDBusConnection &bus, std::chrono::milliseconds budget)
    : _bus(bus), _deadline(budget)
{
}

QDBusMessage CallBudget::call(const QString &service, const QString &path, const QString &interface,
                              const QString &member, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    if (!_unanswered && !_deadline.hasExpired()) {
        const int timeoutMs = int(std::max<qint64>(_deadline.remainingTime(), 1));
        const QDBusMessage reply = _bus.call(call, QDBus::Block, timeoutMs);
        if (!isUnanswered(reply))
            return reply;
    }
    _unanswered = true;
    return call.createErrorReply(QDBusError::NoReply, QStringLiteral("no answer in time"));
}

QString CallBudget::ownerOf(const QString &service)
{
    const QDBusMessage reply = call(BusService, BusPath, BusInterface, QStringLiteral("GetNameOwner"), { service });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toString();
}

void CallBudget::startService(const QString &service)
{
    call(BusService, BusPath, BusInterface, QStringLiteral("StartServiceByName"), { service, 0u });
}
