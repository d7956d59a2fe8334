// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A long day against the fake BAMF daemon: a hundred thousand window changes
// over a few hundred applications, then the statistics and an export, which
// must account every session exactly; and the tracker's memory must stay flat
// once every application has been met, so nothing a change makes outlives it.
// TAMSIVO_SOAK_CHANGES=<n> makes the day longer or shorter (twice the warm-up
// at least, for the memory figures to mean something).

#include "expected_lines.h"
#include "export_check.h"
#include "fake_bamf_process.h"
#include "fake_desktop.h"
#include "manual_clocks.h"
#include "private_bus.h"
#include "sources/bamf_names.h"
#include "sources/bamf_source.h"
#include "stdout_capture.h"
#include "switch_watcher.h"
#include "test_apps.h"
#include "tracker.h"
#include "tracking_start.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <random>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
// Part of the sanitizers' public interface; GCC ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace FakeAnswer;

namespace {

constexpr int DefaultChanges = 100000;
constexpr std::mt19937_64::result_type PlanSeed = 20240611;
constexpr int ApplicationCount = 300;
// Changes the daemon sends in one go before the tracker has to catch up.
constexpr int BurstSize = 1000;
// While windows and applications are met for the first time, the ledger makes
// an entry for each and the bus connection settles (the daemon's owner, its
// buffers); the memory figures start after this many changes.
constexpr int WarmUpChanges = 5000;
// One change in this many goes to no window at all.
constexpr int NoWindowOneIn = 50;
constexpr int MaxWindowsPerApplication = 3;
// Applications come in this many kinds, in turn (see Desktop); the tools
// without a desktop file share this many names among themselves.
constexpr int ApplicationKinds = 5;
constexpr int ToolNames = 20;
// The windows of one application in this many answer only Parents, as the real daemon's do.
constexpr int ParentsOnlyOneIn = 10;
constexpr qint64 MaxDwellMicroseconds = 600LL * 1000 * 1000;
constexpr double MicrosecondsPerSecond = 1e6;
// A whole burst, on a slow machine under the sanitizers.
constexpr int BurstTimeoutMs = 120 * 1000;
// Heap growth per change that the ledger does not explain. One call's message
// or pending reply kept alive per change would cost several hundred bytes.
constexpr double MaxUnexplainedBytesPerChange = 16;

const QString NoWindow = QStringLiteral("/");
using bamf::ApplicationInterface;
using bamf::ViewInterface;

int changeCount()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TAMSIVO_SOAK_CHANGES", &ok);
    return ok ? std::max(fromEnvironment, 2 * WarmUpChanges) : DefaultChanges;
}

qint64 heapBytesInUse()
{
#ifdef __SANITIZE_ADDRESS__
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

struct Application
{
    QString path;
    AppInfo info; // as the daemon describes it, without a window
    bool desktopFileFails = false;
};

struct Window
{
    QString path;
    int application = 0;
    // Like the real daemon, which offers only Parents; the others answer Application.
    bool viaParents = false;
};

// The desktop of the day: applications with desktop files of their own, some
// sharing one, some without (keyed by name, a few names shared) and some
// whose DesktopFile fails; each with one to three windows.
struct Desktop
{
    std::vector<Application> applications;
    std::vector<Window> windows;

    Desktop()
    {
        for (int i = 0; i < ApplicationCount; ++i) {
            Application app;
            app.path = QStringLiteral("/org/ayatana/bamf/application/%1").arg(i);
            switch (i % ApplicationKinds) {
            case 0:
            case 1:
                app.info = { QStringLiteral("应用 %1").arg(i),
                             QStringLiteral("/usr/share/applications/app%1.desktop").arg(i),
                             {} };
                break;
            case 2: // the desktop file of the application before it, under a name of its own
                app.info = { QStringLiteral("应用 %1 (另一个)").arg(i),
                             QStringLiteral("/usr/share/applications/app%1.desktop").arg(i - 1),
                             {} };
                break;
            case 3: // no desktop file, a name that several share
                app.info = { QStringLiteral("Tool %1").arg(i % ToolNames), QString(), {} };
                break;
            default:
                app.info = { QStringLiteral("Editor %1").arg(i), QString(), {} };
                app.desktopFileFails = true;
                break;
            }
            applications.push_back(app);
            const bool viaParents = i % ParentsOnlyOneIn == ParentsOnlyOneIn - 1;
            for (int w = 0; w <= i % MaxWindowsPerApplication; ++w)
                windows.push_back({ QStringLiteral("/org/ayatana/bamf/window/%1").arg(windows.size()), i, viaParents });
        }
    }

    FakeScenario scenario() const
    {
        FakeDesktop desktop;
        for (const Window &window : windows) {
            const Application &app = applications[window.application];
            desktop.windows.append({ window.path, app.path, app.info.name, app.info.desktop_file,
                                     window.viaParents ? bamf::Parents : QStringLiteral("Application"),
                                     app.desktopFileFails });
        }
        return desktop.scenario();
    }

    // What the tracker should make of a change to window, or nothing for no window.
    std::optional<AppInfo> appOf(int window) const
    {
        if (window < 0)
            return std::nullopt;
        AppInfo app = applications[windows[window].application].info;
        app.window_path = windows[window].path;
        return app;
    }

    QString pathOf(int window) const { return window < 0 ? NoWindow : windows[window].path; }

    // Method calls the daemon receives for a change to window.
    int callsFor(int window) const
    {
        if (window < 0)
            return 0;
        const int lookups = windows[window].viaParents ? 4 : 1;
        return lookups + 2;
    }
};

// Switch k of the run: the window it went to (-1 for none), and how long the
// clock then stands still. Switch 0 is the window active at start.
struct Step
{
    int window = -1;
    double dwell = 0;
};

std::vector<Step> makePlan(const Desktop &desktop, int changes)
{
    std::mt19937_64 random(PlanSeed);
    std::uniform_int_distribution<int> anyWindow(0, int(desktop.windows.size()) - 1);
    std::uniform_int_distribution<int> noWindow(1, NoWindowOneIn);
    // Whole microseconds make durations with fractions that no double holds exactly.
    std::uniform_int_distribution<qint64> dwellMicroseconds(1, MaxDwellMicroseconds);

    std::vector<Step> plan(size_t(changes) + 1);
    for (size_t k = 0; k < plan.size(); ++k) {
        plan[k].window = k == 0 ? 0 : (noWindow(random) == 1 ? -1 : anyWindow(random));
        plan[k].dwell = double(dwellMicroseconds(random)) / MicrosecondsPerSecond;
    }
    // The last change goes to no window, so every session has ended when the day does.
    plan.back().window = -1;
    return plan;
}

// The ledger as it must be after the steps of plan: each switch to an
// application is a session that the next switch ends, on clocks that move by
// the step's dwell. A session starts at the wall clock in whole microseconds
// and lasts its dwell, so that it ends at its start plus its duration.
std::vector<UsageLedger::Entry> expectedLedger(const Desktop &desktop, const std::vector<Step> &plan)
{
    std::vector<UsageLedger::Entry> entries;
    QHash<QString, size_t> indexOfKey;
    double wall = ManualClocks::StartWall;
    for (size_t k = 0; k + 1 < plan.size(); ++k) {
        const qint64 startMicros = ManualClocks::microseconds(wall).count();
        const qint64 durationMicros = ManualClocks::microseconds(plan[k].dwell).count();
        wall += plan[k].dwell;
        const std::optional<AppInfo> app = desktop.appOf(plan[k].window);
        if (!app)
            continue;
        const QString key = app->app_key();
        if (!indexOfKey.contains(key)) {
            indexOfKey.insert(key, entries.size());
            entries.push_back({ key, {} });
        }
        UsageRecord &record = entries[indexOfKey.value(key)].record;
        const double duration = double(durationMicros) / MicrosecondsPerSecond;
        record.total_time += duration;
        record.name = app->name;
        record.sessions.append({ double(startMicros) / MicrosecondsPerSecond,
                                 double(startMicros + durationMicros) / MicrosecondsPerSecond, duration });
    }
    return entries;
}

// The console lines of changes first..last of the plan.
QList<ExpectedLine> expectedLines(const Desktop &desktop, const std::vector<Step> &plan, size_t first, size_t last)
{
    QList<ExpectedLine> lines;
    for (size_t k = first; k <= last; ++k) {
        const int window = plan[k].window;
        const QString oldPath = desktop.pathOf(plan[k - 1].window);
        lines.append(ExpectedLine::exactly(QStringLiteral("窗口变化: %1 -> %2").arg(oldPath, desktop.pathOf(window))));
        if (window >= 0) {
            const Window &w = desktop.windows[window];
            lines.append(ExpectedLine::exactly(QStringLiteral("窗口路径: ") + w.path));
            lines.append(ExpectedLine::exactly(
                    QStringLiteral("通过%1方法获取应用路径: %2")
                            .arg(w.viaParents ? QStringLiteral("Parents") : QStringLiteral("Application"),
                                 desktop.applications[w.application].path)));
        }
        if (const std::optional<AppInfo> previous = desktop.appOf(plan[k - 1].window))
            lines.append(ExpectedLine::startingWith(QStringLiteral("结束应用会话: %1, 时长: ").arg(previous->name)));
        const std::optional<AppInfo> app = desktop.appOf(window);
        lines.append(ExpectedLine::exactly(app ? QStringLiteral("开始应用会话: ") + app->name
                                               : QStringLiteral("没有活动应用")));
    }
    return lines;
}

QString exact(double value)
{
    return QString::number(value, 'g', 17);
}

// Calls to the daemon's view and application objects since the scenario was loaded.
qsizetype bamfCallCount(FakeBamfProcess &fake)
{
    const QList<FakeCall> calls = fake.calls();
    return std::count_if(calls.cbegin(), calls.cend(), [](const FakeCall &call) {
        return call.interface == ViewInterface || call.interface == ApplicationInterface;
    });
}

// Bytes the session lists of a ledger hold, and the ledger's order of all
// its sessions, spare capacity included. Lists appended to in the same order
// as the tracker's have their capacity too.
qint64 sessionListBytes(const std::vector<UsageLedger::Entry> &ledger)
{
    qint64 bytes = 0;
    std::vector<UsageLedger::Place> order;
    for (const UsageLedger::Entry &entry : ledger) {
        bytes += entry.record.sessions.capacity() * qint64(sizeof(SessionRecord));
        for (qsizetype session = 0; session < entry.record.sessions.size(); ++session)
            order.push_back({});
    }
    return bytes + qint64(order.capacity() * sizeof(UsageLedger::Place));
}

// Keeps the test and the bus and daemon it starts, which wake each other for
// every call, on one processor of those it may use: across the cores of an
// otherwise idle machine each wake-up waits for a sleeping core, and the run
// takes four times as long.
bool keepToOneProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return sched_setaffinity(0, sizeof one, &one) == 0;
        }
    }
    return false;
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void longDay();
};

void SoakTest::initTestCase()
{
    // Before any thread or process is started, so all of them inherit it.
    QVERIFY(keepToOneProcessor());
}

void SoakTest::longDay()
{
    const int changes = changeCount();
    const Desktop desktop;
    const std::vector<Step> plan = makePlan(desktop, changes);
    qInfo("%d window changes over %zu windows of %zu applications, plan seed %llu", changes, desktop.windows.size(),
          desktop.applications.size(), static_cast<unsigned long long>(PlanSeed));

    PrivateBus bus;
    QVERIFY(bus.isRunning());
    FakeBamfProcess fake(bus);
    QVERIFY(fake.start());
    const FakeScenario scenario = desktop.scenario();
    QVERIFY(fake.loadScenario(scenario));

    ManualClocks clocks;
    AppUsageTracker tracker(std::make_unique<BamfSource>(bus.connect(QStringLiteral("soak-tracker")), clocks.clocks()),
                            nullptr, clocks.clocks());
    // After each switch the clocks move on by the dwell of that step of the
    // plan, before the next switch reads them.
    SwitchWatcher follower(tracker, [&clocks, &plan](const AppInfo &, size_t index) {
        clocks.advance(plan[std::min(index, plan.size() - 1)].dwell);
    });

    StdoutCapture console;
    QVERIFY(startTracking(tracker));
    QCOMPARE(follower.count(), size_t(1));
    console.take();
    QVERIFY(fake.loadScenario(scenario));

    qint64 heapAfterWarmUp = 0;
    qint64 sessionBytesAfterWarmUp = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (size_t first = 1; first < plan.size(); first += BurstSize) {
        if (heapAfterWarmUp == 0 && first > size_t(WarmUpChanges)) {
            heapAfterWarmUp = heapBytesInUse();
            sessionBytesAfterWarmUp = sessionListBytes(
                    expectedLedger(desktop, std::vector<Step>(plan.begin(), plan.begin() + qsizetype(first))));
        }
        const size_t last = std::min(first + BurstSize, plan.size()) - 1;
        QList<std::pair<QString, QString>> signalArguments;
        int expectedCalls = 0;
        for (size_t k = first; k <= last; ++k) {
            signalArguments.append({ desktop.pathOf(plan[k - 1].window), desktop.pathOf(plan[k].window) });
            expectedCalls += desktop.callsFor(plan[k].window);
        }
        // One at a time: a session lasts from one announcement to the next,
        // and the follower moves the clocks between them.
        for (qsizetype k = 0; k < signalArguments.size(); ++k) {
            QVERIFY(fake.emitActiveWindowChanged(signalArguments.at(k).first, signalArguments.at(k).second));
            QVERIFY2(follower.waitFor(first + size_t(k) + 1, BurstTimeoutMs),
                     qPrintable(QStringLiteral("%1 of %2 switches").arg(follower.count()).arg(first + size_t(k) + 1)));
        }

        QString mismatch;
        QVERIFY2(linesMatch(console.take(), expectedLines(desktop, plan, first, last), &mismatch),
                 qPrintable(QStringLiteral("changes %1..%2: %3").arg(first).arg(last).arg(mismatch)));
        QCOMPARE(bamfCallCount(fake), qsizetype(expectedCalls));
        // Loading it again empties the daemon's call log.
        QVERIFY(fake.loadScenario(scenario));
    }
    const qint64 runMs = elapsed.elapsed();
    QCOMPARE(follower.count(), plan.size());
    QVERIFY(!tracker.get_current_app());

    // Memory: what grew after the warm-up is the ledger's session lists, and
    // nothing else to speak of.
    const qint64 heapGrowth = heapBytesInUse() - heapAfterWarmUp;
    const std::vector<UsageLedger::Entry> expected = expectedLedger(desktop, plan);
    const qint64 ledgerGrowth = sessionListBytes(expected) - sessionBytesAfterWarmUp;
    const double measuredChanges = double(changes - WarmUpChanges);
    const double unexplainedPerChange = double(heapGrowth - ledgerGrowth) / measuredChanges;
    const QString figures = QStringLiteral("%1 changes in %2 ms (%3 per second); after the warm-up the heap grew "
                                           "by %4 bytes, the session lists by %5: %6 bytes per change unexplained")
                                    .arg(changes)
                                    .arg(runMs)
                                    .arg(changes * 1000.0 / double(std::max<qint64>(runMs, 1)), 0, 'f', 0)
                                    .arg(heapGrowth)
                                    .arg(ledgerGrowth)
                                    .arg(unexplainedPerChange, 0, 'f', 2);
    QVERIFY2(unexplainedPerChange < MaxUnexplainedBytesPerChange, qPrintable(figures));

    // The statistics: one row per key, largest total first, equal totals in
    // key order, shares adding up to the whole day.
    const QList<UsageStat> rows = tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), qsizetype(expected.size()));
    QHash<QString, size_t> keyOrder;
    for (size_t i = 0; i < expected.size(); ++i)
        keyOrder.insert(expected[i].key, i);
    double shares = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const UsageStat &row = rows.at(r);
        QVERIFY2(keyOrder.contains(row.desktop_file), qPrintable(row.desktop_file));
        const UsageRecord &record = expected[keyOrder.value(row.desktop_file)].record;
        QCOMPARE(row.app_name, record.name);
        QVERIFY2(row.total_time == record.total_time, qPrintable(row.desktop_file));
        QCOMPARE(row.session_count, record.sessions.size());
        if (r > 0) {
            const UsageStat &before = rows.at(r - 1);
            QVERIFY(before.total_time > row.total_time
                    || (before.total_time == row.total_time
                        && keyOrder.value(before.desktop_file) < keyOrder.value(row.desktop_file)));
        }
        shares += row.percentage;
    }
    QVERIFY2(qAbs(shares - 100) < 1e-9, qPrintable(exact(shares)));

    // The export reads back as the expected ledger: every key in
    // first-recorded order, every session to the microsecond, totals as the
    // sum of the durations in the order they ended.
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString exportPath = directory.filePath(QStringLiteral("soak.json"));
    QCOMPARE(tracker.export_data(exportPath).filename, exportPath);
    QCOMPARE(console.take(), QStringList { QStringLiteral("数据已导出到: ") + exportPath });
    QFile file(exportPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString mismatch = exportMismatch(file.readAll(), expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    qInfo("%s", qPrintable(figures));
}

QTEST_GUILESS_MAIN(SoakTest)
#include "tst_soak.moc"
