// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

class QWidget;

// Gives window the usual minimum size, or less where the free area of its
// screen, less the window's frame, is smaller (a display scale of 2, a small
// laptop), and makes a larger window that is not maximized fit that area.
// Called again whenever the frame or the screen may have changed.
void fitToScreen(QWidget &window, QSize usualMinimum);
