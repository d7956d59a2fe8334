// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fake_reply.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMap>

// Serves whatever objects the loaded scenario describes, on every path, and
// takes orders on a control object of its own. A scenario is JSON text:
//   {"objects": {"/path": {"interface": {"Member": <FakeReply description>}}}}
// Members it does not describe answer UnknownMethod, as a real daemon's would;
// introspection is Qt's own, made from the scenario, unless the scenario
// describes "org.freedesktop.DBus.Introspectable" "Introspect" for the path.
class FakeBamfService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    explicit FakeBamfService(const QDBusConnection &bus, QObject *parent = nullptr);

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    using Members = QMap<QString, FakeReply>;
    using Interfaces = QMap<QString, Members>;

    struct Call
    {
        QString path;
        QString interface;
        QString member;
    };

    const FakeReply *describedReply(const QDBusMessage &call) const;
    void answerScenarioCall(const QDBusMessage &call);
    void answerControlCall(const QDBusMessage &call);
    QDBusMessage loadScenario(const QDBusMessage &call);
    QDBusMessage emitSignal(const QDBusMessage &call);
    QDBusMessage emitSignals(const QDBusMessage &call);
    // Sends one signal per argument list, in order; an error reply when one cannot be.
    QDBusMessage sendSignals(const QDBusMessage &call, const QJsonArray &argumentLists);
    QDBusMessage callLog(const QDBusMessage &call) const;
    QDBusMessage releaseName(const QDBusMessage &call);
    void send(const QDBusMessage &call, const QDBusMessage &reply, int delayMs);

    QDBusConnection _bus;
    QHash<QString, Interfaces> _objects;
    QList<Call> _calls;
};
