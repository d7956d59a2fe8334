// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Following a bus name's owner on a private bus, with owners that are
// connections of the test's own: who owns it, comings and goings, and that
// no answer of an owner that has gone arrives.

#include "private_bus.h"
#include "sources/service_owner.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

namespace {

const QString Service = QStringLiteral("org.tamsivo.Test.Followed");
const QString Path = QStringLiteral("/org/tamsivo/Test");
const QString Interface = QStringLiteral("org.tamsivo.Test");
constexpr std::chrono::milliseconds CallTimeout(2000);
// Long enough for an answer on a local bus to arrive, if it is let through.
constexpr int AnswerWaitMs = 500;

// Answers Who() with its own connection's unique name, at once or, when
// told to, only once the test says so.
class Answerer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tamsivo.Test")

public:
    bool holdAnswers = false;
    std::optional<QDBusMessage> held;
    QDBusConnection connection { QString() };

    void answerHeld()
    {
        connection.send(held->createReply(connection.baseService()));
        held.reset();
    }

public Q_SLOTS:
    QString Who()
    {
        if (holdAnswers) {
            setDelayedReply(true);
            held = message();
            return {};
        }
        return connection.baseService();
    }
};

// Hears a signal, and whether it came from the owner followed.
class Listener : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    explicit Listener(const ServiceOwner &followed) : _followed(followed) { }
    QList<bool> heard;

public Q_SLOTS:
    void Changed() { heard << _followed.sentByOwner(message()); }

private:
    const ServiceOwner &_followed;
};

// A connection of its own that can own the followed name.
struct Owner
{
    Owner(PrivateBus &bus, const QString &connectionName) : connection(bus.connect(connectionName))
    {
        answerer.connection = connection;
        connection.registerObject(Path, &answerer, QDBusConnection::ExportAllSlots);
    }
    bool take() { return connection.registerService(Service); }
    bool giveUp() { return connection.unregisterService(Service); }

    QDBusConnection connection;
    Answerer answerer;
};

} // namespace

class ServiceOwnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void ownerFoundAtLookUp();
    void ownerThatComesLater();
    void answersOfAnOwnerThatLeftAreDropped();
    void onlyTheOwnerIsHeard();

private:
    std::unique_ptr<PrivateBus> _bus;
    std::optional<QDBusConnection> _program;
};

void ServiceOwnerTest::init()
{
    _bus = std::make_unique<PrivateBus>();
    QVERIFY(_bus->isRunning());
    _program = _bus->connect(QStringLiteral("program"));
    QVERIFY(_program->isConnected());
}

void ServiceOwnerTest::cleanup()
{
    _program.reset();
    _bus.reset();
}

void ServiceOwnerTest::ownerFoundAtLookUp()
{
    Owner first(*_bus, QStringLiteral("first"));
    QVERIFY(first.take());

    ServiceOwner followed(*_program, Service);
    QSignalSpy appeared(&followed, &ServiceOwner::appeared);
    QSignalSpy missing(&followed, &ServiceOwner::missing);
    followed.lookUp();
    QVERIFY(appeared.wait());
    QCOMPARE(appeared.takeFirst().at(0).toBool(), false);
    QCOMPARE(followed.owner(), first.connection.baseService());
    QVERIFY(followed.ownerContext());
    QCOMPARE(missing.size(), 0);
}

void ServiceOwnerTest::ownerThatComesLater()
{
    ServiceOwner followed(*_program, Service);
    QSignalSpy appeared(&followed, &ServiceOwner::appeared);
    QSignalSpy left(&followed, &ServiceOwner::left);
    QSignalSpy missing(&followed, &ServiceOwner::missing);
    followed.lookUp();
    QVERIFY(missing.wait());
    QVERIFY(!followed.hasOwner());
    QVERIFY(!followed.ownerContext());

    Owner first(*_bus, QStringLiteral("first"));
    QVERIFY(first.take());
    QVERIFY(appeared.wait());
    QCOMPARE(appeared.takeFirst().at(0).toBool(), true);
    QCOMPARE(followed.owner(), first.connection.baseService());

    // It goes, and another takes the name: the second is followed from then on.
    QVERIFY(first.giveUp());
    QVERIFY(left.wait());
    QVERIFY(!followed.hasOwner());
    QVERIFY(!followed.ownerContext());
    Owner second(*_bus, QStringLiteral("second"));
    QVERIFY(second.take());
    QVERIFY(appeared.wait());
    QCOMPARE(followed.owner(), second.connection.baseService());
}

void ServiceOwnerTest::answersOfAnOwnerThatLeftAreDropped()
{
    Owner first(*_bus, QStringLiteral("first"));
    QVERIFY(first.take());
    ServiceOwner followed(*_program, Service);
    QSignalSpy appeared(&followed, &ServiceOwner::appeared);
    followed.lookUp();
    QVERIFY(appeared.wait());

    // Asked, it answers only after it has handed the name on.
    first.answerer.holdAnswers = true;
    QStringList answers;
    const auto collect = [&](const QDBusMessage &reply) { answers << reply.arguments().value(0).toString(); };
    followed.call(Path, Interface, QStringLiteral("Who"), {}, CallTimeout, collect);
    QTRY_VERIFY(first.answerer.held);
    QSignalSpy left(&followed, &ServiceOwner::left);
    QVERIFY(first.giveUp());
    Owner second(*_bus, QStringLiteral("second"));
    QVERIFY(second.take());
    QVERIFY(left.wait());
    QTRY_COMPARE(followed.owner(), second.connection.baseService());
    first.answerer.answerHeld();
    QTest::qWait(AnswerWaitMs);
    QVERIFY2(answers.isEmpty(), qPrintable(answers.join(QLatin1Char(' '))));

    // The new owner is asked, and answers itself.
    followed.call(Path, Interface, QStringLiteral("Who"), {}, CallTimeout, collect);
    QTRY_COMPARE(answers, QStringList { second.connection.baseService() });

    // A call that belongs to less than the owner's stay goes with its own context.
    auto change = std::make_unique<QObject>(followed.ownerContext());
    second.answerer.holdAnswers = true;
    followed.call(Path, Interface, QStringLiteral("Who"), {}, CallTimeout, collect, change.get());
    QTRY_VERIFY(second.answerer.held);
    change.reset();
    second.answerer.answerHeld();
    QTest::qWait(AnswerWaitMs);
    QCOMPARE(answers.size(), 1);
}

void ServiceOwnerTest::onlyTheOwnerIsHeard()
{
    Owner first(*_bus, QStringLiteral("first"));
    QVERIFY(first.take());
    Owner other(*_bus, QStringLiteral("other"));
    ServiceOwner followed(*_program, Service);
    QSignalSpy appeared(&followed, &ServiceOwner::appeared);
    followed.lookUp();
    QVERIFY(appeared.wait());

    Listener listener(followed);
    QVERIFY(_program->connect(QString(), Path, Interface, QStringLiteral("Changed"), &listener, SLOT(Changed())));
    const QDBusMessage changed = QDBusMessage::createSignal(Path, Interface, QStringLiteral("Changed"));
    QVERIFY(other.connection.send(changed));
    QVERIFY(first.connection.send(changed));
    // Two connections' signals may reach the program in either order.
    QTRY_COMPARE(listener.heard.size(), 2);
    QCOMPARE(listener.heard.count(true), 1);
}

QTEST_GUILESS_MAIN(ServiceOwnerTest)
#include "tst_service_owner.moc"
