// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// A span of seconds as whole hours, minutes and seconds, the way the table
// and the current-session line both show it.
struct DurationParts
{
    qint64 hours = 0;
    int minutes = 0;
    int seconds = 0;
};

// Each part is floored, and minutes and seconds come from a floored modulo,
// so they stay within [0, 60) even for a negative span (-1 s is -1 h 59 m 59 s).
// The span must be finite.
DurationParts splitDuration(double seconds);
