// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "test_tracker.h"

#include <QList>
#include <QMetaType>

#include <optional>

// One step of a run: at `time` the window change to `app` (or to none) arrives.
struct WindowChange
{
    double time = 0;
    std::optional<AppInfo> app;
};
using WindowRun = QList<WindowChange>;

Q_DECLARE_METATYPE(WindowRun)

// Feeds the changes of a run to the tracker, the clock set to each one's time.
inline void play(TestTracker &tracker, ManualClock &clock, const WindowRun &run)
{
    for (const WindowChange &change : run) {
        clock.now = change.time;
        tracker._switch_app(change.app);
    }
}

// The run whose export is data/export/numbers.json: clock readings chosen so
// the durations are exactly these doubles, fixed and scientific, one of them
// negative, with timestamps with and without microseconds.
inline WindowRun numbersRun()
{
    return {
        { 0, app(QStringLiteral("five seconds")) },
        { 5, std::nullopt },
        { 0, app(QStringLiteral("a tenth of a millisecond")) },
        { 0.0001, std::nullopt },
        { 0, app(QStringLiteral("ten microseconds")) },
        { 1e-05, std::nullopt },
        { 0, app(QStringLiteral("0.1 + 0.2")) },
        { 0.1, app(QStringLiteral("in between")) },
        { 0.2, app(QStringLiteral("0.1 + 0.2")) },
        { 0.4, std::nullopt },
        { 0, app(QStringLiteral("since 1970")) },
        { 1700000000.123456, std::nullopt },
        { 10, app(QStringLiteral("clock set back")) },
        { 7, std::nullopt },
    };
}
