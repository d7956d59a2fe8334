// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "scripted_tracker.h"

#include <vector>

// A large ledger made the same way for every benchmark: example applications
// with desktop files, visited in a fixed shuffled order, for session lengths
// from a fixed sequence with microsecond fractions, so rows have distinct
// totals and timestamps look like those of a real run.
namespace bench {

inline std::vector<AppInfo> exampleApps(long count)
{
    std::vector<AppInfo> apps;
    apps.reserve(static_cast<size_t>(count));
    for (long key = 0; key < count; ++key) {
        apps.push_back({ QStringLiteral("Application %1").arg(key),
                         QStringLiteral("/usr/share/applications/org.example.App%1.desktop").arg(key),
                         QStringLiteral("/org/ayatana/bamf/window/%1").arg(key) });
    }
    return apps;
}

// Switches to one of apps `sessions` times, moving the clocks on after each;
// the last session is left running.
inline void switchThrough(ScriptedTracker &scripted, ManualClocks &clocks, const std::vector<AppInfo> &apps,
                          long sessions)
{
    constexpr long KeyStride = 7;
    constexpr long DwellStep = 7919;
    constexpr long DwellSpreadMicros = 600000000; // up to 10 minutes
    constexpr double MicrosPerSecond = 1e6;

    const auto count = static_cast<long>(apps.size());
    long dwell = 0;
    for (long i = 0; i < sessions; ++i) {
        scripted.show(apps[static_cast<size_t>(i * KeyStride % count)]);
        dwell = (dwell + DwellStep * (i + 1)) % DwellSpreadMicros;
        clocks.advance(static_cast<double>(dwell) / MicrosPerSecond);
    }
}

} // namespace bench
