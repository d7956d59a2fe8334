// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>

// Contrast between colours as WCAG 2 measures it.

// Normal text must reach this against what it is drawn on (level AA);
// large text, 14 points bold and more, the lower figure.
constexpr double TextContrast = 4.5;
constexpr double LargeTextContrast = 3.0;
// The least a focus mark or another graphical part must differ from what is around it.
constexpr double GraphicalContrast = 3.0;

// 0 for black to 1 for white.
double relativeLuminance(const QColor &colour);
// From 1 (the same) to 21 (black on white), in either order.
double contrastRatio(const QColor &a, const QColor &b);
// Dark enough that white reads better on it than black.
bool isDark(const QColor &colour);
// The colour itself when it reaches the ratio against background; otherwise
// the variant of the same hue and saturation nearest to it that does,
// lighter on a dark background and darker on a light one.
QColor withContrast(const QColor &colour, const QColor &background, double minimumRatio);
