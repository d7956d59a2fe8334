// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's size and drawing tests again, on a screen that a display scale
// of 2 makes half as large and draws at twice the pixels.

#include "main_window_drawing.h"

#include <QTest>

class MainWindowScaledTest : public MainWindowDrawingTest
{
    Q_OBJECT

public:
    // Before the application reads it.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "2"); }
};

QTEST_MAIN(MainWindowScaledTest)
#include "tst_main_window_scaled.moc"
