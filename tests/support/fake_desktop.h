// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fake_scenario.h"
#include "sources/bamf_names.h"
#include "usage_types.h"

#include <QList>
#include <QString>

// A desktop as the fake BAMF daemon describes it: its windows, each with the
// application it belongs to, and the window in front.
struct FakeDesktop
{
    struct Window
    {
        QString path;
        // The application's object path, its name and its desktop file (may be empty).
        QString application;
        QString name;
        QString desktopFile;
        // The member that names the application: Parents with a list, as the
        // real daemon does, or an older one with a string; empty for none.
        QString lookup = bamf::Parents;
        // DesktopFile answers an error instead of the file.
        bool desktopFileFails = false;
    };

    QList<Window> windows;
    // The window ActiveWindow names; none (no answer at all) when out of range.
    qsizetype front = 0;
    // Every answer comes only after this long: above a second, the daemon has
    // stopped answering.
    int delayMs = 0;

    // The daemon's answers for this desktop, on top of base.
    FakeScenario scenario(FakeScenario base = {}) const;
    // What the tracker makes of window i coming to the front.
    AppInfo appOf(qsizetype i) const;
};
