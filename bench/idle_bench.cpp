// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the running program costs while nothing happens, beside what a bare
// Qt Widgets window costs that changes one short label once a second (the
// floor, idle_floor) and what the same window written with stock widgets
// costs (the reference, stock_window). All three run at the same time on an X
// display of their own (Xvfb and openbox), tamsivo tracking against the fake
// BAMF daemon on a private bus, with no window change for the measured
// intervals: first the windows shown, then minimized. Shown, tamsivo is held
// against the reference; minimized, where a window draws nothing, against the
// floor. The figure is each program's own
// accounting: the scheduler's run time of all its threads from
// /proc/<pid>/task/*/schedstat (nanoseconds), beside user and system time from
// /proc/<pid>/stat (clock ticks, too coarse for a ratio of small figures).
//
//   idle_bench [seconds [program]]
//   seconds: the length of each of the two intervals, 60 when not given;
//   program: another build of tamsivo, to compare one with another.

#include "bench_report.h"
#include "example_desktop.h"
#include "fake_bamf_process.h"
#include "private_bus.h"
#include "process_watch.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

constexpr int DefaultSeconds = 60;
// Changes made before the measurement, so that the table has rows to show.
constexpr int ChangesBeforeMeasuring = 12;
// Lets start-up and the last change's work end before the clock starts.
constexpr int SettleMs = 5000;
// Lets the minimized windows' last drawing end.
constexpr int MinimizeSettleMs = 2000;
constexpr int StartTimeoutMs = 20000;
constexpr int ToolTimeoutMs = 5000;
constexpr int ChangeGapMs = 50;
// Shown, tamsivo may cost 0.4 x the stock reference; minimized, 1.5 x the floor.
constexpr double ShownAimRatio = 0.4;
constexpr double MinimizedAimRatio = 1.5;
constexpr double KiBPerMiB = 1024;
constexpr double SecondsPerMinute = 60;
constexpr double Percent = 100;

using bench::cpuOf;
using bench::CpuReading;
using bench::ExampleWindowCount;
using bench::ExampleWindows;
using bench::threadSecondsBetween;
const QByteArray StartedLine = QByteArrayLiteral("Tamsivo已启动...");
const QByteArray OtherStartedLine = QByteArrayLiteral("started");

bool minimize(const XSession &x, quint64 window)
{
    QProcess tool;
    tool.setProcessEnvironment(x.environment());
    tool.start(QStringLiteral("xdotool"),
               { QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(window) });
    return tool.waitForFinished(ToolTimeoutMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// What one program used over one interval.
struct IdleCost
{
    double accountedSeconds = 0;
    double scheduledSeconds = 0;
    double elapsedSeconds = 0;
    qsizetype consoleLines = 0;

    double scheduledShare() const { return scheduledSeconds / elapsedSeconds * Percent; }
    double accountedShare() const { return accountedSeconds / elapsedSeconds * Percent; }
};

struct Measured
{
    IdleCost tamsivo;
    IdleCost floor;
    IdleCost stock;
};

// The three programs over the same interval; nothing when one went away.
std::optional<Measured> measureAll(XSession::Client &tamsivo, XSession::Client &floor, XSession::Client &stock,
                                   int seconds)
{
    XSession::Client *const clients[] = { &tamsivo, &floor, &stock };
    std::optional<CpuReading> before[std::size(clients)];
    std::optional<CpuReading> after[std::size(clients)];
    tamsivo.process().readAllStandardOutput();
    for (std::size_t i = 0; i < std::size(clients); ++i)
        before[i] = cpuOf(clients[i]->process().processId());
    const auto start = bench::SteadyClock::now();
    QTest::qWait(seconds * 1000);
    for (std::size_t i = 0; i < std::size(clients); ++i)
        after[i] = cpuOf(clients[i]->process().processId());
    const double elapsed = bench::microsecondsSince(start) / 1e6;
    IdleCost costs[std::size(clients)];
    for (std::size_t i = 0; i < std::size(clients); ++i) {
        if (!before[i] || !after[i] || clients[i]->process().state() != QProcess::Running)
            return std::nullopt;
        costs[i].accountedSeconds = after[i]->accountedSeconds - before[i]->accountedSeconds;
        costs[i].scheduledSeconds = threadSecondsBetween(*before[i], *after[i]);
        costs[i].elapsedSeconds = elapsed;
    }
    Measured measured { costs[0], costs[1], costs[2] };
    measured.tamsivo.consoleLines = tamsivo.process().readAllStandardOutput().count('\n');
    return measured;
}

void printDetails(const char *program, const char *state, const IdleCost &cost)
{
    std::printf("  %-8s %-9s threads' run time %.4f s = %.1f ms/min = %.4f %% of one core;"
                " utime+stime %.2f s = %.3f %%\n",
                program, state, cost.scheduledSeconds,
                cost.scheduledSeconds / cost.elapsedSeconds * SecondsPerMinute * 1e3, cost.scheduledShare(),
                cost.accountedSeconds, cost.accountedShare());
}

QString shareText(const IdleCost &cost)
{
    return QStringLiteral("%1 % of one core").arg(cost.scheduledShare(), 0, 'f', 4);
}

// The figures of one state, and tamsivo's ratio to the program it is held
// against there, with the aim.
void printRows(const QString &state, int seconds, const Measured &measured, IdleCost Measured::*anchorCost,
               const QString &anchorName, double aimRatio)
{
    const IdleCost &anchor = measured.*anchorCost;
    const double ratio = measured.tamsivo.scheduledShare() / anchor.scheduledShare();
    bench::printResult(QStringLiteral("idle CPU, %1 window, %2 s (all threads' run time)").arg(state).arg(seconds),
                       shareText(measured.tamsivo));
    bench::printResult(QStringLiteral("  floor window beside it, same interval"), shareText(measured.floor));
    bench::printResult(QStringLiteral("  stock-widget reference beside it, same interval"), shareText(measured.stock));
    bench::printResult(QStringLiteral("  tamsivo / %1").arg(anchorName), QStringLiteral("%1 x").arg(ratio, 0, 'f', 2),
                       QStringLiteral("<= %1 x").arg(aimRatio), ratio <= aimRatio);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : DefaultSeconds;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: idle_bench [seconds [program]]\n");
        return 2;
    }
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TAMSIVO_PROGRAM_PATH);

    XSession x;
    if (!x.isRunning()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(x.errorString()));
        return 1;
    }
    PrivateBus bus;
    FakeBamfProcess fake(bus);
    if (!bus.isRunning() || !fake.start() || !fake.loadScenario(bench::exampleDesktop())) {
        std::fprintf(stderr, "no private bus or fake daemon\n");
        return 1;
    }

    XSession::Client *floor = x.startClient(QStringLiteral(IDLE_FLOOR_PROGRAM_PATH), {},
                                            { QStringLiteral("--name"), QStringLiteral("^Tamsivo idle floor$") });
    QByteArray floorConsole;
    if (!floor || !bench::waitForOutput(floor->process(), OtherStartedLine, floorConsole, StartTimeoutMs)) {
        std::fprintf(stderr, "the floor window did not come up: %s\n", qPrintable(x.errorString()));
        return 1;
    }
    XSession::Client *stock =
            x.startClient(QStringLiteral(STOCK_WINDOW_PROGRAM_PATH), {},
                          { QStringLiteral("--name"), QStringLiteral("^Tamsivo stock reference$") }, bus.environment());
    QByteArray stockConsole;
    if (!stock || !bench::waitForOutput(stock->process(), OtherStartedLine, stockConsole, StartTimeoutMs)) {
        std::fprintf(stderr, "the stock-widget reference did not come up: %s\n", qPrintable(x.errorString()));
        return 1;
    }
    XSession::Client *tamsivo =
            x.startClient(program, {}, { QStringLiteral("--name"), QStringLiteral("^Tamsivo$") }, bus.environment());
    QByteArray console;
    if (!tamsivo || !bench::waitForOutput(tamsivo->process(), StartedLine, console, StartTimeoutMs)) {
        std::fprintf(stderr, "tamsivo did not come up: %s\n", qPrintable(x.errorString()));
        return 1;
    }
    const qint64 pid = tamsivo->process().processId();
    const long startedKiB = bench::statusKiB("VmRSS", QString::number(pid));

    for (int i = 1; i <= ChangesBeforeMeasuring; ++i) {
        fake.emitActiveWindowChanged(ExampleWindows[(i - 1) % ExampleWindowCount].path,
                                     ExampleWindows[i % ExampleWindowCount].path);
        QTest::qWait(ChangeGapMs);
    }
    QTest::qWait(SettleMs);

    const std::optional<Measured> shown = measureAll(*tamsivo, *floor, *stock, seconds);
    if (!shown) {
        std::fprintf(stderr, "a program went away while measured\n");
        return 1;
    }
    if (!minimize(x, tamsivo->window()) || !minimize(x, floor->window()) || !minimize(x, stock->window())) {
        std::fprintf(stderr, "could not minimize the windows\n");
        return 1;
    }
    QTest::qWait(MinimizeSettleMs);
    const std::optional<Measured> minimized = measureAll(*tamsivo, *floor, *stock, seconds);
    if (!minimized) {
        std::fprintf(stderr, "a program went away while measured\n");
        return 1;
    }

    std::printf("tamsivo, pid %lld, the floor window and the stock-widget reference, idle for %d s shown, then %d s "
                "minimized, after %d changes\n",
                static_cast<long long>(pid), seconds, seconds, ChangesBeforeMeasuring);
    printDetails("tamsivo", "shown", shown->tamsivo);
    printDetails("floor", "shown", shown->floor);
    printDetails("stock", "shown", shown->stock);
    printDetails("tamsivo", "minimized", minimized->tamsivo);
    printDetails("floor", "minimized", minimized->floor);
    printDetails("stock", "minimized", minimized->stock);
    std::printf("  tamsivo's console lines while idle: %lld shown, %lld minimized\n",
                static_cast<long long>(shown->tamsivo.consoleLines),
                static_cast<long long>(minimized->tamsivo.consoleLines));
    std::printf("  resident: %.1f MiB after start-up\n", static_cast<double>(startedKiB) / KiBPerMiB);

    printRows(QStringLiteral("shown"), seconds, *shown, &Measured::stock, QStringLiteral("stock-widget reference"),
              ShownAimRatio);
    printRows(QStringLiteral("minimized"), seconds, *minimized, &Measured::floor, QStringLiteral("floor"),
              MinimizedAimRatio);
    bench::printResult(QStringLiteral("resident memory of tamsivo after start-up (VmRSS)"),
                       QStringLiteral("%1 MiB").arg(static_cast<double>(startedKiB) / KiBPerMiB, 0, 'f', 1));
    return 0;
}
