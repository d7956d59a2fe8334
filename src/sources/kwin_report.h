// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// One window as the program's KWin script describes it.
struct KWinWindow
{
    QString desktopFileName;
    QString resourceClass;
    QString resourceName;
    QString caption;
    QString internalId;
    qint64 pid = 0;
};

// What one report of the script says: a window, none in front, or, in
// error, why the text is not a report.
struct KWinReport
{
    std::optional<KWinWindow> window;
    QString error;
};

// Reads one report, untrusted text from the bus. Only what the script sends
// is a report: a JSON object whose window is null or has every field of
// KWinWindow, texts as texts, a window id that is not empty and a pid that
// is a whole number from 0 to the largest int. Anything else, or a text too
// long to be one, gets an error that says why, for the console.
KWinReport readKWinReport(const QString &text);
