// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The timeline with a long record: an 8-hour day of 100,000 sessions among
// 40 applications, some with gaps between (offscreen). First, in turns, the
// parts of its work: reading the log and taking it in on each statistics
// push (nothing new, or one new session), drawing it, and the whole first
// load and the redraw a new scale asks for. Then the CPU of the program's
// whole window, shown and idle as the statistics timer and the one-second
// refresh keep it, beside the same window with its timeline hidden (the
// refresh still reads the log and updates the image; nothing is drawn), the
// two in turns.
//
//   timeline_bench [sessions [idle seconds]]     (default 100,000 and 20)

#include "bench_report.h"
#include "ledger_fill.h"
#include "process_watch.h"
#include "scripted_tracker.h"
#include "tracker.h"
#include "ui/app_colours.h"
#include "ui/main_window.h"
#include "ui/timeline_view.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

using bench::Distribution;
using bench::SteadyClock;

namespace {

constexpr long DefaultSessions = 100000;
constexpr int DefaultIdleSeconds = 20;
constexpr long Applications = 40;
constexpr double DaySeconds = 8 * 3600;
constexpr int Rounds = 500;
constexpr int LoadRounds = 10;
constexpr int SettleMs = 2000;
// Each of the two idle windows is measured in this many turns.
constexpr int IdleBlocks = 3;
constexpr double Percent = 100;
const QSize TimelineSize(760, 20);

// Sessions of a fifth of a second to a few seconds, about one in five
// followed by a gap with no application, filling the day.
void fill(ScriptedTracker &scripted, ManualClocks &clocks, long sessions)
{
    const bench::SilencedStdout silenced;
    const std::vector<AppInfo> apps = bench::exampleApps(Applications);
    const double mean = DaySeconds / double(sessions);
    for (long i = 0; i < sessions; ++i) {
        scripted.show(apps[size_t(i * 7 % Applications)]);
        const double share = double(i * 7919 % 1000) / 1000; // [0, 1)
        clocks.advance(mean * (0.2 + 1.4 * share));
        if (i % 5 == 4) {
            scripted.show(std::nullopt);
            clocks.advance(mean * 0.2);
        }
    }
    scripted.show(apps.front());
}

// The timeline's refresh as the window makes it: the log read from where
// the view left off, then taken in.
double timedRefresh(AppUsageTracker &tracker, TimelineView &view)
{
    const auto start = SteadyClock::now();
    const std::optional<SessionLog> log = tracker.get_finished_sessions(view.sessionCount());
    if (log)
        view.refresh(*log);
    return bench::microsecondsSince(start);
}

void printDistribution(const char *what, const std::vector<double> &samples)
{
    const Distribution d = bench::distributionOf(samples);
    std::printf("%s: median %.1f us, p99 %.1f us (%zu rounds)\n", what, d.median, d.p99, samples.size());
}

QString medianText(const std::vector<double> &samples)
{
    const Distribution d = bench::distributionOf(samples);
    return QStringLiteral("median %1 us, p99 %2 us").arg(d.median, 0, 'f', 1).arg(d.p99, 0, 'f', 1);
}

// The process's threads' run time over an interval of the event loop, and
// the interval's length, in seconds.
struct Spent
{
    double run = 0;
    double elapsed = 0;
};

std::optional<Spent> spentOver(int milliseconds)
{
    const qint64 pid = QCoreApplication::applicationPid();
    const std::optional<bench::CpuReading> before = bench::cpuOf(pid);
    const auto start = SteadyClock::now();
    QTest::qWait(milliseconds);
    const double elapsed = bench::microsecondsSince(start) / 1e6;
    const std::optional<bench::CpuReading> after = bench::cpuOf(pid);
    if (!before || !after)
        return std::nullopt;
    return Spent { bench::threadSecondsBetween(*before, *after), elapsed };
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long sessions = argc > 1 ? std::atol(argv[1]) : DefaultSessions;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : DefaultIdleSeconds;
    if (sessions < Applications || idleSeconds <= 0) {
        std::fprintf(stderr, "usage: timeline_bench [sessions >= %ld [idle seconds > 0]]\n", Applications);
        return 2;
    }

    ManualClocks clocks;
    ScriptedTracker scripted(clocks);
    AppUsageTracker &tracker = scripted.tracker;
    fill(scripted, clocks, sessions);

    // The parts, on a timeline of the window's width by itself.
    AppColours colours;
    std::vector<double> loads;
    for (int i = 0; i < LoadRounds; ++i) {
        TimelineView fresh(colours);
        fresh.resize(TimelineSize);
        loads.push_back(timedRefresh(tracker, fresh));
    }
    TimelineView view(colours);
    view.resize(TimelineSize);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "the timeline was never shown\n");
        return 1;
    }
    timedRefresh(tracker, view);
    QCoreApplication::processEvents();

    std::optional<bench::SilencedStdout> silenced(std::in_place);
    std::vector<double> idleRefreshes;
    std::vector<double> newSessionRefreshes;
    std::vector<double> paints;
    std::vector<double> rescales;
    const std::vector<AppInfo> apps = bench::exampleApps(Applications);
    for (int i = 0; i < Rounds; ++i) {
        clocks.advance(2);
        idleRefreshes.push_back(timedRefresh(tracker, view));
        scripted.show(apps[size_t(i % Applications)]);
        clocks.advance(0.5);
        newSessionRefreshes.push_back(timedRefresh(tracker, view));

        const auto start = SteadyClock::now();
        view.repaint();
        paints.push_back(bench::microsecondsSince(start));
    }
    for (int i = 0; i < Rounds; ++i) {
        // A width of one pixel more or less is a new scale: every column anew.
        view.resize(TimelineSize + QSize(1 - i % 2, 0));
        const auto start = SteadyClock::now();
        view.repaint();
        rescales.push_back(bench::microsecondsSince(start));
    }
    view.hide();
    silenced.reset();
    std::printf("%lld sessions shown, %d x %d pixels\n", static_cast<long long>(view.sessionCount()), view.width(),
                view.height());
    printDistribution("first load: the whole log read and taken in", loads);
    printDistribution("refresh, nothing new (read the log, take it in)", idleRefreshes);
    printDistribution("refresh, one new session", newSessionRefreshes);
    printDistribution("paint from the cached image", paints);
    printDistribution("paint after a resize (every column summed anew)", rescales);

    // The program's window, idle, with its console silenced.
    silenced.emplace();
    tracker.start_tracking();
    MainWindow window(tracker);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        silenced.reset();
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    auto *timeline = window.findChild<TimelineView *>(QStringLiteral("timeline_view"));
    // The recorded time goes on as real time does.
    QTimer clockTick;
    clockTick.setInterval(1000);
    QObject::connect(&clockTick, &QTimer::timeout, [&clocks] { clocks.advance(1); });
    clockTick.start();
    // The two take turns, so that whatever else the machine does falls on both alike.
    Spent spent[2];
    const int blockMs = idleSeconds * 1000 / IdleBlocks;
    for (int block = 0; block < 2 * IdleBlocks; ++block) {
        const bool shown = block % 2 == 0;
        timeline->setVisible(shown);
        QTest::qWait(SettleMs);
        const std::optional<Spent> blockSpent = spentOver(blockMs);
        if (!blockSpent) {
            silenced.reset();
            std::fprintf(stderr, "the process's run time could not be read\n");
            return 1;
        }
        Spent &sum = spent[shown ? 0 : 1];
        sum.run += blockSpent->run;
        sum.elapsed += blockSpent->elapsed;
    }
    silenced.reset();
    const double withTimeline = spent[0].run / spent[0].elapsed * Percent;
    const double hidden = spent[1].run / spent[1].elapsed * Percent;
    std::printf("idle shown window over %d s: %.4f %% of one core with the timeline, %.4f %% with it hidden\n",
                idleSeconds, withTimeline, hidden);

    const QString count = QString::number(sessions);
    bench::printResult(QStringLiteral("timeline first load, %1 sessions").arg(count), medianText(loads));
    bench::printResult(QStringLiteral("  timeline refresh, nothing new"), medianText(idleRefreshes));
    bench::printResult(QStringLiteral("  timeline refresh, one new session"), medianText(newSessionRefreshes));
    bench::printResult(QStringLiteral("  timeline paint from its cached image"), medianText(paints));
    bench::printResult(QStringLiteral("  timeline paint after a resize"), medianText(rescales));
    bench::printResult(QStringLiteral("idle CPU, shown window with the timeline, %1 sessions, %2 s")
                               .arg(count)
                               .arg(idleSeconds),
                       QStringLiteral("%1 % of one core").arg(withTimeline, 0, 'f', 4));
    bench::printResult(QStringLiteral("  the same window, timeline hidden"),
                       QStringLiteral("%1 % of one core").arg(hidden, 0, 'f', 4));
    bench::printResult(QStringLiteral("  with / hidden"), QStringLiteral("%1 x").arg(withTimeline / hidden, 0, 'f', 2));
    return 0;
}
