// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bus_call.h"

#include <QDBusPendingCallWatcher>
#include <QDBusReply>

namespace buscall {

namespace {

const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString BusInterface = QStringLiteral("org.freedesktop.DBus");

QDBusMessage busCall(const QString &member, const QVariantList &arguments = {})
{
    return methodCall(BusService, BusPath, BusInterface, member, arguments);
}

} // namespace

QDBusMessage methodCall(const QString &service, const QString &path, const QString &interface, const QString &member,
                        const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    return call;
}

void send(const QDBusConnection &bus, const QDBusMessage &call, std::chrono::milliseconds timeout, QObject *context,
          Handler handler)
{
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(timeout.count())), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, handler = std::move(handler)] {
        // The reply may hold descriptors; they go with the watcher.
        watcher->deleteLater();
        handler(watcher->reply());
    });
}

void cancel(QObject *context)
{
    if (!context)
        return;
    // Its watchers hear nothing more; deleted later, so that a handler
    // running now returns into objects that are still there.
    for (QObject *child : context->children())
        child->disconnect();
    context->deleteLater();
}

QDBusMessage nameOwner(const QString &service)
{
    return busCall(QStringLiteral("GetNameOwner"), { service });
}

QDBusMessage activatableNames()
{
    return busCall(QStringLiteral("ListActivatableNames"));
}

QDBusMessage startService(const QString &service)
{
    return busCall(QStringLiteral("StartServiceByName"), { service, 0u });
}

bool lists(const QDBusMessage &reply, const QString &service)
{
    const QDBusReply<QStringList> names(reply);
    return names.isValid() && names.value().contains(service);
}

} // namespace buscall
