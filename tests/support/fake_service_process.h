// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"
#include "fake_scenario.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

class PrivateBus;

// A descriptor a fake service handed out, and whether its caller still holds it.
struct FakeDescriptor
{
    FakeCall call;
    bool open = false;
};

// A fake service as a process of its own on a private bus, owning the given
// well-known name there. It can be stopped to make the service vanish and
// started again under the same name.
class FakeServiceProcess
{
public:
    FakeServiceProcess(PrivateBus &bus, const QString &serviceName);
    ~FakeServiceProcess();
    FakeServiceProcess(const FakeServiceProcess &) = delete;
    FakeServiceProcess &operator=(const FakeServiceProcess &) = delete;

    // Returns once the fake owns the service name, or false if it never does.
    bool start();
    // The same, serving the scenario from the moment it owns the name.
    bool start(const FakeScenario &scenario);
    // Ends the fake (SIGTERM, then SIGKILL) and returns once the bus has
    // dropped its connection.
    void stop();
    // stop(), then start() serving the last scenario loaded.
    bool restart();
    bool isRunning() const;
    // The fake's own name on the bus, which stays its own after releaseName().
    QString uniqueName() const { return _uniqueName; }
    // Stops the fake where it is (SIGSTOP), as a stalled service; resume() lets it go on.
    bool pause();
    bool resume();

    // The stand-in program, for a bus that starts it on demand:
    // `program() NAME SCENARIO-FILE`.
    static QString program();

    bool loadScenario(const FakeScenario &scenario);
    bool emitSignal(const QString &path, const QString &interface, const QString &member, const QJsonArray &arguments);
    // Many signals in one go, one per argument list, sent before the call returns.
    bool emitSignals(const QString &path, const QString &interface, const QString &member,
                     const QList<QJsonArray> &argumentLists);
    // The same signal as emitSignal() would send, but from the test's own
    // connection: it looks like the service's and is not.
    bool emitLookAlikeSignal(const QString &path, const QString &interface, const QString &member,
                             const QJsonArray &arguments);
    // Gives up the service name while staying on the bus, as an old owner would.
    bool releaseName();

    // Every call received since the scenario was loaded, in order.
    QList<FakeCall> calls();
    qsizetype callCount(const QString &path, const QString &interface, const QString &member);
    // Every descriptor handed out since the fake started, in order.
    QList<FakeDescriptor> descriptors();

private:
    bool launch(const QString &scenario);
    QDBusMessage control(const QString &method, const QVariantList &arguments = {});
    bool succeeded(const QDBusMessage &reply, const char *what) const;
    // The list a control method answers with, empty when it failed.
    QJsonArray jsonReply(const QDBusMessage &reply, const char *what) const;

    QDBusConnection _connection;
    QString _serviceName;
    QProcessEnvironment _environment;
    ChildProcess _process;
    QString _uniqueName;
    QString _lastScenario;
    QTemporaryDir _scenarioDirectory;
};
