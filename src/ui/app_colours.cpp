// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app_colours.h"

#include "contrast.h"

#include <cmath>

namespace {

// Successive hues a golden angle apart never come close to any before them.
constexpr double GoldenAngle = 137.50776405;
constexpr double FullTurn = 360.0;
constexpr double Saturation = 0.65;
// The luminance whose contrast against white equals that against black:
// as far from both as a colour can be.
const double MiddleLuminance = std::sqrt(1.05 * 0.05) - 0.05;
constexpr int LightnessSteps = 255;

QColor colourAt(int ordinal)
{
    const double hue = std::fmod(ordinal * GoldenAngle, FullTurn) / FullTurn;
    QColor best;
    double bestDistance = 1;
    for (int step = 0; step <= LightnessSteps; ++step) {
        const QColor candidate = QColor::fromHslF(float(hue), float(Saturation), float(step) / LightnessSteps);
        const double distance = std::abs(relativeLuminance(candidate) - MiddleLuminance);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate.toRgb();
        }
    }
    return best;
}

} // namespace

QColor AppColours::colourOf(const QString &appKey)
{
    auto found = _colours.find(appKey);
    if (found == _colours.end())
        found = _colours.insert(appKey, colourAt(int(_colours.size())));
    return *found;
}
