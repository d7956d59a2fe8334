// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "process_watch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>

#include <unistd.h>

namespace bench {

namespace {

// Reads another process's CPU time from Linux's /proc and waits for text on its standard output. A
// caller takes one reading before the work and one after, then has them subtracted thread by
// thread. Nothing is kept between calls: the readings and the output collected so far belong to
// the caller.
constexpr double NanosecondsPerSecond = 1e9;
// /proc/<pid>/stat: utime and stime, counted from 1, after the command field.
constexpr int UserTimeField = 14;
constexpr int SystemTimeField = 15;
constexpr int FirstFieldAfterCommand = 3;

} // namespace

std::optional<CpuReading> cpuOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The command may hold spaces; the fields after it are counted from its ")".
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const auto field = [&](int number) { return fields.value(number - FirstFieldAfterCommand).toDouble(); };
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));

    CpuReading reading;
    reading.accountedSeconds = (field(UserTimeField) + field(SystemTimeField)) / ticksPerSecond;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            reading.threadSeconds.insert(task,
                                         schedstat.readAll().split(' ').value(0).toDouble() / NanosecondsPerSecond);
    }
    return reading;
}

double threadSecondsBetween(const CpuReading &before, const CpuReading &after)
{
    double seconds = 0;
    // A thread missing from before counts from 0: {7: 1.0, 8: 2.0} then {7: 1.5, 9: 0.25} gives
    // 0.5 + 0.25 = 0.75.
    for (auto it = after.threadSeconds.cbegin(); it != after.threadSeconds.cend(); ++it)
        seconds += it.value() - before.threadSeconds.value(it.key(), 0);
    return seconds;
}

QHash<QString, long> contextSwitchesOf(qint64 pid)
{
    QHash<QString, long> switches;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long count = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
        switches[name] += count;
    }
    return switches;
}

bool waitForOutput(QProcess &process, const QByteArray &wanted, QByteArray &seen, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // What the event loop has already read waits in the process's buffer.
    seen += process.readAllStandardOutput();
    while (!seen.contains(wanted)) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(int(deadline.remainingTime()));
        seen += process.readAllStandardOutput();
    }
    return true;
}

} // namespace bench
