// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QPalette;

// The style sheets of the main window's texts and table, for a palette: the
// program's own colours on a light window, lighter ones of the same hues on a
// dark one, each read against what it is drawn on.
struct WindowStyle
{
    QString currentApp;
    QString sessionDuration;
    QString status;
    QString table;

    static WindowStyle forPalette(const QPalette &palette);
};

// White on the button's own colour, dark enough for white text to read, on
// any palette, with a focus ring.
QString exportButtonStyle();
QString clearButtonStyle();
