// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "session_text.h"

#include "duration.h"

namespace {

// Words the session line from fixed pieces around a duration and a start time. The size sample
// goes through the same function as the real line, so a change of wording also changes the room
// asked for.
const QString StopwatchSymbol = QStringLiteral("\u23F1\uFE0F ");
const QString ClockSymbol = QStringLiteral("\U0001F550 ");

const QString SizeSampleDuration = QStringLiteral("99小时 59分钟 59秒");
const QString SizeSampleStart = QStringLiteral("00:00:00");

} // namespace

QString sessionDurationText(double seconds)
{
    const DurationParts parts = splitDuration(seconds);
    // 3605 seconds show all three units, zero minutes included; 65 show two.
    if (parts.hours > 0)
        return QStringLiteral("%1小时 %2分钟 %3秒").arg(parts.hours).arg(parts.minutes).arg(parts.seconds);
    if (parts.minutes > 0)
        return QStringLiteral("%1分钟 %2秒").arg(parts.minutes).arg(parts.seconds);
    return QStringLiteral("%1秒").arg(parts.seconds);
}

QStringList sessionLineSegments(const QString &duration_str, const QString &start_time)
{
    // The count and order stay fixed, since SegmentedLabel compares pieces by position.
    return { StopwatchSymbol + QStringLiteral("当前会话: "), duration_str,
             QStringLiteral(" | ") + ClockSymbol + QStringLiteral("开始于: "), start_time };
}

QString sessionLineSizeSample()
{
    return sessionLineSegments(SizeSampleDuration, SizeSampleStart).join(QString());
}
