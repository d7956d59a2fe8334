// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

class QWidget;

// What a fit may do to a shown window that is not maximized.
enum class ScreenFit {
    // Only where it is too large, shrink it and put it on the screen: called
    // whenever the frame may have changed, a move by the user included, who
    // may well want a window that fits partly off screen.
    Resize,
    // Shrink it and bring its frame onto the screen: after the screen
    // itself has changed, shrunk or gone away.
    ResizeAndMove,
};

// Gives window the usual minimum size, or less where the free area of its
// screen, less the window's frame, is smaller (a display scale of 2, a small
// laptop), so that a maximized window fits it as well; a larger window that
// is not maximized is made to fit that area.
void fitToScreen(QWidget &window, QSize usualMinimum, ScreenFit fit = ScreenFit::Resize);
