// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window_style.h"

#include "contrast.h"

#include <QColor>
#include <QPalette>

namespace {

// The colours of the texts and the grid, made for a light window. On a dark
// one, lighter variants of the same hues take their place.
const QString CurrentAppColour = QStringLiteral("#2E86AB");
const QString SessionDurationColour = QStringLiteral("#A23B72");
const QString StatusColour = QStringLiteral("#666");
const QString GridColour = QStringLiteral("#d0d0d0");

QString textStyle(const QString &colour)
{
    return QStringLiteral("color: %1;").arg(colour);
}

QString tableStyle(const QString &gridColour, const QString &alternateRows = QString())
{
    const QString alternate =
            alternateRows.isEmpty() ? QString() : QStringLiteral(" alternate-background-color: %1;").arg(alternateRows);
    return QStringLiteral("QTableView { gridline-color: %1;%2 }\n"
                          "QTableView::item { padding: 5px; }")
            .arg(gridColour, alternate);
}

// The buttons' own hues; white on them reads at TextContrast once darkened.
const QColor ExportButtonHue(0x4C, 0xAF, 0x50);
const QColor ClearButtonHue(0xF4, 0x43, 0x36);
// A hovered button is this much darker (QColor::darker's percentage).
constexpr int HoverDarkness = 115;
// Rows alternate on a dark table at least as plainly as Qt's light ones do
// (white and this).
const QColor LightAlternateRow(0xF7, 0xF7, 0xF7);

// The focused button has a ring, a lighter shade of its colour in place of its
// outer pixels, that stands apart from the unfocused button as a focus mark
// must; border and padding add up to the unfocused padding, so the button
// keeps its size.
QString buttonStyle(const QColor &hue)
{
    const QColor fill = withContrast(hue, Qt::white, TextContrast);
    const QString background = fill.name();
    const QString hoverBackground = fill.darker(HoverDarkness).name();
    const QString ring = withContrast(fill, fill, GraphicalContrast).name();
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; "
                          "padding: 8px 16px; border-radius: 4px; font-weight: bold; }\n"
                          "QPushButton:hover { background-color: %2; }\n"
                          "QPushButton:focus { border: 2px solid %3; padding: 6px 14px; }")
            .arg(background, hoverBackground, ring);
}

} // namespace

WindowStyle WindowStyle::forPalette(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    if (!isDark(window)) {
        return { textStyle(CurrentAppColour), textStyle(SessionDurationColour), textStyle(StatusColour),
                 tableStyle(GridColour) };
    }
    // The grid parts dark cells no more than the light grid parts white ones.
    const QColor base = palette.color(QPalette::Base);
    const double gridContrast = contrastRatio(QColor(GridColour), Qt::white);
    const double alternateContrast = contrastRatio(LightAlternateRow, Qt::white);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    const QColor alternateRows = contrastRatio(alternate, base) >= alternateContrast && isDark(alternate)
            ? alternate
            : withContrast(base, base, alternateContrast);
    return { textStyle(withContrast(QColor(CurrentAppColour), window, LargeTextContrast).name()),
             textStyle(withContrast(QColor(SessionDurationColour), window, TextContrast).name()),
             textStyle(withContrast(QColor(StatusColour), window, TextContrast).name()),
             tableStyle(withContrast(base, base, gridContrast).name(), alternateRows.name()) };
}

QString exportButtonStyle()
{
    return buttonStyle(ExportButtonHue);
}

QString clearButtonStyle()
{
    return buttonStyle(ClearButtonHue);
}
