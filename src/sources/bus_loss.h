// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Why a source that followed the window over the session bus has stopped.
inline const QString SessionBusLostReason = QStringLiteral("与会话DBus的连接已断开");

// Hears the program's own connection to a bus end, the bus daemon gone or
// its socket closed: the D-Bus library says so with the local Disconnected
// signal, which no peer on the bus can send. A connection once lost is not
// made again.
class BusLoss : public QObject
{
    Q_OBJECT

public:
    explicit BusLoss(const QDBusConnection &bus, QObject *parent = nullptr);

Q_SIGNALS:
    void lost();

private Q_SLOTS:
    void _onDisconnected();
};
