// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Wall-clock instants are seconds since the Unix epoch as doubles; these
// helpers turn them into local civil time (the process's time zone, TZ
// included) without a zone offset.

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

// The current wall-clock time, with the clock's full sub-second resolution.
double wallClockSeconds();

// Rounded to the nearest microsecond (ties to even), then broken down in the
// local time zone.
LocalDateTime toLocalDateTime(double epochSeconds);

// "YYYY-MM-DDTHH:MM:SS.ffffff"; the fraction is left out when it is zero.
QString isoTimestamp(double epochSeconds);
// The same text into buf, which must hold 26 bytes; returns its length.
int writeIsoTimestamp(double epochSeconds, char *buf);

// "HH:MM:SS" on the 24-hour clock.
QString clockTime(double epochSeconds);

// "YYYYMMDD_HHMMSS", for file names.
QString fileTimestamp(double epochSeconds);
