// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// The sRGB transfer function, as WCAG 2 gives it.
constexpr double LinearLimit = 0.04045;
constexpr double LinearSlope = 12.92;
constexpr double CurveOffset = 0.055;
constexpr double CurveScale = 1.055;
constexpr double CurveExponent = 2.4;
constexpr double RedWeight = 0.2126;
constexpr double GreenWeight = 0.7152;
constexpr double BlueWeight = 0.0722;
// Added to both luminances of a ratio, for the glare around what is shown.
constexpr double Flare = 0.05;
constexpr int LightnessMax = 255;

double linear(double channel)
{
    return channel <= LinearLimit ? channel / LinearSlope
                                  : std::pow((channel + CurveOffset) / CurveScale, CurveExponent);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return RedWeight * linear(rgb.redF()) + GreenWeight * linear(rgb.greenF()) + BlueWeight * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // Black and white give (1 + 0.05) / (0 + 0.05) = 21. Flare also keeps the divisor above zero
    // when one colour is black.
    return (std::max(first, second) + Flare) / (std::min(first, second) + Flare);
}

// The two ratios meet where (luminance + 0.05) squared equals 1.05 * 0.05, at a luminance of about
// 0.179. A middle grey, at about 0.21, therefore already counts as light.
bool isDark(const QColor &colour)
{
    return contrastRatio(colour, Qt::white) > contrastRatio(colour, Qt::black);
}

QColor withContrast(const QColor &colour, const QColor &background, double minimumRatio)
{
    if (contrastRatio(colour, background) >= minimumRatio)
        return colour;
    const QColor hsl = colour.toHsl();
    const int step = isDark(background) ? 1 : -1;
    QColor variant = colour;
    for (int lightness = hsl.lightness() + step; lightness >= 0 && lightness <= LightnessMax; lightness += step) {
        variant = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
        if (contrastRatio(variant, background) >= minimumRatio)
            break;
    }
    return variant;
}
