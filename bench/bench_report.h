// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// What the benchmarks share: order statistics, the process's own accounting
// and one summary line per figure that scripts/bench.sh gathers into a table.
namespace bench {

using SteadyClock = std::chrono::steady_clock;

double microsecondsSince(SteadyClock::time_point start);

struct Distribution
{
    double median = 0;
    double p99 = 0;
    double min = 0;
    double max = 0;
};

// Nearest-rank statistics; samples must not be empty.
Distribution distributionOf(std::vector<double> samples);

// One row of the summary table: the figure, its value, the limit it is held
// against and whether it keeps it (no verdict where there is no limit). Rows
// start with "RESULT" and are tab-separated, so a script can pick them out of
// the human-readable report around them.
void printResult(const QString &figure, const QString &value, const QString &aim = QString(),
                 std::optional<bool> met = std::nullopt);

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
long statusKiB(const char *field, const QString &pid = QStringLiteral("self"));

// Bytes handed out by malloc and not yet freed, arenas and mmap'd blocks alike.
size_t heapInUse();

// Standard output goes nowhere while this lives: the program writes a line
// per event, and a benchmark makes millions of events.
class SilencedStdout
{
public:
    SilencedStdout();
    ~SilencedStdout();
    SilencedStdout(const SilencedStdout &) = delete;
    SilencedStdout &operator=(const SilencedStdout &) = delete;

private:
    int _saved = -1;
};

} // namespace bench
