// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bus_loss.h"

namespace {

const QString LocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString LocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
const QString Disconnected = QStringLiteral("Disconnected");

} // namespace

BusLoss::BusLoss(const QDBusConnection &bus, QObject *parent) : QObject(parent)
{
    QDBusConnection(bus).connect(QString(), LocalPath, LocalInterface, Disconnected, this, SLOT(_onDisconnected()));
}

void BusLoss::_onDisconnected()
{
    Q_EMIT lost();
}
