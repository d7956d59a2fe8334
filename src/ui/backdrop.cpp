// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backdrop.h"

#include <QPainter>
#include <QWidget>

// Paints the requested part of a widget's backdrop from one cached pixmap, which is rendered again
// only when the key of geometry, parent size, palette and scale differs.
void Backdrop::draw(QPainter &painter, QWidget &widget, const QRect &area)
{
    // The source rectangle counts device pixels: at scale 2, an area at x 10 and 50 wide reads
    // from x 20, 100 wide.
    const qreal scale = widget.devicePixelRatioF();
    painter.drawPixmap(area, _copyFor(widget),
                        QRectF(QRectF(area).topLeft() * scale, QSizeF(area.size()) * scale));
}

const QPixmap &Backdrop::_copyFor(QWidget &widget)
{
    QWidget *behind = widget.parentWidget();
    const Key key { behind ? widget.geometry() : widget.rect(), behind ? behind->size() : QSize(),
                    widget.palette().cacheKey(), widget.devicePixelRatioF() };
    if (key == _key && !_copy.isNull())
        return _copy;
    _key = key;
    _copy = QPixmap(widget.size() * key.scale);
    _copy.setDevicePixelRatio(key.scale);
    if (behind) {
        // The widget behind alone, as it draws this part of itself.
        _copy.fill(Qt::transparent);
        // DrawChildren is left out of the flags, so the widget does not render itself into its own
        // backdrop.
        behind->render(&_copy, QPoint(), QRegion(widget.geometry()), QWidget::DrawWindowBackground);
    } else {
        _copy.fill(widget.palette().color(widget.backgroundRole()));
    }
    return _copy;
}
