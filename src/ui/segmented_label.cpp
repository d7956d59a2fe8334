// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "segmented_label.h"

#include "label_accessibility.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

// Antialiasing may touch the pixel beyond a glyph's box.
constexpr int AntialiasingMargin = 1;

// A segment without a line takes no room, so a walk along the segments can add this for each one.
qreal widthOf(const std::shared_ptr<const ShapedLine> &line)
{
    return line ? line->width() : 0;
}

} // namespace

// Where the line lies in the label, as QPainter::drawText places a centred line.
struct SegmentedLabel::LineGeometry
{
    qreal left = 0;
    qreal top = 0;
    qreal ascent = 0;
};

SegmentedLabel::SegmentedLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Qt no longer erases the background before a paint, so paintEvent must cover the whole
    // exposed area itself, which it does with _backdrop.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SegmentedLabel::~SegmentedLabel() = default;

// Compares the new pieces with the old ones by position, reshapes those that differ and gathers
// the columns they covered before and cover now. Those columns alone are repainted if the number
// of pieces and every width stayed the same; otherwise the centred line moves and all of it is
// repainted.
void SegmentedLabel::setSegments(const QStringList &segments)
{
    const bool wasEmpty = text().isEmpty();
    const bool sameCount = qsizetype(_segments.size()) == segments.size();
    if (!sameCount)
        _segments.resize(size_t(segments.size()));

    // Read before any text changes, so that x starts where the line now on screen starts. Zeros do
    // in the other cases, since dirty then goes unused.
    const LineGeometry before = _onScreen && sameCount ? _lineGeometry() : LineGeometry();
    QRect dirty;
    bool widthsKept = sameCount;
    qreal x = before.left;
    bool changed = !sameCount;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        Segment &segment = _segments[size_t(i)];
        // On screen, a piece with the same text but no line yet goes on to be shaped below.
        if (segment.text == segments.at(i) && (segment.line || !_onScreen)) {
            x += widthOf(segment.line);
            continue;
        }
        changed = changed || segment.text != segments.at(i);
        const qreal oldWidth = widthOf(segment.line);
        // Must be read before the line is reset, or the old glyphs would stay on screen where the
        // new ones do not cover them.
        const QRect oldInk = _inkRect(x, segment);
        segment.text = segments.at(i);
        segment.line.reset();
        if (_onScreen) {
            _shape(segment);
            // Going from 9 to 10 seconds normally widens the piece and shifts the whole line; from
            // 11 to 12, with digits of equal width, only this piece's columns need repainting.
            widthsKept = widthsKept && widthOf(segment.line) == oldWidth;
            dirty |= oldInk | _inkRect(x, segment);
        }
        // Once a width differs, the later rectangles no longer match the old line, but widthsKept
        // is then false and dirty is not used.
        x += widthOf(segment.line);
    }
    if (changed)
        notifyLabelTextChanged(this);

    // sizeHint() depends on the text only through its being empty or not, so no other change needs
    // a new layout.
    if (wasEmpty != text().isEmpty())
        updateGeometry();
    if (!_onScreen)
        _changedOffScreen = true;
    else if (widthsKept)
        update(dirty);
    else
        update();
}

void SegmentedLabel::clear()
{
    setSegments({});
}

QString SegmentedLabel::text() const
{
    QString whole;
    for (const Segment &segment : _segments)
        whole += segment.text;
    return whole;
}

void SegmentedLabel::setSizeSample(const QString &sample)
{
    _sizeSample = sample;
    // An invalid size marks the sample as unmeasured; sizeHint() measures it when next asked.
    _sampleSize = QSize();
    updateGeometry();
}

QSize SegmentedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (text().isEmpty() || _sizeSample.isEmpty())
        return QSize(0, fontMetrics().height()) + extra;
    if (!_sampleSize.isValid()) {
        // Measured as QLabel measures its text: the line's extent, rounded up.
        const ShapedLine sample(_sizeSample, font());
        _sampleSize = QSize(int(std::ceil(sample.width())), int(std::ceil(sample.ascent() + sample.descent())));
    }
    return _sampleSize + extra;
}

QSize SegmentedLabel::minimumSizeHint() const
{
    // Layouts thus cannot squeeze the label below the room its sample needs.
    return sizeHint();
}

void SegmentedLabel::paintEvent(QPaintEvent *event)
{
    // Also shapes the pieces changed off screen or reset by a font change; the loop below skips
    // those without a line.
    const LineGeometry line = _lineGeometry();
    QPainter painter(this);
    _backdrop.draw(painter, *this, event->rect());
    painter.setPen(palette().color(foregroundRole()));
    painter.setClipRect(contentsRect(), Qt::IntersectClip);
    qreal x = line.left;
    for (const Segment &segment : _segments) {
        // Pieces share one baseline: in a line of ascent 12, a piece of ascent 10 is drawn 2 below
        // the line's top.
        if (segment.line && event->rect().intersects(_inkRect(x, segment)))
            segment.line->draw(&painter, QPointF(x, line.top + line.ascent - segment.line->ascent()));
        x += widthOf(segment.line);
    }
}

void SegmentedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        _sampleSize = QSize();
        // The old lines hold glyphs of the old font; the next paint shapes them anew.
        for (Segment &segment : _segments)
            segment.line.reset();
        updateGeometry();
        update();
    }
}

void SegmentedLabel::showEvent(QShowEvent *event)
{
    // Also sent, spontaneously, when the window comes back from being minimized.
    QWidget::showEvent(event);
    _onScreen = true;
    if (_changedOffScreen) {
        _changedOffScreen = false;
        update();
    }
}

void SegmentedLabel::hideEvent(QHideEvent *event)
{
    // From here on setSegments() keeps new texts without shaping or repainting.
    _onScreen = false;
    QWidget::hideEvent(event);
}

// An empty text leaves the line as it was, so a caller changing the text must reset the line
// first.
void SegmentedLabel::_shape(Segment &segment)
{
    if (!segment.text.isEmpty())
        segment.line = _shaped.line(segment.text, font());
}

SegmentedLabel::LineGeometry SegmentedLabel::_lineGeometry()
{
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    for (Segment &segment : _segments) {
        if (!segment.line)
            _shape(segment);
        if (!segment.line)
            continue;
        width += segment.line->width();
        // The tallest ascent and the deepest descent may come from different pieces, such as an
        // emoji and the words beside it.
        ascent = qMax(ascent, segment.line->ascent());
        descent = qMax(descent, segment.line->descent());
    }
    const QRectF area = contentsRect();
    return { area.x() + (area.width() - width) / 2, area.y() + (area.height() - (ascent + descent)) / 2, ascent };
}

QRect SegmentedLabel::_inkRect(qreal x, const Segment &segment) const
{
    if (!segment.line || segment.line->ink().isEmpty())
        return {};
    const QRectF ink = segment.line->ink();
    const QRect area = contentsRect();
    // Rounded outwards: with x 10.4 and ink from 0.3 to 7.2, the columns run from 9 up to, but not
    // including, 19.
    const int left = int(std::floor(x + ink.left())) - AntialiasingMargin;
    const int right = int(std::ceil(x + ink.right())) + AntialiasingMargin;
    return QRect(left, area.top(), right - left, area.height());
}
