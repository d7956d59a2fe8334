// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Memory: what the tracker and its window hold after start-up, and what
// each recorded session adds, over a million sessions. Resident size comes
// from /proc/self/status, heap in use from malloc's own count.
//
//   memory_bench [sessions]     (default 1,000,000 sessions over 50 keys)

#include "bench_report.h"
#include "ledger_fill.h"
#include "scripted_tracker.h"
#include "tracker.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr long DefaultSessions = 1000000;
constexpr int Keys = 50;
// The limit for both growth figures, resident and heap.
constexpr double BytesPerSessionAim = 48;
constexpr double BytesPerKiB = 1024;
constexpr double KiBPerMiB = 1024;

// Two views of the same memory: the resident size moves in whole pages and can include freed
// blocks malloc keeps, while the heap figure counts only blocks still in use.
struct Footprint
{
    long residentKiB = 0;
    size_t heapBytes = 0;
};

Footprint footprint()
{
    return { bench::statusKiB("VmRSS"), bench::heapInUse() };
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const Footprint atEntry = footprint();
    QApplication app(argc, argv);
    const long sessions = argc > 1 ? std::atol(argv[1]) : DefaultSessions;
    if (sessions <= 0) {
        std::fprintf(stderr, "usage: memory_bench [sessions]\n");
        return 2;
    }

    ManualClocks clocks;
    ScriptedTracker scripted(clocks);
    AppUsageTracker &tracker = scripted.tracker;
    const std::vector<AppInfo> apps = bench::exampleApps(Keys);

    Footprint started;
    Footprint filled;
    {
        const bench::SilencedStdout silenced;
        MainWindow window(tracker);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        // Every key once, so the ledger's per-key part is there before counting.
        for (const AppInfo &known : apps)
            scripted.show(known);
        scripted.show(std::nullopt);
        QCoreApplication::processEvents();
        started = footprint();

        bench::switchThrough(scripted, clocks, apps, sessions);
        scripted.show(std::nullopt);
        filled = footprint();
    }

    qsizetype recorded = 0;
    for (const UsageStat &row : tracker.get_current_usage_stats())
        recorded += row.session_count;
    const double residentPerSession =
            static_cast<double>(filled.residentKiB - started.residentKiB) * BytesPerKiB / static_cast<double>(sessions);
    const double heapPerSession = (static_cast<double>(filled.heapBytes) - static_cast<double>(started.heapBytes))
            / static_cast<double>(sessions);

    std::printf("at entry            resident %7.1f MiB, heap %7.1f MiB\n",
                static_cast<double>(atEntry.residentKiB) / KiBPerMiB,
                static_cast<double>(atEntry.heapBytes) / BytesPerKiB / KiBPerMiB);
    std::printf("tracker + window    resident %7.1f MiB, heap %7.1f MiB (shown offscreen, %d keys known)\n",
                static_cast<double>(started.residentKiB) / KiBPerMiB,
                static_cast<double>(started.heapBytes) / BytesPerKiB / KiBPerMiB, Keys);
    std::printf("after %ld sessions resident %7.1f MiB, heap %7.1f MiB (%lld sessions in the ledger)\n", sessions,
                static_cast<double>(filled.residentKiB) / KiBPerMiB,
                static_cast<double>(filled.heapBytes) / BytesPerKiB / KiBPerMiB, static_cast<long long>(recorded));
    std::printf("per session         resident %.1f bytes, heap %.1f bytes (a session record is %zu bytes)\n",
                residentPerSession, heapPerSession, sizeof(SessionRecord));

    bench::printResult(QStringLiteral("resident after start-up, tracker + window in-process (offscreen)"),
                       QStringLiteral("%1 MiB").arg(static_cast<double>(started.residentKiB) / KiBPerMiB, 0, 'f', 1));
    bench::printResult(QStringLiteral("growth per session over %1 sessions (VmRSS)").arg(sessions),
                       QStringLiteral("%1 bytes").arg(residentPerSession, 0, 'f', 1),
                       QStringLiteral("<= %1 bytes").arg(BytesPerSessionAim), residentPerSession <= BytesPerSessionAim);
    bench::printResult(QStringLiteral("  same, heap in use (malloc)"),
                       QStringLiteral("%1 bytes").arg(heapPerSession, 0, 'f', 1),
                       QStringLiteral("<= %1 bytes").arg(BytesPerSessionAim), heapPerSession <= BytesPerSessionAim);
    return 0;
}
