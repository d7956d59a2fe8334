// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "local_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int MicrosPerSecond = 1000000;
constexpr qint64 SecondsPerDay = 86400;
constexpr qint64 SecondsPerHour = 3600;
constexpr qint64 SecondsPerMinute = 60;
constexpr int TmYearBase = 1900;
// Days kept by LocalTimestampWriter: more than ten years of sessions. A power
// of two, so that a day's slot is its low bits, negative days included.
constexpr qint64 CachedDays = 4096;
static_assert((CachedDays & (CachedDays - 1)) == 0);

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

// An instant rounded to the microsecond: whole seconds and the rest.
struct Instant
{
    std::time_t seconds = 0;
    int micros = 0;
};

Instant toInstant(double epochSeconds)
{
    // Split before scaling so the fraction keeps all the precision it has;
    // the difference of a double and its whole part is exact.
    auto seconds = static_cast<std::time_t>(epochSeconds);
    const double fraction = epochSeconds - static_cast<double>(seconds);
    auto micros = static_cast<int>(std::nearbyint(fraction * MicrosPerSecond));
    if (micros < 0) {
        micros += MicrosPerSecond;
        --seconds;
    }
    if (micros >= MicrosPerSecond) {
        micros -= MicrosPerSecond;
        ++seconds;
    }
    return { seconds, micros };
}

// The C library's breakdown; all zero fields where it has none (far out of range).
LocalDateTime libraryLocalTime(const Instant &instant)
{
    std::tm local {};
    localtime_r(&instant.seconds, &local);
    return { local.tm_year + TmYearBase, local.tm_mon + 1, local.tm_mday, local.tm_hour,
             local.tm_min,              local.tm_sec,     instant.micros };
}

qint64 floorDivide(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and
// back (H. Hinnant's days_from_civil and civil_from_days).
constexpr qint64 DaysPerEra = 146097;
constexpr qint64 YearsPerEra = 400;
constexpr qint64 EpochShift = 719468; // 0000-03-01 to 1970-01-01

qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const qint64 era = floorDivide(year, YearsPerEra);
    const qint64 yearOfEra = year - era * YearsPerEra;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * DaysPerEra + dayOfEra - EpochShift;
}

// The date of a day number; the time of day is left at midnight.
LocalDateTime civilFromDays(qint64 days)
{
    const qint64 shifted = days + EpochShift;
    const qint64 era = floorDivide(shifted, DaysPerEra);
    const qint64 dayOfEra = shifted - era * DaysPerEra;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153; // from March
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * YearsPerEra + (month <= 2 ? 1 : 0);
    LocalDateTime date;
    date.year = static_cast<int>(year);
    date.month = static_cast<int>(month);
    date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    return date;
}

// What the C library's local time of t is ahead of t, in seconds; false
// where it has no local time for t.
bool libraryOffset(std::time_t t, qint64 &offset)
{
    std::tm local {};
    if (!localtime_r(&t, &local))
        return false;
    const qint64 days = daysFromCivil(qint64(local.tm_year) + TmYearBase, local.tm_mon + 1, local.tm_mday);
    offset = days * SecondsPerDay + local.tm_hour * SecondsPerHour + local.tm_min * SecondsPerMinute
            + local.tm_sec - qint64(t);
    return true;
}

int writeDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return width;
}

// "YYYY-MM-DDT"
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

// "HH:MM:SS"; every field is within its range, a leap second's 60 included.
int writeClock(int hour, int minute, int second, char *buf)
{
    char *p = writePair(buf, hour);
    *p++ = ':';
    p = writePair(p, minute);
    *p++ = ':';
    p = writePair(p, second);
    return static_cast<int>(p - buf);
}

// ".ffffff", or nothing when the microsecond is zero.
int writeFraction(int microsecond, char *buf)
{
    constexpr int Hundred = 100;
    if (microsecond == 0)
        return 0;
    char *p = buf;
    *p++ = '.';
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

LocalDateTime toLocalDateTime(double epochSeconds)
{
    tzset();
    return libraryLocalTime(toInstant(epochSeconds));
}

} // namespace

double wallClockSeconds()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count();
}

int writeIsoTimestamp(double epochSeconds, char *buf)
{
    return writeIso(toLocalDateTime(epochSeconds), buf);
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

LocalTimestampWriter::LocalTimestampWriter()
    : _days(size_t(CachedDays))
{
    tzset();
    // Each slot starts with a day that belongs in the next one, so no lookup
    // finds what was never filled.
    for (qint64 slot = 0; slot < CachedDays; ++slot)
        _days[size_t(slot)] = { slot + 1, Unsteady };
}

int LocalTimestampWriter::writeIsoTimestamp(double epochSeconds, char *buf)
{
    const Instant instant = toInstant(epochSeconds);
    const qint64 dayNumber = floorDivide(qint64(instant.seconds), SecondsPerDay);
    const Day &cached = _days[size_t(dayNumber & (CachedDays - 1))];
    const Day &day = cached.day == dayNumber ? cached : _lookUp(dayNumber);
    if (day.offset == Unsteady)
        return writeIso(libraryLocalTime(instant), buf);

    // A session's end is the next one's start, and instants come in runs on
    // the same date: the text of the last second and of its date are kept.
    // Both are copied only well after they were written, and written with
    // the stores that make the output, so that no read waits on a store.
    const qint64 localSeconds = qint64(instant.seconds) + day.offset;
    if (localSeconds == _lastSecond) {
        std::memcpy(buf, _secondText.data(), SecondTextLength);
    } else {
        const qint64 localDay = floorDivide(localSeconds, SecondsPerDay);
        if (localDay != _dateDay) {
            _dateDay = localDay;
            writeDate(civilFromDays(localDay), _dateText.data());
        }
        const qint64 secondOfDay = localSeconds - localDay * SecondsPerDay;
        const int hour = static_cast<int>(secondOfDay / SecondsPerHour);
        const int minute = static_cast<int>(secondOfDay % SecondsPerHour / SecondsPerMinute);
        const int second = static_cast<int>(secondOfDay % SecondsPerMinute);
        for (char *text : { buf, _secondText.data() }) {
            std::memcpy(text, _dateText.data(), DateTextLength);
            writeClock(hour, minute, second, text + DateTextLength);
        }
        _lastSecond = localSeconds;
    }
    return SecondTextLength + writeFraction(instant.micros, buf + SecondTextLength);
}

const LocalTimestampWriter::Day &LocalTimestampWriter::_lookUp(qint64 day)
{
    const qint64 first = day * SecondsPerDay;
    const qint64 last = first + SecondsPerDay - 1;
    qint64 atFirst = 0;
    qint64 atLast = 0;
    // No two transitions of any zone lie within a day of each other, so
    // ends that agree mean the offset holds all day.
    const bool steady = libraryOffset(std::time_t(first), atFirst) && libraryOffset(std::time_t(last), atLast)
            && atFirst == atLast;
    Day &slot = _days[size_t(day & (CachedDays - 1))];
    slot = { day, steady ? atFirst : Unsteady };
    return slot;
}
