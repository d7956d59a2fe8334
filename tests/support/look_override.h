// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

#include <optional>
#include <utility>

// A dark desktop's palette, as a dark GTK or KDE theme gives it.
inline QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x35, 0x35, 0x35);
    const QColor text(0xEE, 0xEE, 0xEC);
    for (const auto &[role, colour] : { std::pair { QPalette::Window, window },
                                        { QPalette::WindowText, text },
                                        { QPalette::Base, QColor(0x2D, 0x2D, 0x2D) },
                                        { QPalette::AlternateBase, QColor(0x32, 0x32, 0x32) },
                                        { QPalette::Text, text },
                                        { QPalette::Button, window },
                                        { QPalette::ButtonText, text },
                                        { QPalette::Highlight, QColor(0x15, 0x53, 0x9E) },
                                        { QPalette::HighlightedText, QColor(Qt::white) } })
        palette.setColor(role, colour);
    return palette;
}

// The application's palette (when given) and layout direction for as long as this lives.
class LookOverride
{
public:
    LookOverride(std::optional<QPalette> palette, Qt::LayoutDirection direction)
        : _palette(QApplication::palette()), _direction(QApplication::layoutDirection())
    {
        if (palette)
            QApplication::setPalette(*palette);
        QApplication::setLayoutDirection(direction);
    }
    ~LookOverride()
    {
        QApplication::setPalette(_palette);
        QApplication::setLayoutDirection(_direction);
    }
    LookOverride(const LookOverride &) = delete;
    LookOverride &operator=(const LookOverride &) = delete;

private:
    QPalette _palette;
    Qt::LayoutDirection _direction;
};
