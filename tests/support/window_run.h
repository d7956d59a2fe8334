// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "manual_clocks.h"
#include "scripted_tracker.h"

#include <QList>
#include <QMetaType>

#include <optional>

// One step of a run: `time` seconds into it the window change to `app` (or to
// none) arrives. The wall clock reads `time` too, unless a step moved it: a
// change with wallStep has the wall clock set by that many seconds first.
struct WindowChange
{
    double time = 0;
    std::optional<AppInfo> app;
    double wallStep = 0;
};
using WindowRun = QList<WindowChange>;

Q_DECLARE_METATYPE(WindowRun)

// Feeds the changes of a run to the tracker, the clocks set to each one's readings.
inline void play(ScriptedTracker &scripted, ManualClocks &clocks, const WindowRun &run)
{
    double wallOffset = 0;
    for (const WindowChange &change : run) {
        wallOffset += change.wallStep;
        clocks.wall = change.time + wallOffset;
        clocks.monotonic = ManualClocks::StartMonotonic + ManualClocks::microseconds(change.time);
        scripted.show(change.app);
    }
}

// The run whose export is data/export/numbers.json: durations that are
// written in fixed and in scientific notation, a sum that no double holds
// exactly, timestamps with and without microseconds, and a wall clock set
// back an hour while a session runs, which neither shortens that session nor
// the one after it.
inline WindowRun numbersRun()
{
    constexpr double HourBack = -3600;
    return {
        { 0, app(QStringLiteral("five seconds")) },
        { 5, std::nullopt },
        { 5, app(QStringLiteral("a tenth of a millisecond")) },
        { 5.0001, std::nullopt },
        { 6, app(QStringLiteral("ten microseconds")) },
        { 6.00001, std::nullopt },
        { 7, app(QStringLiteral("0.1 + 0.2")) },
        { 7.1, app(QStringLiteral("in between")) },
        { 7.2, app(QStringLiteral("0.1 + 0.2")) },
        { 7.4, std::nullopt },
        { 8, app(QStringLiteral("since 1970")) },
        { 1700000008.123456, std::nullopt },
        { 1700000010, app(QStringLiteral("clock set back")) },
        { 1700000012, app(QStringLiteral("after the step")), HourBack },
        { 1700000013.5, std::nullopt },
    };
}
