// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What start-up costs: the built program started on an X display of its own
// (Xvfb and openbox), tracking against the fake BAMF daemon on a private bus,
// beside the stock-widget reference (stock_window, the same window of stock
// widgets without an icon) started on the same display. Each is started,
// waited for until its window is mapped and it has said it is up, given a
// moment for its first drawing, measured and ended, the two taking turns. The
// figure is the scheduler's run time of all the process's threads by then
// (/proc/<pid>/task/*/schedstat): what start-up cost the machine, whatever
// the services' answers kept it waiting. The time until the line that says it
// is up is printed beside it.
//
//   startup_bench [rounds [program]]
//   rounds: the starts of each, 10 when not given, after one of each unmeasured;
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

namespace {

constexpr int DefaultRounds = 10;
// The first drawing and what start-up left queued are done by then.
constexpr int SettleMs = 500;
constexpr int StartTimeoutMs = 20000;
// Start-up may cost 1.05 x the stock-widget reference.
constexpr double AimRatio = 1.05;
constexpr double MillisecondsPerSecond = 1e3;

using bench::CpuReading;
using bench::Distribution;

// One program as this benchmark starts it.
struct Starter
{
    const char *name;
    QString program;
    QString windowName;
    QByteArray upLine;
    QProcessEnvironment environment;
};

struct Start
{
    double cpuMs = 0;
    double upMs = 0;
};

std::optional<Start> startOnce(XSession &x, const Starter &starter)
{
    const auto begun = bench::SteadyClock::now();
    XSession::Client *client =
            x.startClient(starter.program, {}, { QStringLiteral("--name"), starter.windowName }, starter.environment);
    QByteArray console;
    if (!client || !bench::waitForOutput(client->process(), starter.upLine, console, StartTimeoutMs)) {
        std::fprintf(stderr, "%s did not come up: %s\n", starter.name, qPrintable(x.errorString()));
        return std::nullopt;
    }
    Start start;
    start.upMs = bench::microsecondsSince(begun) / MillisecondsPerSecond;
    QTest::qWait(SettleMs);
    const std::optional<CpuReading> reading = bench::cpuOf(client->process().processId());
    x.stopClient(client);
    if (!reading)
        return std::nullopt;
    start.cpuMs = bench::threadSecondsBetween(CpuReading {}, *reading) * MillisecondsPerSecond;
    return start;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : DefaultRounds;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: startup_bench [rounds [program]]\n");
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

    const Starter tamsivo { "tamsivo", program, QStringLiteral("^Tamsivo$"), QByteArrayLiteral("Tamsivo已启动..."),
                            bus.environment() };
    const Starter stock { "the stock-widget reference", QStringLiteral(STOCK_WINDOW_PROGRAM_PATH),
                          QStringLiteral("^Tamsivo stock reference$"), QByteArrayLiteral("started"),
                          bus.environment() };
    // The first start of each fills the caches (fonts, the program's pages) that later starts find.
    if (!startOnce(x, tamsivo) || !startOnce(x, stock))
        return 1;

    std::vector<double> tamsivoCpu;
    std::vector<double> tamsivoUp;
    std::vector<double> stockCpu;
    std::vector<double> stockUp;
    std::printf("start-up of tamsivo (%s) beside the stock-widget reference, %d starts of each\n", qPrintable(program),
                rounds);
    for (int round = 0; round < rounds; ++round) {
        // Turn about, so that neither always comes after the other.
        const bool tamsivoFirst = round % 2 == 0;
        std::optional<Start> first = startOnce(x, tamsivoFirst ? tamsivo : stock);
        std::optional<Start> second = first ? startOnce(x, tamsivoFirst ? stock : tamsivo) : std::nullopt;
        if (!second)
            return 1;
        const Start &ofTamsivo = tamsivoFirst ? *first : *second;
        const Start &ofStock = tamsivoFirst ? *second : *first;
        tamsivoCpu.push_back(ofTamsivo.cpuMs);
        tamsivoUp.push_back(ofTamsivo.upMs);
        stockCpu.push_back(ofStock.cpuMs);
        stockUp.push_back(ofStock.upMs);
        std::printf("  round %2d: CPU tamsivo %6.1f ms, reference %6.1f ms, %.2f x; up after %6.1f ms and %6.1f ms\n",
                    round + 1, ofTamsivo.cpuMs, ofStock.cpuMs, ofTamsivo.cpuMs / ofStock.cpuMs, ofTamsivo.upMs,
                    ofStock.upMs);
    }

    const Distribution cpu = bench::distributionOf(tamsivoCpu);
    const Distribution anchor = bench::distributionOf(stockCpu);
    const Distribution up = bench::distributionOf(tamsivoUp);
    const Distribution anchorUp = bench::distributionOf(stockUp);
    const double ratio = cpu.median / anchor.median;
    bench::printResult(QStringLiteral("start-up CPU to the window and tracking, %1 ms after (all threads)")
                               .arg(SettleMs),
                       QStringLiteral("median %1 ms").arg(cpu.median, 0, 'f', 1));
    bench::printResult(QStringLiteral("  stock-widget reference, same display, in turns"),
                       QStringLiteral("median %1 ms").arg(anchor.median, 0, 'f', 1));
    bench::printResult(QStringLiteral("  tamsivo / stock-widget reference"),
                       QStringLiteral("%1 x").arg(ratio, 0, 'f', 2), QStringLiteral("<= %1 x").arg(AimRatio),
                       ratio <= AimRatio);
    bench::printResult(QStringLiteral("  time to the line that says it is up (reference %1 ms)")
                               .arg(anchorUp.median, 0, 'f', 0),
                       QStringLiteral("median %1 ms").arg(up.median, 0, 'f', 0));
    return 0;
}
