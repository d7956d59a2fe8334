// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the running program costs while nothing happens: the real tamsivo,
// its window shown on an X display of its own (Xvfb and openbox), tracking
// against the fake BAMF daemon on a private bus, and no window change for the
// whole measured interval. The figure is the program's own accounting: user
// and system time from /proc/<pid>/stat, cross-checked with the scheduler's
// run time of all its threads from /proc/<pid>/task/*/schedstat.
//
//   idle_bench [seconds]     (default 60)

#include "bench_report.h"
#include "example_desktop.h"
#include "fake_bamf_process.h"
#include "private_bus.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int DefaultSeconds = 60;
// Changes made before the measurement, so that the table has rows to show.
constexpr int ChangesBeforeMeasuring = 12;
// Lets start-up and the last change's work end before the clock starts.
constexpr int SettleMs = 5000;
constexpr int StartTimeoutMs = 20000;
constexpr int ChangeGapMs = 50;
// The share of one core the program may use while idle.
constexpr double IdleAimPercent = 0.1;
constexpr double NanosecondsPerSecond = 1e9;
constexpr double KiBPerMiB = 1024;
constexpr double SecondsPerMinute = 60;
constexpr double Percent = 100;
// /proc/<pid>/stat: utime and stime, counted from 1, after the command field.
constexpr int UserTimeField = 14;
constexpr int SystemTimeField = 15;

using bench::ExampleWindowCount;
using bench::ExampleWindows;
const QByteArray StartedLine = QByteArrayLiteral("Tamsivo已启动...");

struct CpuReading
{
    double accountedSeconds = 0; // utime + stime
    double scheduledSeconds = 0; // run time of every thread
};

std::optional<CpuReading> cpuOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The command may hold spaces; the fields after it are counted from its ")".
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int FirstFieldAfterCommand = 3;
    const auto field = [&](int number) { return fields.value(number - FirstFieldAfterCommand).toDouble(); };
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));

    CpuReading reading;
    reading.accountedSeconds = (field(UserTimeField) + field(SystemTimeField)) / ticksPerSecond;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            reading.scheduledSeconds += schedstat.readAll().split(' ').value(0).toDouble() / NanosecondsPerSecond;
    }
    return reading;
}

bool waitForLine(QProcess &process, const QByteArray &wanted, QByteArray &seen)
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!seen.contains(wanted)) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(int(deadline.remainingTime()));
        seen += process.readAllStandardOutput();
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : DefaultSeconds;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: idle_bench [seconds]\n");
        return 2;
    }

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

    XSession::Client *tamsivo = x.startClient(QStringLiteral(TAMSIVO_PROGRAM_PATH), {},
                                              { QStringLiteral("--name"), QStringLiteral("^Tamsivo$") },
                                              bus.environment());
    QByteArray console;
    if (!tamsivo || !waitForLine(tamsivo->process(), StartedLine, console)) {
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
    tamsivo->process().readAllStandardOutput();

    const long beforeKiB = bench::statusKiB("VmRSS", QString::number(pid));
    const std::optional<CpuReading> before = cpuOf(pid);
    const auto start = bench::SteadyClock::now();
    QTest::qWait(seconds * 1000);
    const std::optional<CpuReading> after = cpuOf(pid);
    const double elapsed = bench::microsecondsSince(start) / 1e6;
    const QByteArray idleConsole = tamsivo->process().readAllStandardOutput();
    const long idleKiB = bench::statusKiB("VmRSS", QString::number(pid));
    if (!before || !after || tamsivo->process().state() != QProcess::Running) {
        std::fprintf(stderr, "tamsivo went away while measured\n");
        return 1;
    }

    const double accounted = after->accountedSeconds - before->accountedSeconds;
    const double scheduled = after->scheduledSeconds - before->scheduledSeconds;
    const double accountedShare = accounted / elapsed * Percent;
    const double scheduledShare = scheduled / elapsed * Percent;
    std::printf("tamsivo, pid %lld, idle for %.1f s after %d changes\n", static_cast<long long>(pid), elapsed,
                ChangesBeforeMeasuring);
    std::printf("  utime+stime       %.3f s  = %.1f ms per minute = %.3f %% of one core\n", accounted,
                accounted / elapsed * SecondsPerMinute * 1e3, accountedShare);
    std::printf("  threads' run time %.4f s = %.1f ms per minute = %.3f %% of one core\n", scheduled,
                scheduled / elapsed * SecondsPerMinute * 1e3, scheduledShare);
    std::printf("  console lines while idle: %lld\n", static_cast<long long>(idleConsole.count('\n')));
    std::printf("  resident: %.1f MiB after start-up, %.1f MiB when the interval began, %.1f MiB at its end\n",
                static_cast<double>(startedKiB) / KiBPerMiB, static_cast<double>(beforeKiB) / KiBPerMiB,
                static_cast<double>(idleKiB) / KiBPerMiB);

    bench::printResult(QStringLiteral("idle CPU, shown window, %1 s (utime+stime)").arg(seconds),
                       QStringLiteral("%1 ms/min = %2 % of one core")
                               .arg(accounted / elapsed * SecondsPerMinute * 1e3, 0, 'f', 1)
                               .arg(accountedShare, 0, 'f', 3),
                       QStringLiteral("< %1 %").arg(IdleAimPercent), accountedShare < IdleAimPercent);
    bench::printResult(QStringLiteral("  same interval, all threads' run time (schedstat)"),
                       QStringLiteral("%1 % of one core").arg(scheduledShare, 0, 'f', 3),
                       QStringLiteral("< %1 %").arg(IdleAimPercent), scheduledShare < IdleAimPercent);
    bench::printResult(QStringLiteral("resident memory of tamsivo after start-up (VmRSS)"),
                       QStringLiteral("%1 MiB").arg(static_cast<double>(startedKiB) / KiBPerMiB, 0, 'f', 1));
    return 0;
}
