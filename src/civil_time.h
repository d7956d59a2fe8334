// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <ctime>

// The pieces local date-times are made of: instants broken down by the C
// library or by calendar arithmetic, and the fixed-width texts of their parts.
// Shared by the one-off conversions and the cached writer of many instants.
namespace civil {

inline constexpr qint64 SecondsPerDay = 86400;
inline constexpr qint64 SecondsPerHour = 3600;
inline constexpr qint64 SecondsPerMinute = 60;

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

// Rounds to the nearest microsecond, ties to even.
Instant toInstant(double epochSeconds);
// The C library's breakdown in the zone it last read; all zero fields where it
// has none (far out of range).
LocalDateTime libraryLocalTime(const Instant &instant);
// What the C library's local time of t is ahead of t, in seconds; false
// where it has no local time for t.
bool libraryOffset(std::time_t t, qint64 &offset);

// The quotient rounded towards minus infinity.
qint64 floorDivide(qint64 value, qint64 divisor);
// The date of a day number (days since 1970-01-01); the time of day is left at midnight.
LocalDateTime civilFromDays(qint64 days);

// Each writes into buf and returns the length written.
// "YYYY-MM-DDT"
int writeDate(const LocalDateTime &t, char *buf);
// "HH:MM:SS"; every field is within its range, a leap second's 60 included.
int writeClock(int hour, int minute, int second, char *buf);
// ".ffffff", or nothing when the microsecond is zero.
int writeFraction(int microsecond, char *buf);
// "YYYY-MM-DDTHH:MM:SS.ffffff", the fraction as writeFraction() writes it.
int writeIso(const LocalDateTime &t, char *buf);

} // namespace civil
