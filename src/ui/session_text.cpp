// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "session_text.h"

#include "duration.h"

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
