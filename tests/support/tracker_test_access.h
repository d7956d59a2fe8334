// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tracker.h"

// The tracker's internals that tests drive or look at directly.
class TrackerTestAccess
{
public:
    static void switchApp(AppUsageTracker &tracker, const std::optional<AppInfo> &app)
    {
        tracker._switch_app(app);
    }
    static void handleWindowChange(AppUsageTracker &tracker, const QString &windowPath)
    {
        tracker._handle_window_change(windowPath);
    }
    static QMutex &mutex(AppUsageTracker &tracker) { return tracker.mutex; }
    static const UsageLedger &ledger(const AppUsageTracker &tracker) { return tracker.usage_data; }
    static bool isTracking(const AppUsageTracker &tracker) { return tracker.is_tracking; }
    static void emitStatsUpdate(AppUsageTracker &tracker) { tracker._emit_stats_update(); }
};

// A clock that only moves when the test says so.
struct ManualClock
{
    double now = 1700000000.0;

    AppUsageTracker::Clock function()
    {
        return [this] { return now; };
    }
};
