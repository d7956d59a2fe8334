// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "local_time.h"

#include <chrono>
#include <functional>

// Elapsed time since some fixed point, from a clock that neither a step of the
// wall clock nor a sleep of the machine moves (CLOCK_MONOTONIC).
std::chrono::microseconds monotonicClock();

// One instant as both clocks read it.
struct ClockReading
{
    double wall = 0; // seconds since the Unix epoch
    std::chrono::microseconds monotonic {};
};

// The two clocks time is read from, and the period the statistics are pushed
// with. Durations come from the monotonic clock, so clock steps and sleep never
// enter them; instants that are shown and written come from the wall clock.
// Tests hand in clocks of their own, and a shorter period so as not to wait.
struct Clocks
{
    static constexpr std::chrono::milliseconds StatisticsPeriod = std::chrono::seconds(2);

    // Seconds since the Unix epoch.
    std::function<double()> wall = wallClockSeconds;
    std::function<std::chrono::microseconds()> monotonic = monotonicClock;
    std::chrono::milliseconds statisticsPeriod = StatisticsPeriod;

    ClockReading now() const { return { wall(), monotonic() }; }
};
