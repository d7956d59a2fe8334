// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "civil_time.h"

#include <QString>
#include <QtGlobal>

// Wall-clock instants are seconds since the Unix epoch as doubles; these
// helpers turn them into local civil time (the process's time zone, TZ
// included) without a zone offset. The formatters round an instant to the
// nearest microsecond (ties to even) before they break it down. Each call
// reads the zone again, so a changed TZ or system zone is followed.

// The current wall-clock time, with the clock's full sub-second resolution.
double wallClockSeconds();

// The local date and time of day of an instant.
civil::LocalDateTime localDateTime(double epochSeconds);

// "HH:MM:SS" on the 24-hour clock.
QString clockTime(double epochSeconds);

// "YYYYMMDD_HHMMSS", for file names.
QString fileTimestamp(double epochSeconds);
