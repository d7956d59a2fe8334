// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "backdrop.h"
#include "shaped_line.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

// A centred line of plain text, drawn pixel for pixel as a centred QLabel
// draws it, for a line that changes often and only in part. Its text comes
// in pieces; a piece is shaped when it is new to the label (fixed pieces,
// the emoji among them, once for the run), a change repaints only the part
// of the line that the changed pieces cover, over a copy of what lies
// behind, and the size the label asks for follows a sample text rather than
// the text, so a change never lays the window out again. Off screen (hidden
// or minimized) a change is only kept, and drawn when the label is shown.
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
    struct Segment
    {
        QString text;
        std::shared_ptr<const ShapedLine> line; // empty until shaped
    };
    struct LineGeometry;

    void _shape(Segment &segment);
    LineGeometry _lineGeometry();
    // The columns of the label a segment starting at x puts ink in, top to bottom.
    QRect _inkRect(qreal x, const Segment &segment) const;

    std::vector<Segment> _segments;
    ShapedLineCache _shaped;
    Backdrop _backdrop;
    QString _sizeSample;
    mutable QSize _sampleSize; // measured when first asked for
    bool _onScreen = false;
    bool _changedOffScreen = false;
};
