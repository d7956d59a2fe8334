// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "segmented_label.h"

#include <QAccessible>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

namespace {

// Antialiasing may touch the pixel beyond a glyph's box.
constexpr int AntialiasingMargin = 1;

// One shaped line of text; IncludeTrailingSpaces, so a piece ending in a
// space is as wide as the same characters within a longer line.
std::unique_ptr<QTextLayout> shapedLine(const QString &text, const QFont &font)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    // Keeps the glyphs between paints.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

// Where the glyphs of a shaped line put ink: glyphs reach past their advance
// here and there, and spaces at either end put none.
QRectF inkOf(const QTextLayout &layout)
{
    QRectF ink;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            ink |= font.boundingRect(glyphs.at(i)).translated(positions.at(i));
    }
    return ink;
}

} // namespace

struct SegmentedLabel::Segment
{
    QString text;
    std::unique_ptr<QTextLayout> layout; // empty until shaped
    qreal width = 0;
    QRectF ink;
    qreal ascent = 0;
    qreal descent = 0;
};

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
    // The label draws what lies behind it from a copy, so that a change does
    // not make the widget behind (a group box, its frame and title) paint again.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SegmentedLabel::~SegmentedLabel() = default;

void SegmentedLabel::setSegments(const QStringList &segments)
{
    const bool wasEmpty = text().isEmpty();
    const bool sameCount = qsizetype(_segments.size()) == segments.size();
    if (!sameCount)
        _segments.resize(size_t(segments.size()));

    const LineGeometry before = _on_screen && sameCount ? _line_geometry() : LineGeometry();
    QRect dirty;
    bool widthsKept = sameCount;
    qreal x = before.left;
    bool changed = !sameCount;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        Segment &segment = _segments[size_t(i)];
        if (segment.text == segments.at(i) && (segment.layout || !_on_screen)) {
            x += segment.width;
            continue;
        }
        changed = changed || segment.text != segments.at(i);
        const qreal oldWidth = segment.width;
        const QRect oldInk = _ink_rect(x, segment);
        segment.text = segments.at(i);
        segment.layout.reset();
        if (_on_screen) {
            _shape(segment);
            widthsKept = widthsKept && segment.width == oldWidth;
            dirty |= oldInk | _ink_rect(x, segment);
        }
        x += segment.width;
    }
    // Only while a screen reader listens: the event costs a lookup of the
    // label's accessible interface, every second.
    if (changed && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }

    if (wasEmpty != text().isEmpty())
        updateGeometry();
    if (!_on_screen)
        _changed_off_screen = true;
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
    _size_sample = sample;
    _sample_size = QSize();
    updateGeometry();
}

QSize SegmentedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (text().isEmpty() || _size_sample.isEmpty())
        return QSize(0, fontMetrics().height()) + extra;
    if (!_sample_size.isValid()) {
        // Measured as QLabel measures its text: the line's extent, rounded up.
        const std::unique_ptr<QTextLayout> sample = shapedLine(_size_sample, font());
        const QTextLine line = sample->lineAt(0);
        _sample_size = QSize(int(std::ceil(line.naturalTextWidth())), int(std::ceil(line.height())));
    }
    return _sample_size + extra;
}

QSize SegmentedLabel::minimumSizeHint() const
{
    return sizeHint();
}

void SegmentedLabel::paintEvent(QPaintEvent *event)
{
    const LineGeometry line = _line_geometry();
    QPainter painter(this);
    painter.drawPixmap(event->rect(), _background(), QRectF(QRectF(event->rect()).topLeft() * devicePixelRatioF(),
                                                             QSizeF(event->rect().size()) * devicePixelRatioF()));
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.setClipRect(area, Qt::IntersectClip);
    qreal x = line.left;
    for (const Segment &segment : _segments) {
        if (segment.layout && event->rect().intersects(_ink_rect(x, segment)))
            segment.layout->draw(&painter, QPointF(x, line.top + line.ascent - segment.ascent));
        x += segment.width;
    }
}

const QPixmap &SegmentedLabel::_background()
{
    QWidget *behind = parentWidget();
    const BackgroundKey key { behind ? geometry() : rect(), behind ? behind->size() : QSize(),
                              palette().cacheKey(), devicePixelRatioF() };
    if (key == _background_key && !_background_copy.isNull())
        return _background_copy;
    _background_key = key;
    _background_copy = QPixmap(size() * devicePixelRatioF());
    _background_copy.setDevicePixelRatio(devicePixelRatioF());
    if (behind) {
        // The widget behind alone, as it draws this part of itself.
        _background_copy.fill(Qt::transparent);
        behind->render(&_background_copy, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    } else {
        _background_copy.fill(palette().color(backgroundRole()));
    }
    return _background_copy;
}

void SegmentedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        _sample_size = QSize();
        for (Segment &segment : _segments)
            segment.layout.reset();
        updateGeometry();
        update();
    }
}

void SegmentedLabel::showEvent(QShowEvent *event)
{
    // Also sent, spontaneously, when the window comes back from being minimized.
    QWidget::showEvent(event);
    _on_screen = true;
    if (_changed_off_screen) {
        _changed_off_screen = false;
        update();
    }
}

void SegmentedLabel::hideEvent(QHideEvent *event)
{
    _on_screen = false;
    QWidget::hideEvent(event);
}

void SegmentedLabel::_shape(Segment &segment) const
{
    segment.layout = shapedLine(segment.text, font());
    const QTextLine line = segment.layout->lineAt(0);
    segment.width = line.naturalTextWidth();
    segment.ascent = line.ascent();
    segment.descent = line.descent();
    segment.ink = inkOf(*segment.layout);
}

SegmentedLabel::LineGeometry SegmentedLabel::_line_geometry()
{
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    for (Segment &segment : _segments) {
        if (!segment.layout && !segment.text.isEmpty())
            _shape(segment);
        if (segment.text.isEmpty()) {
            segment.width = 0;
            continue;
        }
        width += segment.width;
        ascent = qMax(ascent, segment.ascent);
        descent = qMax(descent, segment.descent);
    }
    const QRectF area = contentsRect();
    return { area.x() + (area.width() - width) / 2, area.y() + (area.height() - (ascent + descent)) / 2, ascent };
}

QRect SegmentedLabel::_ink_rect(qreal x, const Segment &segment) const
{
    if (segment.ink.isEmpty())
        return {};
    const QRect area = contentsRect();
    const int left = int(std::floor(x + segment.ink.left())) - AntialiasingMargin;
    const int right = int(std::ceil(x + segment.ink.right())) + AntialiasingMargin;
    return QRect(left, area.top(), right - left, area.height());
}
