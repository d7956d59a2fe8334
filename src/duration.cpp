// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "duration.h"

#include <cmath>

namespace {

constexpr double SecondsPerHour = 3600;
constexpr double SecondsPerMinute = 60;

// The remainder of value / divisor with the sign of divisor, within [0, divisor).
double flooredModulo(double value, double divisor)
{
    double remainder = std::fmod(value, divisor);
    if (remainder < 0) {
        remainder += divisor;
        // A tiny negative remainder rounds up to divisor itself; the true
        // remainder lies just below it.
        if (remainder >= divisor)
            remainder = std::nextafter(divisor, 0.0);
    }
    return remainder;
}

} // namespace

DurationParts splitDuration(double seconds)
{
    return { static_cast<qint64>(std::floor(seconds / SecondsPerHour)),
             static_cast<int>(std::floor(flooredModulo(seconds, SecondsPerHour) / SecondsPerMinute)),
             static_cast<int>(std::floor(flooredModulo(seconds, SecondsPerMinute))) };
}
