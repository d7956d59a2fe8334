// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "manual_clocks.h"
#include "sources/window_source.h"
#include "test_apps.h"
#include "tracker.h"

#include <memory>
#include <optional>

// A window source the test scripts: show() puts an application (or none) in
// front and reports it, as the window daemon reports a change; asked what is
// in front, it answers with the last one shown.
class ScriptedWindowSource : public WindowSource
{
public:
    // What start() reports; a source that fails to start reports nothing
    // but why, when there is a reason.
    bool startSucceeds = true;
    QString unavailableReason;

    void show(const std::optional<AppInfo> &app)
    {
        _front = app;
        Q_EMIT active_app_changed(app);
    }
    // Puts app in front without a report, as the desktop is before start().
    void setFront(const std::optional<AppInfo> &app) { _front = app; }
    // A source that could not start comes up after all.
    void comeUp()
    {
        startSucceeds = true;
        Q_EMIT connected();
    }
    // The connection to the desktop breaks.
    void breakOff(const QString &reason) { Q_EMIT stopped(reason); }
    int requests() const { return _requests; }

    void start() override
    {
        if (startSucceeds)
            request_active_app();
        else if (!unavailableReason.isEmpty())
            Q_EMIT unavailable(unavailableReason);
        Q_EMIT started(startSucceeds);
    }
    void request_active_app() override
    {
        ++_requests;
        Q_EMIT active_app_changed(_front);
    }

private:
    std::optional<AppInfo> _front;
    int _requests = 0;
};

// The tracker on no bus at all, its window source scripted by the test and
// its time read from the test's clocks.
class ScriptedTracker
{
public:
    explicit ScriptedTracker(ManualClocks &clocks)
        : ScriptedTracker(std::make_unique<ScriptedWindowSource>(), clocks.clocks())
    { }

    // Shorthand for the source's show().
    void show(const std::optional<AppInfo> &app) { source.show(app); }

    ScriptedWindowSource &source;
    AppUsageTracker tracker;

private:
    ScriptedTracker(std::unique_ptr<ScriptedWindowSource> scripted, const Clocks &clocks)
        : source(*scripted), tracker(std::move(scripted), nullptr, clocks)
    { }
};
