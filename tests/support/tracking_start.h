// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tracker.h"

#include <QSignalSpy>

// Starts tracking and lets the event loop run until start-up is over, as the
// program's own loop does; whether tracking began.
inline bool startTracking(AppUsageTracker &tracker, int timeoutMs = 10000)
{
    QSignalSpy finished(&tracker, &AppUsageTracker::start_finished);
    tracker.start_tracking();
    if (finished.isEmpty() && !finished.wait(timeoutMs))
        return false;
    return finished.constFirst().constFirst().toBool();
}
