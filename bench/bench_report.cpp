// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench_report.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr double P99 = 0.99;

} // namespace

double microsecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

Distribution distributionOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // Nearest rank: the smallest sample with at least the given fraction of all samples at or
    // below it. With 10 samples the median is index ceil(5) - 1 = 4 and the 99th percentile index
    // ceil(9.9) - 1 = 9.
    const auto rank = [&](double fraction) {
        const auto index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples.size()))) - 1;
        return samples[std::min(index, samples.size() - 1)];
    };
    return { rank(0.5), rank(P99), samples.front(), samples.back() };
}

void printResult(const QString &figure, const QString &value, const QString &aim, std::optional<bool> met)
{
    const char *verdict = !met ? "-" : *met ? "met" : "NOT met";
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value),
                aim.isEmpty() ? "-" : qPrintable(aim), verdict);
    std::fflush(stdout);
}

long statusKiB(const char *field, const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The colon ends the name, so a field cannot match a longer one that begins with it.
    const QByteArray prefix = QByteArray(field) + ':';
    // A blank line still holds its newline, so an empty result means the end of the file or a read
    // error.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        // The value is padded and followed by its unit: "VmRSS:   1234 kB" is trimmed to "1234 kB"
        // and yields 1234.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks come from mmap and are counted apart from the arenas.
    return info.uordblks + info.hblkhd;
}

SilencedStdout::SilencedStdout() : _saved(::dup(STDOUT_FILENO))
{
    // Text buffered so far belongs to the real output; unflushed, it would end up in /dev/null.
    std::fflush(stdout);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
}

SilencedStdout::~SilencedStdout()
{
    // Flushed before the descriptor is restored, or lines buffered while silenced would still
    // appear.
    std::fflush(stdout);
    ::dup2(_saved, STDOUT_FILENO);
    ::close(_saved);
}

} // namespace bench
