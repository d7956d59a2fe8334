// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "local_time.h"

#include <chrono>
#include <ctime>

civil::LocalDateTime localDateTime(double epochSeconds)
{
    tzset();
    return civil::libraryLocalTime(civil::toInstant(epochSeconds));
}

double wallClockSeconds()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

QString clockTime(double epochSeconds)
{
    const civil::LocalDateTime t = localDateTime(epochSeconds);
    return QString::asprintf("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

QString fileTimestamp(double epochSeconds)
{
    const civil::LocalDateTime t = localDateTime(epochSeconds);
    return QString::asprintf("%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}
