// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "clocks.h"

#include <chrono>
#include <cmath>

// A wall clock and a monotonic clock that move only when the test says so.
// advance() moves both, as time passing does; stepWall() moves the wall clock
// alone, as setting the clock or a sleep nobody announced does. The statistics
// are pushed at the program's own period unless the test sets another.
struct ManualClocks
{
    static constexpr double StartWall = 1700000000.0;
    // What the monotonic clock reads at first: the machine has been up a while.
    static constexpr std::chrono::microseconds StartMonotonic = std::chrono::hours(1);

    // Seconds since the Unix epoch.
    double wall = StartWall;
    std::chrono::microseconds monotonic = StartMonotonic;
    std::chrono::milliseconds statisticsPeriod = Clocks::StatisticsPeriod;

    void advance(double seconds)
    {
        wall += seconds;
        monotonic += microseconds(seconds);
    }
    void stepWall(double seconds) { wall += seconds; }

    // The clocks to hand to what is tested; they read this object.
    Clocks clocks()
    {
        return { [this] { return wall; }, [this] { return monotonic; }, statisticsPeriod };
    }

    static std::chrono::microseconds microseconds(double seconds)
    {
        return std::chrono::microseconds(std::llround(seconds * 1e6));
    }
};
