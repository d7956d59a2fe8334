// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "eliding_label.h"

#include "label_accessibility.h"
#include "visible_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {

// Line breaks and tabs in a name are drawn as spaces: the label has room for one line.
QString onOneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

// The pieces as far as a screen could show them: VisibleTextLimit units in all.
QStringList visiblePieces(const QStringList &pieces)
{
    QStringList visible;
    qsizetype room = VisibleTextLimit;
    for (const QString &piece : pieces) {
        if (room <= 0)
            break;
        visible << onOneLine(visiblePart(piece, room));
        // Takes off the whole length of the piece, not of its visible part: with room for 10
        // units, a piece of 25 leaves -15 and ends the loop.
        room -= piece.size();
    }
    return visible;
}

} // namespace

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Qt then paints nothing behind the label before paintEvent, which must itself cover every
    // pixel of the event's rectangle; drawing the backdrop first does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Even an empty text gives a list of one empty piece, which differs from the initial empty
    // list, so _shape runs and sets the line height.
    setText(text);
}

ElidingLabel::~ElidingLabel() = default;

void ElidingLabel::setText(const QString &text)
{
    setTextPieces({ text });
}

void ElidingLabel::setTextPieces(const QStringList &pieces)
{
    // Compares the pieces, not their concatenation: the same text divided in another way is shaped
    // again.
    if (pieces == _pieces)
        return;
    _pieces = pieces;
    _shape();
    notifyLabelTextChanged(this);
    update();
}

QString ElidingLabel::text() const
{
    return _pieces.join(QString());
}

void ElidingLabel::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

QString ElidingLabel::shownText() const
{
    QString shown;
    for (const Line &line : _shown().lines)
        shown += line->text();
    return shown;
}

QSize ElidingLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize ElidingLabel::minimumSizeHint() const
{
    // The ellipsis alone is the least width, so a long text never forces the window wider.
    return _withMargins(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(Ellipsis))));
}

void ElidingLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    _backdrop.draw(painter, *this, event->rect());
    painter.setPen(palette().color(foregroundRole()));
    const QRectF area = contentsRect();
    painter.setClipRect(contentsRect(), Qt::IntersectClip);

    const Shown &shown = _shown();
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    for (const Line &line : shown.lines) {
        width += line->width();
        ascent = qMax(ascent, line->ascent());
        descent = qMax(descent, line->descent());
    }
    // Placed as QPainter::drawText places one line in a rectangle.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), _alignment) & Qt::AlignHorizontal_Mask;
    qreal x = area.x();
    if (horizontal & Qt::AlignHCenter)
        x += (area.width() - width) / 2;
    else if (horizontal & Qt::AlignRight)
        x += area.width() - width;
    // All pieces share one baseline, set by the largest ascent. In an area 30 high at y 0, with
    // ascent 12 and descent 4, top is 7 and the baseline 19; a piece with ascent 10 is then drawn
    // from y 9.
    const qreal top = area.y() + (area.height() - (ascent + descent)) / 2;
    for (const Line &line : shown.lines) {
        line->draw(&painter, QPointF(x, top + ascent - line->ascent()));
        x += line->width();
    }
}

void ElidingLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The rule that the height only grows holds within one font; without this reset a smaller
        // font would keep the height of the larger one.
        _lineHeight = 0;
        _shape();
        update();
    }
}

void ElidingLabel::_shape()
{
    _lines.clear();
    // _shown compares the width alone, so without this a new text at an unchanged width would
    // still draw the old lines.
    _shownCache = Shown();
    qreal ascent = 0;
    qreal descent = 0;
    for (const QString &piece : visiblePieces(_pieces)) {
        if (piece.isEmpty())
            continue;
        Line line = _shaped.line(piece, font());
        ascent = qMax(ascent, line->ascent());
        descent = qMax(descent, line->descent());
        _lines.push_back(std::move(line));
    }
    // Never less than before in the same font: names in other scripts would
    // make the window below move up and down with every change.
    const int lineHeight = qMax(fontMetrics().height(), int(std::ceil(ascent + descent)));
    // Needed heights of 18, 22 and 18 in turn, starting from 0, call updateGeometry for the first
    // two only.
    if (lineHeight > _lineHeight) {
        _lineHeight = lineHeight;
        updateGeometry();
    }
}

// Takes whole pieces from the left while they fit, then cuts the rest once and stops. With 100
// available and pieces 20, 50 and 60 wide, the first two are drawn whole and the third is cut to
// fit the remaining 30. The result is kept until the width or the lines change.
const ElidingLabel::Shown &ElidingLabel::_shown() const
{
    const int available = contentsRect().width();
    if (_shownCache.width == available)
        return _shownCache;
    _shownCache = Shown { available, {} };
    qreal x = 0;
    for (size_t i = 0; i < _lines.size(); ++i) {
        if (x + _lines[i]->width() <= available) {
            _shownCache.lines.push_back(_lines[i]);
            x += _lines[i]->width();
            continue;
        }
        // The rest from here on, cut where it fits with the ellipsis.
        QString rest;
        // The pieces still to come are joined before the cut, so the text gets a single ellipsis
        // at its end and no later short piece is drawn after the gap.
        for (size_t j = i; j < _lines.size(); ++j)
            rest += _lines[j]->text();
        const QFontMetricsF metrics(font());
        qreal room = available - x;
        // Each round narrows the room by the overshoot, and by at least 1, so the loop ends. With
        // 30 left, a cut that comes out 34 wide is tried again with room for 26. At a room of 1 or
        // less the cut is taken as it is, and the clip in paintEvent holds it inside the label.
        for (;;) {
            const QString cut = metrics.elidedText(rest, Qt::ElideRight, room);
            if (cut.isEmpty())
                break;
            auto line = std::make_shared<const ShapedLine>(cut, font());
            // Shaped with the fallbacks, a cut may come out wider than measured.
            if (line->width() <= available - x || room <= 1) {
                _shownCache.lines.push_back(std::move(line));
                break;
            }
            room -= qMax<qreal>(line->width() - (available - x), 1);
        }
        break;
    }
    return _shownCache;
}

QSize ElidingLabel::_withMargins(int textWidth) const
{
    const QMargins margins = contentsMargins();
    const int lineHeight = qMax(_lineHeight, fontMetrics().height());
    return { textWidth + margins.left() + margins.right(), lineHeight + margins.top() + margins.bottom() };
}
