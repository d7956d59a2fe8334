// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>

class QObject;

// Calls to other processes, never waited for: the answer, or the error of a
// call nobody answered within its timeout, is handed to a function on this
// thread while context lives. A call never starts a service by itself.
namespace buscall {

using Handler = std::function<void(const QDBusMessage &reply)>;

QDBusMessage methodCall(const QString &service, const QString &path, const QString &interface, const QString &member,
                        const QVariantList &arguments = {});
void send(const QDBusConnection &bus, const QDBusMessage &call, std::chrono::milliseconds timeout, QObject *context,
          Handler handler);

// Drops every answer still awaited under context and context with it; also
// from within the handler of one of them.
void cancel(QObject *context);

// The bus's own questions: who owns a name now, which names it can start,
// and starting one.
QDBusMessage nameOwner(const QString &service);
QDBusMessage activatableNames();
QDBusMessage startService(const QString &service);
// Whether a reply to activatableNames() lists service.
bool lists(const QDBusMessage &reply, const QString &service);

} // namespace buscall
