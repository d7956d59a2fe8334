// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

// A centred line of plain text, drawn pixel for pixel as a centred QLabel
// draws it, for a line that changes often and only in part. Its text comes
// in pieces; each piece is shaped once and kept, a change shapes only the
// pieces that changed and repaints only the part of the line they cover, and
// the size the label asks for follows a sample text rather than the text, so
// a change never lays the window out again. Off screen (hidden or minimized)
// a change is only kept, and drawn when the label is shown.
class SegmentedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedLabel(QWidget *parent = nullptr);
    ~SegmentedLabel() override;

    // The pieces, in order; their concatenation is the text.
    void setSegments(const QStringList &segments);
    void clear();
    QString text() const;

    // The size asked for while there is a text is that of this sample, shaped
    // in the same fonts; with no text, one line of the label's own font.
    void setSizeSample(const QString &sample);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Segment;
    struct LineGeometry;

    // What lies behind the label, as the widget behind draws it; drawn again
    // only when the label moves or resizes, or a palette changes.
    const QPixmap &_background();
    void _shape(Segment &segment) const;
    LineGeometry _line_geometry();
    // The columns of the label a segment starting at x puts ink in, top to bottom.
    QRect _ink_rect(qreal x, const Segment &segment) const;

    struct BackgroundKey
    {
        QRect geometry;
        QSize behindSize;
        qint64 palette = 0;
        qreal scale = 0;
        bool operator==(const BackgroundKey &other) const
        {
            return geometry == other.geometry && behindSize == other.behindSize && palette == other.palette
                    && scale == other.scale;
        }
    };

    std::vector<Segment> _segments;
    QPixmap _background_copy;
    BackgroundKey _background_key;
    QString _size_sample;
    mutable QSize _sample_size; // measured when first asked for
    bool _on_screen = false;
    bool _changed_off_screen = false;
};
