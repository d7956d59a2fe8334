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

QString statusStyle(const QString &colour)
{
    return QStringLiteral("color: %1; font-style: italic;").arg(colour);
}

QString tableStyle(const QString &gridColour)
{
    return QStringLiteral("QTableView { gridline-color: %1; }\n"
                          "QTableView::item { padding: 5px; }")
            .arg(gridColour);
}

// The focused button has a ring, a darker shade of its colour in place of its
// outer pixels, that stands apart from the unfocused button as a focus mark
// must; border and padding add up to the unfocused padding, so the button
// keeps its size.
QString buttonStyle(const QString &background, const QString &hoverBackground)
{
    const QString ring = withContrast(QColor(background), QColor(background), GraphicalContrast).name();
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
        return { textStyle(CurrentAppColour), textStyle(SessionDurationColour), statusStyle(StatusColour),
                 tableStyle(GridColour) };
    }
    // The grid parts dark cells no more than the light grid parts white ones.
    const QColor base = palette.color(QPalette::Base);
    const double gridContrast = contrastRatio(QColor(GridColour), Qt::white);
    return { textStyle(withContrast(QColor(CurrentAppColour), window, LargeTextContrast).name()),
             textStyle(withContrast(QColor(SessionDurationColour), window, TextContrast).name()),
             statusStyle(withContrast(QColor(StatusColour), window, TextContrast).name()),
             tableStyle(withContrast(base, base, gridContrast).name()) };
}

QString exportButtonStyle()
{
    return buttonStyle(QStringLiteral("#4CAF50"), QStringLiteral("#45a049"));
}

QString clearButtonStyle()
{
    return buttonStyle(QStringLiteral("#f44336"), QStringLiteral("#da190b"));
}
