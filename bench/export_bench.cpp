// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How fast, and at what memory cost, a large ledger is exported, beside the
// time the same bytes take with one plain write, and with a plain write and
// the fsync the export's commit also makes. The exports and the plain
// writes take turns, so that other work on the machine weighs on both alike.
// Local times are those of the zone TZ names (the machine's without it).
//
//   export_bench [sessions]     (default 1,000,000 sessions over 50 keys)

#include "bench_report.h"
#include "ledger_fill.h"
#include "scripted_tracker.h"
#include "tracker.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long DefaultSessions = 1000000;
constexpr int Keys = 50;
constexpr int Repetitions = 7;
// An export may take at most this many times a plain write + fsync of its bytes.
constexpr double ExportAimRatio = 2.5;
constexpr double BytesPerMB = 1e6;
constexpr double KiBPerMiB = 1024;

constexpr double MicrosPerSecond = 1e6;
constexpr mode_t PlainFileMode = 0644;

// Lets VmHWM measure from here on rather than from the start of the process.
bool resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

void fill(ScriptedTracker &scripted, ManualClocks &clocks, long sessions)
{
    const bench::SilencedStdout silenced;
    bench::switchThrough(scripted, clocks, bench::exampleApps(Keys), sessions);
    scripted.show(std::nullopt);
}

// One write(2) call for the whole buffer into a new file (repeated only if the kernel takes
// less); with sync, followed by the fsync that the export's commit also makes
// before it renames the file into place.
double plainWriteSeconds(const QString &path, const QByteArray &bytes, bool sync)
{
    // A new file, as the export writes.
    QFile::remove(path);
    const auto start = bench::SteadyClock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, PlainFileMode);
    if (fd < 0)
        return -1;
    const char *data = bytes.constData();
    auto remaining = static_cast<size_t>(bytes.size());
    while (remaining > 0) {
        const ssize_t written = ::write(fd, data, remaining);
        if (written <= 0)
            break;
        data += written;
        remaining -= static_cast<size_t>(written);
    }
    if (sync)
        ::fsync(fd);
    ::close(fd);
    const double seconds = bench::microsecondsSince(start) / MicrosPerSecond;
    return remaining == 0 ? seconds : -1;
}

// User and system CPU time of the process so far, in seconds.
struct CpuTimes
{
    double user = 0;
    double system = 0;
};

CpuTimes cpuTimes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / MicrosPerSecond;
    };
    return { seconds(usage.ru_utime), seconds(usage.ru_stime) };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const long sessions = argc > 1 ? std::atol(argv[1]) : DefaultSessions;

    ManualClocks clocks;
    ScriptedTracker scripted(clocks);
    AppUsageTracker &tracker = scripted.tracker;
    fill(scripted, clocks, sessions);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 1;
    }
    const QString exportPath = dir.filePath(QStringLiteral("export.json"));

    const bool peakReset = resetPeakResidentSize();
    const long filledKiB = bench::statusKiB("VmRSS");

    const QString plainPath = dir.filePath(QStringLiteral("plain.json"));
    std::vector<double> exportTimes;
    std::vector<double> plainTimes;
    std::vector<double> plainSyncTimes;
    CpuTimes exportCpu;
    long peakKiB = 0;
    QByteArray bytes;
    for (int i = 0; i < Repetitions; ++i) {
        // Each export makes a new file, as one named after the second it is
        // made in does: freeing the last one's pages is no part of it.
        QFile::remove(exportPath);
        const CpuTimes cpuBefore = cpuTimes();
        const auto start = bench::SteadyClock::now();
        ExportResult result;
        {
            const bench::SilencedStdout silenced; // the success line, once per run
            result = tracker.export_data(exportPath);
        }
        exportTimes.push_back(bench::microsecondsSince(start) / MicrosPerSecond);
        const CpuTimes cpuAfter = cpuTimes();
        exportCpu.user += cpuAfter.user - cpuBefore.user;
        exportCpu.system += cpuAfter.system - cpuBefore.system;
        if (!result.ok()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(result.error));
            return 1;
        }
        if (i == 0) {
            peakKiB = bench::statusKiB("VmHWM");
            QFile exported(exportPath);
            if (!exported.open(QIODevice::ReadOnly))
                return 1;
            bytes = exported.readAll();
        }
        plainTimes.push_back(plainWriteSeconds(plainPath, bytes, false));
        plainSyncTimes.push_back(plainWriteSeconds(plainPath, bytes, true));
    }

    const double exportSeconds = median(exportTimes);
    const double plainSeconds = median(plainTimes);
    const double plainSyncSeconds = median(plainSyncTimes);
    const double megabytes = static_cast<double>(bytes.size()) / BytesPerMB;

    const QByteArray zone = qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ") : QByteArray("the machine's");
    std::printf("sessions                 %ld over %d keys, local times of %s\n", sessions, Keys, zone.constData());
    std::printf("document                 %lld bytes (%.1f MB)\n", static_cast<long long>(bytes.size()), megabytes);
    std::printf("export                   %.3f s  %.0f MB/s  (median of %d)\n", exportSeconds,
                megabytes / exportSeconds, Repetitions);
    std::printf("  of which CPU           %.3f s user, %.3f s system  (mean)\n", exportCpu.user / Repetitions,
                exportCpu.system / Repetitions);
    std::printf("plain write              %.3f s  %.0f MB/s  -> export/plain %.2f x\n", plainSeconds,
                megabytes / plainSeconds, exportSeconds / plainSeconds);
    std::printf("plain write + fsync      %.3f s  %.0f MB/s  -> export/plain %.2f x\n", plainSyncSeconds,
                megabytes / plainSyncSeconds, exportSeconds / plainSyncSeconds);
    std::printf("resident after filling   %.1f MiB\n", static_cast<double>(filledKiB) / KiBPerMiB);
    std::printf("peak during export       %.1f MiB  (+%.1f MiB)%s\n", static_cast<double>(peakKiB) / KiBPerMiB,
                static_cast<double>(peakKiB - filledKiB) / KiBPerMiB,
                peakReset ? "" : "  [peak not reset: includes filling]");

    const double syncRatio = exportSeconds / plainSyncSeconds;
    bench::printResult(QStringLiteral("export, %1 sessions over %2 keys, TZ %3")
                               .arg(sessions)
                               .arg(Keys)
                               .arg(QString::fromLocal8Bit(zone)),
                       QStringLiteral("%1 s %2 MB/s")
                               .arg(exportSeconds, 0, 'f', 3)
                               .arg(megabytes / exportSeconds, 0, 'f', 0));
    bench::printResult(QStringLiteral("  beside a plain write + fsync of the same bytes (%1 s)")
                               .arg(plainSyncSeconds, 0, 'f', 3),
                       QStringLiteral("export/plain %1 x").arg(syncRatio, 0, 'f', 2),
                       QStringLiteral("<= %1 x").arg(ExportAimRatio), syncRatio <= ExportAimRatio);
    bench::printResult(QStringLiteral("  peak resident during export"),
                       QStringLiteral("%1 MiB (+%2 MiB)")
                               .arg(double(peakKiB) / KiBPerMiB, 0, 'f', 1)
                               .arg(double(peakKiB - filledKiB) / KiBPerMiB, 0, 'f', 1));
    return 0;
}
