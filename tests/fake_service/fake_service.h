// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fake_reply.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMap>

// What a fake service looks like before any scenario is loaded: the one
// object it always serves, with the signals that object sends, as
// introspection XML.
struct ServedObject
{
    QString path;
    QString interface;
    QString signalIntrospection;
};

// Serves whatever objects the loaded scenario describes, on every path, and
// takes orders on a control object of its own. A scenario is JSON text:
//   {"objects": {"/path": {"interface": {"Member": <FakeReply description>}}}}
// Members it does not describe answer UnknownMethod, as a real service's would;
// introspection is Qt's own, made from the scenario, unless the scenario
// describes "org.freedesktop.DBus.Introspectable" "Introspect" for the path.
// Descriptors it hands out stay open on its side too, so it can tell whether
// the caller still holds them.
class FakeService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    FakeService(const QDBusConnection &bus, const QString &serviceName, const ServedObject &base,
                QObject *parent = nullptr);
    ~FakeService() override;

    // Serves the scenario from now on; why it cannot, or an empty text.
    QString loadScenario(const QByteArray &scenario);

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
    // A descriptor handed out in the reply to call; ownEnd is the fake's end.
    struct HandedOut
    {
        Call call;
        int ownEnd = -1;
    };

    QHash<QString, Interfaces> baseObjects() const;
    const FakeReply *describedReply(const QDBusMessage &call) const;
    void answerScenarioCall(const QDBusMessage &call);
    // The reply with a fresh descriptor in place of each one it describes.
    std::optional<FakeReply> withDescriptors(const QDBusMessage &call, FakeReply reply);
    void answerControlCall(const QDBusMessage &call);
    QDBusMessage loadScenario(const QDBusMessage &call);
    QDBusMessage emitSignal(const QDBusMessage &call);
    QDBusMessage emitSignals(const QDBusMessage &call);
    // Sends one signal per argument list, in order; an error reply when one cannot be.
    QDBusMessage sendSignals(const QDBusMessage &call, const QJsonArray &argumentLists);
    QDBusMessage callLog(const QDBusMessage &call) const;
    QDBusMessage descriptors(const QDBusMessage &call) const;
    QDBusMessage releaseName(const QDBusMessage &call);
    void send(const QDBusMessage &call, const QDBusMessage &reply, int delayMs);

    QDBusConnection _bus;
    QString _serviceName;
    ServedObject _base;
    QHash<QString, Interfaces> _objects;
    QList<Call> _calls;
    QList<HandedOut> _handedOut;
};
