// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPixmap>
#include <QRect>

class QPainter;
class QWidget;

// What lies behind a widget, as the widget behind draws it (a group box's
// frame and title, a window's background on any palette and style), kept as
// a copy. A widget that draws itself over the copy, and says so with
// Qt::WA_OpaquePaintEvent, changes without the widget behind painting again.
// The copy is made again when the widget moves or resizes, or the palette or
// the display scale changes.
class Backdrop
{
public:
    // Fills area of widget with what lies behind it there.
    void draw(QPainter &painter, QWidget &widget, const QRect &area);

private:
    const QPixmap &_copyFor(QWidget &widget);

    struct Key
    {
        QRect geometry;
        QSize behindSize;
        qint64 palette = 0;
        qreal scale = 0;
        bool operator==(const Key &other) const
        {
            return geometry == other.geometry && behindSize == other.behindSize && palette == other.palette
                    && scale == other.scale;
        }
    };
    QPixmap _copy;
    Key _key;
};
