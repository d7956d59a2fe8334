// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tracker's console lines, signals and lifecycle, with a window source
// the test scripts and clocks it moves; the accounting itself is the session
// book's.

#include "scripted_tracker.h"
#include "sources/away_source.h"
#include "stdout_capture.h"
#include "tracking_start.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

namespace {

// The statistics period of the tests that only need pushes to come, and how
// long they wait: for a push to come, and for none (many periods).
constexpr std::chrono::milliseconds ShortStatsPeriod(20);
constexpr int StatsWaitMs = 2000;
constexpr int NoStatsWaitMs = int(10 * ShortStatsPeriod.count());
// Longer than the program's own period.
constexpr int RealStatsWaitMs = 3000;
// Qt's coarse timers may fire up to 5 % of their period early.
constexpr double TimerEarliness = 0.05;

QStringList appNames(const QList<UsageStat> &rows)
{
    QStringList names;
    for (const UsageStat &row : rows)
        names << row.app_name;
    return names;
}

} // namespace

class TrackerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void consoleLinesOfASwitch();
    void switchesAtTheAnnouncement();
    void readersSeeTheSwitchThatAppChangedReports();
    void clearDropsEverything();
    void finishedSessionsAcrossAClear();
    void startAndStop();
    void startThatFailsAndASourceThatComesUpLater();
    void startAgainAfterStop();
    void sourceThatCannotStartSaysWhy();
    void brokenSourceEndsTheSessionAtOnce();
    void stopWhileNotTrackingDoesNothing();
    void changeAfterStopStillOpensASession();
    void statisticsArePushedWhileTracking();
    void statisticsArePushedEveryTwoSeconds();
};

void TrackerTest::consoleLinesOfASwitch()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    StdoutCapture console;

    t.show(app(QStringLiteral("文本编辑器")));
    clocks.advance(2.25); // one decimal, ties to even on the exact value: 2.2
    t.show(app(QStringLiteral("B")));
    clocks.advance(0.04);
    t.show(std::nullopt);
    t.show(std::nullopt);

    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("开始应用会话: 文本编辑器"),
                            QStringLiteral("结束应用会话: 文本编辑器, 时长: 2.2秒"), QStringLiteral("开始应用会话: B"),
                            QStringLiteral("结束应用会话: B, 时长: 0.0秒"), QStringLiteral("没有活动应用"),
                            QStringLiteral("没有活动应用") }));
}

void TrackerTest::switchesAtTheAnnouncement()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    StdoutCapture console;

    // Announced at 5 s, known 3 s later: the switch is at the announcement.
    t.show(app(QStringLiteral("A")));
    clocks.advance(5);
    const ClockReading announced = clocks.clocks().now();
    clocks.advance(3);
    Q_EMIT t.source.active_app_changed(app(QStringLiteral("B")), announced);
    std::optional<CurrentAppInfo> running = t.tracker.get_current_app();
    QVERIFY(running);
    QCOMPARE(running->current_session_start, ManualClocks::StartWall + 5);
    QCOMPARE(running->current_session_duration, 3.0);

    // An instant before the latest switch is taken as that switch: no time
    // is counted twice.
    clocks.advance(1);
    t.show(app(QStringLiteral("C")));
    Q_EMIT t.source.active_app_changed(app(QStringLiteral("D")), announced);
    running = t.tracker.get_current_app();
    QVERIFY(running);
    QCOMPARE(running->name, QStringLiteral("D"));
    QCOMPARE(running->current_session_start, ManualClocks::StartWall + 9);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("开始应用会话: A"), QStringLiteral("结束应用会话: A, 时长: 5.0秒"),
                            QStringLiteral("开始应用会话: B"), QStringLiteral("结束应用会话: B, 时长: 4.0秒"),
                            QStringLiteral("开始应用会话: C"), QStringLiteral("结束应用会话: C, 时长: 0.0秒"),
                            QStringLiteral("开始应用会话: D") }));
}

void TrackerTest::readersSeeTheSwitchThatAppChangedReports()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    QList<std::optional<CurrentAppInfo>> seen;
    QList<AppInfo> payloads;
    connect(&t.tracker, &AppUsageTracker::app_changed, this, [&](const AppInfo &info) {
        payloads << info;
        // Would wait out the reader's lock wait and see nothing if the switch still held the lock.
        seen << t.tracker.get_current_app();
    });

    StdoutCapture console;
    const AppInfo a = app(QStringLiteral("A"), QStringLiteral("/a.desktop"), QStringLiteral("/w/7"));
    t.show(a);
    t.show(std::nullopt);

    QCOMPARE(payloads.size(), 2);
    QCOMPARE(payloads[0], a);
    QVERIFY(isNoApp(payloads[1]));
    QVERIFY(seen[0]);
    QCOMPARE(seen[0]->name, QStringLiteral("A"));
    QVERIFY(!seen[1]);
    QVERIFY(!console.take().join(QLatin1Char('\n')).contains(QStringLiteral("警告")));
}

void TrackerTest::clearDropsEverything()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    QSignalSpy changes(&t.tracker, &AppUsageTracker::app_changed);
    consoleLinesOf([&] {
        t.show(app(QStringLiteral("A")));
        clocks.advance(5);
        t.show(app(QStringLiteral("B")));
        clocks.advance(5);
    });
    changes.clear();

    StdoutCapture console;
    t.tracker.clear_data();
    QCOMPARE(console.take(), QStringList { QStringLiteral("使用数据已清除") });
    QCOMPARE(changes.size(), 0);
    QVERIFY(t.tracker.get_current_usage_stats().isEmpty());
    QVERIFY(!t.tracker.get_current_app());

    // The dropped running session is recorded nowhere, not even at the next change.
    clocks.advance(5);
    t.show(app(QStringLiteral("C")));
    QCOMPARE(console.take(), QStringList { QStringLiteral("开始应用会话: C") });
    clocks.advance(5);
    t.show(std::nullopt);
    console.take();
    QCOMPARE(appNames(t.tracker.get_current_usage_stats()), QStringList { QStringLiteral("C") });
}

void TrackerTest::finishedSessionsAcrossAClear()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    StdoutCapture console;
    t.show(app(QStringLiteral("A")));
    clocks.advance(5);
    t.show(app(QStringLiteral("B")));
    clocks.advance(7);
    t.show(app(QStringLiteral("A")));
    clocks.advance(1);

    std::optional<SessionLog> log = t.tracker.get_finished_sessions(1);
    QVERIFY(log);
    QCOMPARE(log->from, qsizetype(1));
    QCOMPARE(log->sessions.size(), qsizetype(1));
    QCOMPARE(log->sessions[0].appName, QStringLiteral("B"));
    QCOMPARE(log->sessions[0].end - log->sessions[0].start, 7.0);
    QCOMPARE(log->running->appName, QStringLiteral("A"));

    t.tracker.clear_data();
    clocks.advance(2);
    t.show(app(QStringLiteral("C")));
    clocks.advance(3);
    t.show(std::nullopt);
    // A reader that had seen two sessions learns of the Clear from the generation.
    log = t.tracker.get_finished_sessions(2);
    QVERIFY(log);
    QCOMPARE(log->generation, quint64(1));
    QCOMPARE(log->recordStart, ManualClocks::StartWall + 13);
    QCOMPARE(log->from, qsizetype(1));
    QVERIFY(log->sessions.isEmpty());
    log = t.tracker.get_finished_sessions(0);
    QCOMPARE(log->sessions.size(), qsizetype(1));
    QCOMPARE(log->sessions[0].appName, QStringLiteral("C"));
    QVERIFY(!log->running);
    QVERIFY(!console.take().join(QLatin1Char('\n')).contains(QStringLiteral("警告")));
}

void TrackerTest::startAndStop()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] { t.show(app(QStringLiteral("A"))); });
    StdoutCapture console;

    // Starting asks what is in front, and a new session begins for it.
    clocks.advance(4);
    QVERIFY(t.tracker.start_tracking());
    QCOMPARE(t.source.requests(), 1);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: A, 时长: 4.0秒"), QStringLiteral("开始应用会话: A"),
                            QStringLiteral("开始跟踪应用程序使用情况") }));
    // A second start while tracking does nothing.
    QVERIFY(t.tracker.start_tracking());
    QCOMPARE(t.source.requests(), 1);
    QVERIFY(console.take().isEmpty());

    clocks.advance(6);
    QSignalSpy changes(&t.tracker, &AppUsageTracker::app_changed);
    t.tracker.stop_tracking();
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: A, 时长: 6.0秒"), QStringLiteral("没有活动应用"),
                            QStringLiteral("停止跟踪应用程序使用情况") }));
    QCOMPARE(changes.size(), 1);
    QVERIFY(isNoApp(changes.at(0).at(0).value<AppInfo>()));
    QVERIFY(!t.tracker.get_current_app());
    const QList<UsageStat> rows = t.tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].total_time, 10.0);
    QCOMPARE(rows[0].session_count, 2);
}

// Away sources tell once that they are ready, as logind's does.
class ReadyAwaySource : public AwaySource
{
public:
    int starts = 0;

    void start() override
    {
        ++starts;
        Q_EMIT ready();
    }
};

// Tracking that was stopped (as the close question does before it exports)
// starts again with a window source and an away source that is ready already.
void TrackerTest::startAgainAfterStop()
{
    ManualClocks clocks;
    auto scripted = std::make_unique<ScriptedWindowSource>();
    ScriptedWindowSource &source = *scripted;
    auto ready = std::make_unique<ReadyAwaySource>();
    ReadyAwaySource &away = *ready;
    AppUsageTracker tracker(std::move(scripted), std::move(ready), clocks.clocks());
    source.setFront(app(QStringLiteral("A")));
    StdoutCapture console;

    QVERIFY(startTracking(tracker));
    tracker.stop_tracking();
    console.take();

    QVERIFY(startTracking(tracker));
    QCOMPARE(away.starts, 1);
    QCOMPARE(source.requests(), 2);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("开始应用会话: A"), QStringLiteral("开始跟踪应用程序使用情况") }));
    QCOMPARE(tracker.get_current_app()->name, QStringLiteral("A"));
}

void TrackerTest::startThatFailsAndASourceThatComesUpLater()
{
    ManualClocks clocks;
    clocks.statisticsPeriod = ShortStatsPeriod;
    ScriptedTracker t(clocks);
    t.source.startSucceeds = false;
    StdoutCapture console;

    QVERIFY(!t.tracker.start_tracking());
    QCOMPARE(console.take(), QStringList { QStringLiteral("无法开始跟踪：DBus连接失败") });

    // The daemon appears: tracking begins, with the line of a successful start.
    t.source.comeUp();
    QCOMPARE(console.take(), QStringList { QStringLiteral("开始跟踪应用程序使用情况") });
    QSignalSpy stats(&t.tracker, &AppUsageTracker::stats_updated);
    QVERIFY(stats.wait(StatsWaitMs));

    // Once tracking has been stopped, a source that comes back again does not restart it.
    t.tracker.stop_tracking();
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("没有活动应用"), QStringLiteral("停止跟踪应用程序使用情况") }));
    t.source.comeUp();
    QVERIFY(console.take().isEmpty());
}

void TrackerTest::sourceThatCannotStartSaysWhy()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    t.source.startSucceeds = false;
    t.source.unavailableReason = QStringLiteral("没有X服务器");
    QSignalSpy problems(&t.tracker, &AppUsageTracker::tracking_problem);
    StdoutCapture console;

    QVERIFY(!t.tracker.start_tracking());
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("无法跟踪活动窗口: 没有X服务器"),
                            QStringLiteral("无法开始跟踪：DBus连接失败") }));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.takeFirst().at(0).toString(), QStringLiteral("无法跟踪活动窗口: 没有X服务器"));

    // Followed after all, the reason no longer holds.
    t.source.comeUp();
    QCOMPARE(problems.size(), 1);
    QVERIFY(problems.takeFirst().at(0).toString().isEmpty());
}

void TrackerTest::brokenSourceEndsTheSessionAtOnce()
{
    ManualClocks clocks;
    clocks.statisticsPeriod = ShortStatsPeriod;
    ScriptedTracker t(clocks);
    t.source.setFront(app(QStringLiteral("A")));
    consoleLinesOf([&] { QVERIFY(t.tracker.start_tracking()); });
    QSignalSpy stats(&t.tracker, &AppUsageTracker::stats_updated);
    QSignalSpy problems(&t.tracker, &AppUsageTracker::tracking_problem);
    clocks.advance(5);

    StdoutCapture console;
    t.source.breakOff(QStringLiteral("连接已断开"));
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: A, 时长: 5.0秒"), QStringLiteral("没有活动应用"),
                            QStringLiteral("跟踪已停止: 连接已断开") }));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.takeFirst().at(0).toString(), QStringLiteral("跟踪已停止: 连接已断开"));
    // The table gets the ended session at once, and nothing after it.
    QCOMPARE(stats.size(), 1);
    const QList<UsageStat> rows = stats.takeFirst().at(0).value<QList<UsageStat>>();
    QCOMPARE(appNames(rows), QStringList { QStringLiteral("A") });
    QCOMPARE(rows[0].total_time, 5.0);
    QVERIFY(!t.tracker.get_current_app());
    clocks.advance(60);
    QVERIFY(!stats.wait(NoStatsWaitMs));
    QCOMPARE(*t.tracker.get_unexported_time(), 5.0);
}

void TrackerTest::stopWhileNotTrackingDoesNothing()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] { t.show(app(QStringLiteral("A"))); });
    QSignalSpy changes(&t.tracker, &AppUsageTracker::app_changed);

    StdoutCapture console;
    t.tracker.stop_tracking();
    QVERIFY(console.take().isEmpty());
    QCOMPARE(changes.size(), 0);
    QVERIFY(t.tracker.get_current_app());
}

void TrackerTest::changeAfterStopStillOpensASession()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] {
        QVERIFY(t.tracker.start_tracking());
        t.tracker.stop_tracking();
    });

    StdoutCapture console;
    t.show(app(QStringLiteral("A")));
    clocks.advance(3);
    t.show(std::nullopt);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("开始应用会话: A"), QStringLiteral("结束应用会话: A, 时长: 3.0秒"),
                            QStringLiteral("没有活动应用") }));
    QCOMPARE(appNames(t.tracker.get_current_usage_stats()), QStringList { QStringLiteral("A") });
}

void TrackerTest::statisticsArePushedWhileTracking()
{
    ManualClocks clocks;
    clocks.statisticsPeriod = ShortStatsPeriod;
    ScriptedTracker t(clocks);
    QSignalSpy stats(&t.tracker, &AppUsageTracker::stats_updated);
    consoleLinesOf([&] {
        t.show(app(QStringLiteral("A")));
        clocks.advance(3);
        t.show(app(QStringLiteral("B")));
    });
    // The timer runs from the start, but pushes nothing before tracking does.
    QVERIFY(!stats.wait(NoStatsWaitMs));

    consoleLinesOf([&] { QVERIFY(t.tracker.start_tracking()); });
    QVERIFY(stats.wait(StatsWaitMs));
    const QList<UsageStat> rows = stats.takeFirst().at(0).value<QList<UsageStat>>();
    // Starting ended B's first session and began another.
    QCOMPARE(appNames(rows), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
    QCOMPARE(rows[0].total_time, 3.0);

    consoleLinesOf([&] { t.tracker.stop_tracking(); });
    stats.clear();
    QVERIFY(!stats.wait(NoStatsWaitMs));
}

// The program's own period, from the tracker's start.
void TrackerTest::statisticsArePushedEveryTwoSeconds()
{
    ManualClocks clocks;
    QElapsedTimer sinceStart;
    sinceStart.start();
    ScriptedTracker t(clocks);
    QSignalSpy stats(&t.tracker, &AppUsageTracker::stats_updated);
    consoleLinesOf([&] { QVERIFY(t.tracker.start_tracking()); });

    QVERIFY(stats.wait(RealStatsWaitMs));
    const qint64 elapsed = sinceStart.elapsed();
    QVERIFY2(elapsed >= qint64(double(Clocks::StatisticsPeriod.count()) * (1 - TimerEarliness)),
             qPrintable(QStringLiteral("the first push came after %1 ms").arg(elapsed)));
    QCOMPARE(stats.size(), 1);
}

QTEST_GUILESS_MAIN(TrackerTest)
#include "tst_tracker.moc"
