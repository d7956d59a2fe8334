// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "local_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int MicrosPerSecond = 1000000;

struct LocalDateTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

int writeDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return width;
}

LocalDateTime toLocalDateTime(double epochSeconds)
{
    // Split before scaling so the fraction keeps all the precision it has.
    double whole = 0;
    const double fraction = std::modf(epochSeconds, &whole);
    auto seconds = static_cast<std::time_t>(whole);
    auto micros = static_cast<long>(std::nearbyint(fraction * MicrosPerSecond));
    if (micros < 0) {
        micros += MicrosPerSecond;
        --seconds;
    }
    if (micros >= MicrosPerSecond) {
        micros -= MicrosPerSecond;
        ++seconds;
    }

    std::tm local {};
    localtime_r(&seconds, &local);
    return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour,        local.tm_min,     local.tm_sec, static_cast<int>(micros) };
}

} // namespace

double wallClockSeconds()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

int writeIsoTimestamp(double epochSeconds, char *buf)
{
    const LocalDateTime t = toLocalDateTime(epochSeconds);
    char *p = buf;
    p += writeDigits(p, t.year, 4);
    *p++ = '-';
    p += writeDigits(p, t.month, 2);
    *p++ = '-';
    p += writeDigits(p, t.day, 2);
    *p++ = 'T';
    p += writeDigits(p, t.hour, 2);
    *p++ = ':';
    p += writeDigits(p, t.minute, 2);
    *p++ = ':';
    p += writeDigits(p, t.second, 2);
    if (t.microsecond != 0) {
        *p++ = '.';
        p += writeDigits(p, t.microsecond, 6);
    }
    return static_cast<int>(p - buf);
}

QString clockTime(double epochSeconds)
{
    const LocalDateTime t = toLocalDateTime(epochSeconds);
    return QString::asprintf("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

QString fileTimestamp(double epochSeconds)
{
    const LocalDateTime t = toLocalDateTime(epochSeconds);
    return QString::asprintf("%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                             t.second);
}
