// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_summary.h"

#include "duration.h"
#include "local_time.h"

// Under a minute the seconds are all there is to say; above it they are noise.
QString recordedDurationText(double seconds)
{
    const DurationParts parts = splitDuration(seconds);
    if (parts.hours > 0)
        return QStringLiteral("%1小时 %2分钟").arg(parts.hours).arg(parts.minutes);
    if (parts.minutes > 0)
        return QStringLiteral("%1分钟").arg(parts.minutes);
    return QStringLiteral("%1秒").arg(parts.seconds);
}

QString recordStartText(double recordStart, double now)
{
    const civil::LocalDateTime start = localDateTime(recordStart);
    const civil::LocalDateTime today = localDateTime(now);
    const QString clock = QString::asprintf("%02d:%02d", start.hour, start.minute);
    if (start.year == today.year && start.month == today.month && start.day == today.day)
        return clock;
    return QStringLiteral("%1月%2日 %3").arg(start.month).arg(start.day).arg(clock);
}

QString usageSummaryText(const QList<UsageStat> &rows, double recordStart, double now)
{
    double recorded = 0;
    for (const UsageStat &row : rows)
        recorded += row.total_time;
    return QStringLiteral("共记录 %1 · %2 个应用 · 自 %3 起")
            .arg(recordedDurationText(recorded))
            .arg(rows.size())
            .arg(recordStartText(recordStart, now));
}
