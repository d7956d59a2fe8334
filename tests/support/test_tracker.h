// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tracker.h"

#include <QDBusConnection>

// The tracker with the steps of a window change and the state they leave in
// reach, so tests and benchmarks can drive sessions without a bus and look at
// what they recorded.
class TestTracker : public AppUsageTracker
{
public:
    using AppUsageTracker::AppUsageTracker;

    using AppUsageTracker::_emit_stats_update;
    using AppUsageTracker::_handle_window_change;
    using AppUsageTracker::_switch_app;
    using AppUsageTracker::is_tracking;
    using AppUsageTracker::mutex;
    using AppUsageTracker::usage_data;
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

// A connection that never reached a bus, for a tracker that is driven directly.
inline QDBusConnection noBus()
{
    return QDBusConnection(QStringLiteral("tamsivo-test-no-bus"));
}

// An application as BAMF would report it, in the window tests use unless they name one.
inline AppInfo app(const QString &name, const QString &desktopFile = QString(),
                   const QString &window = QStringLiteral("/org/ayatana/bamf/window/1"))
{
    return { name, desktopFile, window };
}

// The record app_changed carries when no application is in front.
inline bool isNoApp(const AppInfo &app)
{
    return app.name.isEmpty() && app.desktop_file.isEmpty() && app.window_path.isEmpty();
}

inline bool operator==(const AppInfo &a, const AppInfo &b)
{
    return a.name == b.name && a.desktop_file == b.desktop_file && a.window_path == b.window_path;
}
