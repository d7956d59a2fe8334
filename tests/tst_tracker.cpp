// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The ledger and its statistics, driven directly with a clock the test sets.

#include "stdout_capture.h"
#include "test_tracker.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {

// Holds a mutex on another thread until released, as a long writer would.
class LockHolder
{
public:
    explicit LockHolder(QMutex &mutex)
        : _thread([this, &mutex] {
              mutex.lock();
              _locked.release();
              _release.acquire();
              mutex.unlock();
          })
    {
        _locked.acquire();
    }
    ~LockHolder()
    {
        _release.release();
        _thread.join();
    }

private:
    QSemaphore _locked;
    QSemaphore _release;
    std::thread _thread;
};

} // namespace

class TrackerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionsAreKeyedByDesktopFileOrName();
    void statisticsIncludeTheRunningSession();
    void statisticsOrder_data();
    void statisticsOrder();
    void percentagesAreZeroWithoutTime();
    void currentApp();
    void clearDropsEverything();
    void consoleLinesOfASwitch();
    void appChangedComesAfterTheLockIsReleased();
    void busyLockMakesReadersGiveUp();
    void stopWhileNotTrackingDoesNothing();
    void changeAfterStopStillOpensASession();
};

void TrackerTest::sessionsAreKeyedByDesktopFileOrName()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    const QString editorFile = QStringLiteral("/usr/share/applications/editor.desktop");

    tracker._switch_app(app(QStringLiteral("Editor"), editorFile));
    clock.now += 10;
    // The very same window again: a new session all the same.
    tracker._switch_app(app(QStringLiteral("Editor"), editorFile));
    clock.now += 5;
    tracker._switch_app(app(QStringLiteral("xeyes")));
    clock.now += 2;
    // Same desktop file, new name: one record, the latest name wins.
    tracker._switch_app(app(QStringLiteral("Editor 2"), editorFile));
    clock.now += 1.5;
    tracker._switch_app(app(QStringLiteral("xeyes"), QString(), QStringLiteral("/w/2")));
    clock.now += 0.25;
    tracker._switch_app(std::nullopt);

    const auto &entries = tracker.usage_data.entries();
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[0].key, editorFile);
    QCOMPARE(entries[0].record.name, QStringLiteral("Editor 2"));
    QCOMPARE(entries[0].record.total_time, 16.5);
    QCOMPARE(entries[0].record.sessions.size(), 3);
    QCOMPARE(entries[1].key, QStringLiteral("xeyes"));
    QCOMPARE(entries[1].record.total_time, 2.25);
    QCOMPARE(entries[1].record.sessions.size(), 2);

    const SessionRecord &first = entries[0].record.sessions[0];
    QCOMPARE(first.start, 1700000000.0);
    QCOMPARE(first.end, 1700000010.0);
    QCOMPARE(first.duration, 10.0);
    const SessionRecord &last = entries[1].record.sessions[1];
    QCOMPARE(last.start, 1700000018.5);
    QCOMPARE(last.duration, 0.25);
}

void TrackerTest::statisticsIncludeTheRunningSession()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    tracker._switch_app(app(QStringLiteral("A")));
    clock.now += 30;
    // A's first session is still running: no row yet, but its time counts.
    QVERIFY(tracker.get_current_usage_stats().isEmpty());

    tracker._switch_app(app(QStringLiteral("B")));
    clock.now += 10;
    tracker._switch_app(app(QStringLiteral("A")));
    clock.now += 60;

    QList<UsageStat> rows = tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].app_name, QStringLiteral("A"));
    QCOMPARE(rows[0].desktop_file, QStringLiteral("A"));
    QCOMPARE(rows[0].total_time, 90.0);
    QCOMPARE(rows[0].session_count, 1);
    QCOMPARE(rows[0].percentage, 90.0 / 100.0 * 100);
    QCOMPARE(rows[1].app_name, QStringLiteral("B"));
    QCOMPARE(rows[1].total_time, 10.0);
    QCOMPARE(rows[1].percentage, 10.0 / 100.0 * 100);

    // B runs now, but its first session has not finished: the shares fall short of 100.
    tracker._switch_app(app(QStringLiteral("C")));
    clock.now += 100;
    rows = tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].total_time, 90.0);
    QCOMPARE(rows[0].percentage, 90.0 / 200.0 * 100);
    QCOMPARE(rows[0].session_count, 2);
}

void TrackerTest::statisticsOrder_data()
{
    QTest::addColumn<QList<double>>("dwellTimes"); // one per app A, B, C... in that order
    QTest::addColumn<QStringList>("expectedOrder");

    QTest::newRow("largest first") << QList<double> { 1, 3, 2 } << QStringList { "B", "C", "A" };
    QTest::newRow("equal totals keep first-recorded order")
            << QList<double> { 2, 2, 2 } << QStringList { "A", "B", "C" };
    QTest::newRow("ties behind a larger one") << QList<double> { 1, 1, 5, 1 }
                                              << QStringList { "C", "A", "B", "D" };
    QTest::newRow("negative durations sort last") << QList<double> { -1, 0, 1 }
                                                  << QStringList { "C", "B", "A" };
}

void TrackerTest::statisticsOrder()
{
    QFETCH(QList<double>, dwellTimes);
    QFETCH(QStringList, expectedOrder);

    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    for (qsizetype i = 0; i < dwellTimes.size(); ++i) {
        tracker._switch_app(app(QString(QChar(char16_t(u'A' + i)))));
        clock.now += dwellTimes[i];
    }
    tracker._switch_app(std::nullopt);

    QStringList order;
    for (const UsageStat &row : tracker.get_current_usage_stats())
        order << row.app_name;
    QCOMPARE(order, expectedOrder);
}

void TrackerTest::percentagesAreZeroWithoutTime()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    tracker._switch_app(app(QStringLiteral("A")));
    tracker._switch_app(app(QStringLiteral("B")));
    tracker._switch_app(std::nullopt);

    const QList<UsageStat> rows = tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), 2);
    for (const UsageStat &row : rows) {
        QCOMPARE(row.total_time, 0.0);
        QCOMPARE(row.percentage, 0.0);
    }
}

void TrackerTest::currentApp()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    QVERIFY(!tracker.get_current_app());

    const QString file = QStringLiteral("/usr/share/applications/a.desktop");
    tracker._switch_app(app(QStringLiteral("A"), file));
    const double started = clock.now;
    clock.now += 12.75;
    const std::optional<CurrentAppInfo> current = tracker.get_current_app();
    QVERIFY(current);
    QCOMPARE(current->name, QStringLiteral("A"));
    QCOMPARE(current->desktop_file, file);
    QCOMPARE(current->current_session_duration, 12.75);
    QCOMPARE(current->current_session_start, started);

    tracker._switch_app(std::nullopt);
    QVERIFY(!tracker.get_current_app());
}

void TrackerTest::clearDropsEverything()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    QSignalSpy changes(&tracker, &AppUsageTracker::app_changed);
    tracker._switch_app(app(QStringLiteral("A")));
    clock.now += 5;
    tracker._switch_app(app(QStringLiteral("B")));
    clock.now += 5;
    changes.clear();

    StdoutCapture console;
    tracker.clear_data();
    QCOMPARE(console.take(), QStringList { QStringLiteral("使用数据已清除") });
    QCOMPARE(changes.size(), 0);
    QVERIFY(tracker.get_current_usage_stats().isEmpty());
    QVERIFY(!tracker.get_current_app());

    // The dropped running session is recorded nowhere, not even at the next change.
    clock.now += 5;
    tracker._switch_app(app(QStringLiteral("C")));
    QCOMPARE(console.take(), QStringList { QStringLiteral("开始应用会话: C") });
    QVERIFY(tracker.usage_data.entries().empty());
    QVERIFY(tracker.get_current_app());
}

void TrackerTest::consoleLinesOfASwitch()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    StdoutCapture console;

    tracker._switch_app(app(QStringLiteral("文本编辑器")));
    clock.now += 2.25; // one decimal, ties to even on the exact value: 2.2
    tracker._switch_app(app(QStringLiteral("B")));
    clock.now += 0.04;
    tracker._switch_app(std::nullopt);
    tracker._switch_app(std::nullopt);

    QCOMPARE(console.take(), (QStringList { QStringLiteral("开始应用会话: 文本编辑器"),
                                            QStringLiteral("结束应用会话: 文本编辑器, 时长: 2.2秒"),
                                            QStringLiteral("开始应用会话: B"),
                                            QStringLiteral("结束应用会话: B, 时长: 0.0秒"),
                                            QStringLiteral("没有活动应用"),
                                            QStringLiteral("没有活动应用") }));
}

void TrackerTest::appChangedComesAfterTheLockIsReleased()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    QList<std::optional<CurrentAppInfo>> seen;
    QList<AppInfo> payloads;
    connect(&tracker, &AppUsageTracker::app_changed, this, [&](const AppInfo &info) {
        payloads << info;
        // Would wait out the 100 ms and see nothing if the lock were still held.
        seen << tracker.get_current_app();
    });

    StdoutCapture console;
    const AppInfo a = app(QStringLiteral("A"), QStringLiteral("/a.desktop"), QStringLiteral("/w/7"));
    tracker._switch_app(a);
    tracker._switch_app(std::nullopt);

    QCOMPARE(payloads.size(), 2);
    QCOMPARE(payloads[0], a);
    QVERIFY(isNoApp(payloads[1]));
    QVERIFY(seen[0]);
    QCOMPARE(seen[0]->name, QStringLiteral("A"));
    QVERIFY(!seen[1]);
    QVERIFY(!console.take().join(QLatin1Char('\n')).contains(QStringLiteral("警告")));
}

void TrackerTest::busyLockMakesReadersGiveUp()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    tracker._switch_app(app(QStringLiteral("A")));
    clock.now += 1;
    tracker._switch_app(app(QStringLiteral("B")));

    StdoutCapture console;
    {
        LockHolder holder(tracker.mutex);
        QVERIFY(tracker.get_current_usage_stats().isEmpty());
        QVERIFY(!tracker.get_current_app());
    }
    QCOMPARE(console.take(), (QStringList { QStringLiteral("警告: 无法获取锁，返回空数据"),
                                            QStringLiteral("警告: 无法获取锁获取当前应用") }));
    // Free again: both readers answer.
    QCOMPARE(tracker.get_current_usage_stats().size(), 1);
    QVERIFY(tracker.get_current_app());
}

void TrackerTest::stopWhileNotTrackingDoesNothing()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    tracker._switch_app(app(QStringLiteral("A")));
    QSignalSpy changes(&tracker, &AppUsageTracker::app_changed);
    QSignalSpy stats(&tracker, &AppUsageTracker::stats_updated);

    StdoutCapture console;
    tracker.stop_tracking();
    tracker._emit_stats_update();
    QVERIFY(console.take().isEmpty());
    QCOMPARE(changes.size(), 0);
    QCOMPARE(stats.size(), 0);
    QVERIFY(tracker.get_current_app());
}

void TrackerTest::changeAfterStopStillOpensASession()
{
    ManualClock clock;
    TestTracker tracker(noBus(), clock.function());
    StdoutCapture console;
    QVERIFY(!tracker.start_tracking());
    QCOMPARE(console.take(), (QStringList { QStringLiteral("无法连接到会话DBus"),
                                            QStringLiteral("无法开始跟踪：DBus连接失败") }));
    QVERIFY(!tracker.is_tracking);

    // Changes are accounted whether or not tracking runs.
    tracker._switch_app(app(QStringLiteral("A")));
    clock.now += 3;
    tracker._switch_app(std::nullopt);
    QCOMPARE(tracker.get_current_usage_stats().size(), 1);
}

QTEST_GUILESS_MAIN(TrackerTest)
#include "tst_tracker.moc"
