// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

// The window's size on the screen and how its labels draw: tests that depend
// on the display's scale, so they run once at the scale of 1 (as part of
// tst_window_drawing, whose test class derives from this one) and once at 2
// (tst_main_window_scaled).
class MainWindowDrawingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void minimumSizeFitsTheScreen();
    void labelsFitTheirFonts_data();
    void labelsFitTheirFonts();
};
