// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tracker.h"

#include <QEventLoop>
#include <QObject>

#include <functional>

// Counts a tracker's app_changed and lets a test wait for the n-th one
// without polling. Each switch goes to onSwitch first, while the tracker is
// still in the middle of it (a test moves its clock there, say).
class SwitchWatcher : public QObject
{
public:
    using Handler = std::function<void(const AppInfo &app, size_t index)>;

    SwitchWatcher(AppUsageTracker &tracker, Handler onSwitch);

    size_t count() const { return _count; }
    // Runs the event loop until there have been `count` switches, for at most
    // timeoutMs; true when there are exactly that many.
    bool waitFor(size_t count, int timeoutMs);

private:
    Handler _onSwitch;
    size_t _count = 0;
    size_t _awaited = 0;
    QEventLoop *_loop = nullptr;
};
