// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

// One line of plain text, shaped once and drawn as often as needed, spaces
// at its end included in its width. Where a slanted face has no glyph for
// a script its upright face has (no italic font here covers Arabic, and
// asking for italic loses the fallback to one that does), those characters
// are shaped upright rather than drawn as boxes.
class ShapedLine
{
public:
    ShapedLine(const QString &text, const QFont &font);
    ~ShapedLine();
    ShapedLine(const ShapedLine &) = delete;
    ShapedLine &operator=(const ShapedLine &) = delete;

    const QString &text() const { return _text; }
    qreal width() const { return _width; }
    qreal ascent() const { return _ascent; }
    qreal descent() const { return _descent; }
    // Where its glyphs put ink, from the line's left end and top.
    QRectF ink() const;

    // Draws the line with its top-left corner at position.
    void draw(QPainter *painter, const QPointF &position) const;

private:
    QString _text;
    std::unique_ptr<QTextLayout> _layout;
    qreal _width = 0;
    qreal _ascent = 0;
    qreal _descent = 0;
    mutable std::optional<QRectF> _ink;
};

// The lines a label drew lately, by text, in the label's font. Fixed texts
// (an emoji and the words beside it) come back with every change and so are
// shaped once for the run; a new font starts afresh.
class ShapedLineCache
{
public:
    std::shared_ptr<const ShapedLine> line(const QString &text, const QFont &font);

private:
    struct Entry
    {
        std::shared_ptr<const ShapedLine> line;
        quint64 lastUse = 0;
    };
    QFont _font;
    std::vector<Entry> _entries;
    quint64 _uses = 0;
};
