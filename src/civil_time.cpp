// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "civil_time.h"

#include <array>
#include <cmath>

namespace civil {

namespace {

// Turns instants into local calendar fields and writes those as fixed-width ISO text. The date
// arithmetic counts years from March, so the leap day falls at a year's end, and works in 400-year
// eras, each with the same number of days. The writers build on each other: each fills the
// caller's buffer, adds no terminating zero and returns its length, by which writeIso() places the
// next part.
constexpr int MicrosPerSecond = 1000000;
constexpr int TmYearBase = 1900;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and
// back (H. Hinnant's days_from_civil and civil_from_days).
constexpr qint64 DaysPerEra = 146097;
constexpr qint64 YearsPerEra = 400;
constexpr qint64 EpochShift = 719468; // 0000-03-01 to 1970-01-01

qint64 daysFromCivil(qint64 year, int month, int day)
{
    // January and February belong to the previous March-based year: 1970-01-01 becomes year 1969,
    // era 4, year of era 369, day of year 306, which adds up to 719468 and so gives day 0.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = floorDivide(year, YearsPerEra);
    const qint64 yearOfEra = year - era * YearsPerEra;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * DaysPerEra + dayOfEra - EpochShift;
}

int writeDigits(char *out, int value, int width)
{
    // Filled from the right, so a short value gets leading zeros: 7 in width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return width;
}

// "00" to "99", so that two digits take one copy: every timestamp of an
// export writes five such pairs.
constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> pairs {};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// value within [0, 100).
char *writePair(char *out, int value)
{
    const char *pair = DigitPairs.data() + 2 * value;
    out[0] = pair[0];
    out[1] = pair[1];
    return out + 2;
}

} // namespace

Instant toInstant(double epochSeconds)
{
    // Split before scaling so the fraction keeps all the precision it has;
    // the difference of a double and its whole part is exact.
    auto seconds = static_cast<std::time_t>(epochSeconds);
    const double fraction = epochSeconds - static_cast<double>(seconds);
    auto micros = static_cast<int>(std::nearbyint(fraction * MicrosPerSecond));
    // The cast truncates towards zero, so instants before 1970 leave a negative fraction: -0.25
    // gives 0 s and -250000, made -1 s and 750000 here.
    if (micros < 0) {
        micros += MicrosPerSecond;
        --seconds;
    }
    // Rounding can reach a full second: a fraction of 0.9999999 becomes 1000000 and is carried.
    if (micros >= MicrosPerSecond) {
        micros -= MicrosPerSecond;
        ++seconds;
    }
    return { seconds, micros };
}

LocalDateTime libraryLocalTime(const Instant &instant)
{
    std::tm local {};
    localtime_r(&instant.seconds, &local);
    return { local.tm_year + TmYearBase,
             local.tm_mon + 1,
             local.tm_mday,
             local.tm_hour,
             local.tm_min,
             local.tm_sec,
             instant.micros };
}

qint64 floorDivide(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    // Division truncates towards zero: -1 / 400 gives 0, whose product exceeds -1, so the result
    // is -1. This holds for positive divisors only.
    return quotient * divisor > value ? quotient - 1 : quotient;
}

LocalDateTime civilFromDays(qint64 days)
{
    const qint64 shifted = days + EpochShift;
    const qint64 era = floorDivide(shifted, DaysPerEra);
    const qint64 dayOfEra = shifted - era * DaysPerEra;
    // The corrections take out the leap days before dividing. On an era's last day, 146096, plain
    // division by 365 would give year 400; corrected, 145999 / 365 gives 399.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153; // from March
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * YearsPerEra + (month <= 2 ? 1 : 0);
    LocalDateTime date;
    date.year = static_cast<int>(year);
    date.month = static_cast<int>(month);
    // Day of year 306 has month index 10, January, which starts at day 306, so this gives 1.
    date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    return date;
}

bool libraryOffset(std::time_t t, qint64 &offset)
{
    std::tm local {};
    if (!localtime_r(&t, &local))
        return false;
    const qint64 days = daysFromCivil(qint64(local.tm_year) + TmYearBase, local.tm_mon + 1, local.tm_mday);
    offset = days * SecondsPerDay + local.tm_hour * SecondsPerHour + local.tm_min * SecondsPerMinute + local.tm_sec
            - qint64(t);
    return true;
}

int writeDate(const LocalDateTime &t, char *buf)
{
    char *p = buf;
    p += writeDigits(p, t.year, 4);
    *p++ = '-';
    p += writeDigits(p, t.month, 2);
    *p++ = '-';
    p += writeDigits(p, t.day, 2);
    *p++ = 'T';
    return static_cast<int>(p - buf);
}

int writeClock(int hour, int minute, int second, char *buf)
{
    char *p = writePair(buf, hour);
    *p++ = ':';
    p = writePair(p, minute);
    *p++ = ':';
    p = writePair(p, second);
    return static_cast<int>(p - buf);
}

int writeFraction(int microsecond, char *buf)
{
    constexpr int Hundred = 100;
    if (microsecond == 0)
        return 0;
    char *p = buf;
    *p++ = '.';
    // Three pairs make the six digits: 123456 splits into 12, 34 and 56. A value of 1000000 or
    // more would index past the pair table.
    p = writePair(p, microsecond / (Hundred * Hundred));
    p = writePair(p, microsecond / Hundred % Hundred);
    p = writePair(p, microsecond % Hundred);
    return static_cast<int>(p - buf);
}

int writeIso(const LocalDateTime &t, char *buf)
{
    char *p = buf + writeDate(t, buf);
    p += writeClock(t.hour, t.minute, t.second, p);
    p += writeFraction(t.microsecond, p);
    return static_cast<int>(p - buf);
}

} // namespace civil
