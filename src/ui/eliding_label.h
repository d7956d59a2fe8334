// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "backdrop.h"
#include "shaped_line.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

// A one-line label for text from outside: drawn as plain text, cut with "…"
// at the right where it does not fit, and laid out only as far as a screen
// could show it, so a huge text costs no more than a long one. text() keeps
// the whole text. Its text may come in pieces: a piece it showed lately (an
// emoji, the words before a name) is not shaped again. It takes the width its
// layout gives it and asks for the height of its line as drawn, in every
// font the line falls back to (CJK, emoji), so descenders and tall glyphs are
// never cut off; that height only grows, so a new text lays the window out
// again only when it is taller than any before. It draws over a copy of what lies behind it, so a change repaints
// the label alone.
class ElidingLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ElidingLabel(const QString &text, QWidget *parent = nullptr);
    ~ElidingLabel() override;

    void setText(const QString &text);
    // The text in pieces, in order; their concatenation is the text.
    void setTextPieces(const QStringList &pieces);
    QString text() const;

    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return _alignment; }

    // What the label draws at its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    using Line = std::shared_ptr<const ShapedLine>;
    // The lines drawn at a width: the pieces that fit whole, then the rest
    // of the text cut short with the ellipsis, where it had to be.
    struct Shown
    {
        int width = -1;
        std::vector<Line> lines;
    };

    void _shape();
    const Shown &_shown() const;
    QSize _withMargins(int textWidth) const;

    QStringList _pieces;
    std::vector<Line> _lines;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int _lineHeight = 0;
    ShapedLineCache _shaped;
    mutable Shown _shownCache;
    Backdrop _backdrop;
};
