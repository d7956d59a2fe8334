// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the session book accounts time with a wall clock and a monotonic clock
// that the test moves: steps of the wall clock, sleep nobody announced, and
// time away (sleep, a locked screen) in every state.

#include "session_book.h"

#include <QTest>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr double Epoch = 1700000000.0;

// Both clocks, moved by the test; elapse() moves them together, as time does.
struct TestClocks
{
    double wall = Epoch;
    std::chrono::microseconds monotonic = 5s;

    Clocks clocks()
    {
        return { [this] { return wall; }, [this] { return monotonic; } };
    }
    void elapse(std::chrono::microseconds time)
    {
        monotonic += time;
        wall += std::chrono::duration<double>(time).count();
    }
};

AppInfo app(const QString &name)
{
    return { name, QString(), QStringLiteral("/org/ayatana/bamf/window/1") };
}

qint64 micros(double seconds)
{
    return std::llround(seconds * 1e6);
}

// A session's instants and duration as they are written: whole microseconds,
// the end exactly the start plus the duration.
void verifyWholeMicroseconds(const SessionRecord &session)
{
    QCOMPARE(session.start, double(micros(session.start)) / 1e6);
    QCOMPARE(session.end, double(micros(session.end)) / 1e6);
    QCOMPARE(session.duration, double(micros(session.duration)) / 1e6);
    QCOMPARE(micros(session.end) - micros(session.start), micros(session.duration));
    QVERIFY(session.duration >= 0);
}

void verifySane(const QList<UsageStat> &rows)
{
    for (const UsageStat &row : rows) {
        QVERIFY2(row.total_time >= 0, qPrintable(row.app_name));
        QVERIFY2(row.percentage >= 0 && row.percentage <= 100, qPrintable(row.app_name));
    }
}

// One step of a day: time passes, the wall clock is stepped, the user
// switches, leaves or comes back.
struct Step
{
    enum Kind { Elapse, StepWall, Switch, None, Sleep, Wake, Lock, Unlock, Clear } kind;
    double seconds = 0;
    QString name = {};
};

using Steps = QList<Step>;

struct Expected
{
    QStringList runningApp; // empty or the one name in front
    QList<double> durations; // of the finished sessions, in the order they ended
};

} // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Expected)

class SessionBookTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void durationsAreElapsedTime_data();
    void durationsAreElapsedTime();
    void awayCountsForNobody_data();
    void awayCountsForNobody();
    void runningSessionFollowsTheSameRule();
    void pausesAreKeptApart();
};

void SessionBookTest::durationsAreElapsedTime_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Expected>("expected");

    QTest::newRow("wall clock stepped back an hour during a session")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 1.6 }, { Step::StepWall, -3600 },
                       { Step::Elapse, 1.0 }, { Step::Switch, 0, "Beta" }, { Step::Elapse, 2 }, { Step::None } }
            << Expected { {}, { 2.6, 2 } };
    QTest::newRow("wall clock stepped forward eight hours during a session")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 1 }, { Step::StepWall, 8 * 3600 },
                       { Step::Elapse, 0.000001 }, { Step::None } }
            << Expected { {}, { 1.000001 } };
    QTest::newRow("steps between sessions leave both alone")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 3 }, { Step::None }, { Step::StepWall, -86400 },
                       { Step::Switch, 0, "Beta" }, { Step::Elapse, 4 }, { Step::StepWall, 7200 }, { Step::None } }
            << Expected { {}, { 3, 4 } };
    QTest::newRow("the machine slept and nobody said so")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 10 }, { Step::StepWall, 8 * 3600 },
                       { Step::Switch, 0, "Alpha" }, { Step::Elapse, 0.25 } }
            << Expected { { "Alpha" }, { 10 } };
}

void SessionBookTest::durationsAreElapsedTime()
{
    QFETCH(Steps, steps);
    QFETCH(Expected, expected);
    TestClocks time;
    SessionBook book(time.clocks());

    // When each session began on the wall clock, to check where it starts.
    QList<double> startsOnTheWall;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Elapse:
            time.elapse(std::chrono::microseconds(std::llround(step.seconds * 1e6)));
            break;
        case Step::StepWall:
            time.wall += step.seconds;
            break;
        case Step::Switch:
            book.switchTo(app(step.name));
            startsOnTheWall.append(time.wall);
            break;
        case Step::None:
            book.switchTo(std::nullopt);
            break;
        default:
            QFAIL("not a step of this test");
        }
        verifySane(book.statistics());
    }

    QList<double> durations;
    qsizetype index = 0;
    for (const UsageLedger::Entry &entry : book.ledger().entries()) {
        for (const SessionRecord &session : entry.record.sessions) {
            verifyWholeMicroseconds(session);
            durations.append(session.duration);
        }
    }
    // Sessions of one key: in this table each session has a key of its own
    // or they follow each other, so the ledger order is the order they ended.
    for (const UsageLedger::Entry &entry : book.ledger().entries()) {
        for (const SessionRecord &session : entry.record.sessions)
            QCOMPARE(session.start, double(micros(startsOnTheWall.at(index++))) / 1e6);
    }
    QCOMPARE(durations, expected.durations);
    QCOMPARE(book.activeApp() ? QStringList { book.activeApp()->name } : QStringList(), expected.runningApp);
}

void SessionBookTest::awayCountsForNobody_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Expected>("expected");

    QTest::newRow("sleep with nothing in front")
            << Steps { { Step::Sleep }, { Step::Elapse, 100 }, { Step::Wake } } << Expected { {}, {} };
    QTest::newRow("sleep ends the running session")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 5 }, { Step::Sleep }, { Step::Elapse, 28800 },
                       { Step::Wake }, { Step::Switch, 0, "Alpha" }, { Step::Elapse, 2 }, { Step::None } }
            << Expected { {}, { 5, 2 } };
    QTest::newRow("a change while asleep starts nothing")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Sleep }, { Step::Switch, 0, "Beta" },
                       { Step::Elapse, 60 }, { Step::Wake } }
            << Expected { {}, { 0 } };
    QTest::newRow("asleep twice, one wake")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 1 }, { Step::Sleep }, { Step::Sleep },
                       { Step::Wake }, { Step::Switch, 0, "Beta" }, { Step::Elapse, 1 }, { Step::None } }
            << Expected { {}, { 1, 1 } };
    QTest::newRow("lock ends the running session, unlock starts nothing by itself")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 7 }, { Step::Lock }, { Step::Elapse, 600 },
                       { Step::Unlock } }
            << Expected { {}, { 7 } };
    QTest::newRow("nothing starts behind a locked screen")
            << Steps { { Step::Lock }, { Step::Switch, 0, "Alpha" }, { Step::Elapse, 600 }, { Step::Unlock },
                       { Step::Switch, 0, "Beta" }, { Step::Elapse, 3 } }
            << Expected { { "Beta" }, {} };
    QTest::newRow("locked twice, one unlock")
            << Steps { { Step::Lock }, { Step::Lock }, { Step::Unlock }, { Step::Switch, 0, "Alpha" } }
            << Expected { { "Alpha" }, {} };
    QTest::newRow("lock during sleep: waking into a locked screen")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 4 }, { Step::Sleep }, { Step::Lock },
                       { Step::Elapse, 3600 }, { Step::Wake }, { Step::Switch, 0, "Alpha" }, { Step::Elapse, 30 },
                       { Step::Unlock }, { Step::Switch, 0, "Beta" }, { Step::Elapse, 1 }, { Step::None } }
            << Expected { {}, { 4, 1 } };
    QTest::newRow("sleep behind a locked screen, unlocked after waking")
            << Steps { { Step::Lock }, { Step::Sleep }, { Step::Elapse, 3600 }, { Step::Unlock },
                       { Step::Switch, 0, "Alpha" }, { Step::Wake }, { Step::Switch, 0, "Alpha" },
                       { Step::Elapse, 2 }, { Step::None } }
            << Expected { {}, { 2 } };
    QTest::newRow("clear while locked keeps the screen locked")
            << Steps { { Step::Switch, 0, "Alpha" }, { Step::Elapse, 3 }, { Step::Lock }, { Step::Clear },
                       { Step::Switch, 0, "Beta" }, { Step::Elapse, 3 }, { Step::Unlock },
                       { Step::Switch, 0, "Gamma" }, { Step::Elapse, 1 }, { Step::None } }
            << Expected { {}, { 1 } };
}

void SessionBookTest::awayCountsForNobody()
{
    QFETCH(Steps, steps);
    QFETCH(Expected, expected);
    TestClocks time;
    SessionBook book(time.clocks());

    QList<double> durations;
    const auto record = [&](const std::optional<SessionBook::ClosedSession> &closed) {
        if (closed) {
            verifyWholeMicroseconds(closed->record);
            durations.append(closed->record.duration);
        }
    };
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Elapse:
            time.elapse(std::chrono::microseconds(std::llround(step.seconds * 1e6)));
            break;
        case Step::Switch:
            record(book.switchTo(app(step.name)));
            break;
        case Step::None:
            record(book.switchTo(std::nullopt));
            break;
        case Step::Sleep:
            record(book.pause(SessionBook::Pause::Sleep));
            break;
        case Step::Lock:
            record(book.pause(SessionBook::Pause::Lock));
            break;
        case Step::Wake:
            book.resume(SessionBook::Pause::Sleep);
            break;
        case Step::Unlock:
            book.resume(SessionBook::Pause::Lock);
            break;
        case Step::Clear:
            book.clear();
            durations.clear();
            break;
        default:
            QFAIL("not a step of this test");
        }
        // Away means no session: nothing runs while any pause holds.
        if (book.isPaused())
            QVERIFY(!book.activeApp() && !book.currentApp());
        verifySane(book.statistics());
    }

    QCOMPARE(durations, expected.durations);
    QCOMPARE(book.activeApp() ? QStringList { book.activeApp()->name } : QStringList(), expected.runningApp);
    double recorded = 0;
    for (const UsageLedger::Entry &entry : book.ledger().entries())
        recorded += entry.record.total_time;
    double expectedTotal = 0;
    for (const double duration : expected.durations)
        expectedTotal += duration;
    QCOMPARE(recorded, expectedTotal);
}

void SessionBookTest::runningSessionFollowsTheSameRule()
{
    TestClocks time;
    time.wall = Epoch + 0.1234567;
    SessionBook book(time.clocks());
    book.switchTo(app(QStringLiteral("Alpha")));
    time.elapse(90s);
    book.switchTo(app(QStringLiteral("Beta")));
    time.elapse(30s);
    time.wall -= 3600;

    const std::optional<CurrentAppInfo> current = book.currentApp();
    QVERIFY(current);
    QCOMPARE(current->name, QStringLiteral("Beta"));
    QCOMPARE(current->current_session_duration, 30.0);
    // It began on the wall clock as it read then, rounded to the microsecond.
    QCOMPARE(current->current_session_start, 1700000090.123457);

    const QList<UsageStat> rows = book.statistics();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].app_name, QStringLiteral("Alpha"));
    QCOMPARE(rows[0].total_time, 90.0);
    QCOMPARE(rows[0].percentage, 75.0);
}

void SessionBookTest::pausesAreKeptApart()
{
    TestClocks time;
    SessionBook book(time.clocks());
    book.pause(SessionBook::Pause::Sleep);
    book.pause(SessionBook::Pause::Lock);
    book.resume(SessionBook::Pause::Sleep);
    QVERIFY(book.isPaused());
    QVERIFY(book.isPausedFor(SessionBook::Pause::Lock));
    QVERIFY(!book.isPausedFor(SessionBook::Pause::Sleep));
    book.resume(SessionBook::Pause::Lock);
    QVERIFY(!book.isPaused());
}

QTEST_GUILESS_MAIN(SessionBookTest)
#include "tst_session_book.moc"
