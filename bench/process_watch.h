// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

class QProcess;

// Another process as a benchmark watches it: what it ran, in its own
// accounting, and the lines it writes.
namespace bench {

struct CpuReading
{
    double accountedSeconds = 0; // utime + stime
    QHash<QString, double> threadSeconds; // run time of each thread, by id
};

// The scheduler's run time of every thread (/proc/<pid>/task/*/schedstat,
// nanoseconds) beside user and system time (/proc/<pid>/stat, clock ticks).
std::optional<CpuReading> cpuOf(qint64 pid);

// The run time of the threads between two readings. A thread that ended
// in between takes its whole run time out of the sum; what it ran in the
// interval is lost, and with Qt's idle pool threads that is nothing.
double threadSecondsBetween(const CpuReading &before, const CpuReading &after);

// The context switches, voluntary and not, of the process's threads now,
// summed by thread name ("QXcbEventQueue", "console", ...).
QHash<QString, long> contextSwitchesOf(qint64 pid);

// Reads the process's standard output into seen until it holds wanted; false
// when the process ended or timeoutMs passed first.
bool waitForOutput(QProcess &process, const QByteArray &wanted, QByteArray &seen, int timeoutMs);

} // namespace bench
