// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shaped_line.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {

// More than the fixed texts of any label and the few texts that change
// beside them, so that the fixed ones are never pushed out.
constexpr size_t CacheCapacity = 16;

std::unique_ptr<QTextLayout> layoutOf(const QString &text, const QFont &font,
                                      const QList<QTextLayout::FormatRange> &formats = {})
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    // A piece ending in a space is as wide as the same characters within a longer line.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(formats);
    // Keeps the glyphs between paints.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

bool lacksGlyphs(const QList<QGlyphRun> &runs)
{
    return std::any_of(runs.cbegin(), runs.cend(), [](const QGlyphRun &run) {
        const QList<quint32> glyphs = run.glyphIndexes();
        return glyphs.contains(0u);
    });
}

bool isOwnScript(QChar::Script script)
{
    return script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Unknown;
}

// The runs of one script each (spaces and punctuation go with the run they
// are in) that the line drew with missing glyphs, as ranges to draw upright.
QList<QTextLayout::FormatRange> uprightWhereMissing(const QTextLayout &layout)
{
    const QTextLine line = layout.lineAt(0);
    if (!lacksGlyphs(line.glyphRuns()))
        return {};
    QTextCharFormat upright;
    upright.setFontItalic(false);
    QList<QTextLayout::FormatRange> ranges;
    const auto addIfMissing = [&](int start, int end) {
        if (end > start && lacksGlyphs(line.glyphRuns(start, end - start)))
            ranges.append({ start, end - start, upright });
    };

    const QString &text = layout.text();
    int runStart = 0;
    QChar::Script runScript = QChar::Script_Common;
    for (int i = 0; i < text.size();) {
        const char32_t codePoint = text.at(i).isHighSurrogate() && i + 1 < text.size()
                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                : text.at(i).unicode();
        const QChar::Script script = QChar::script(codePoint);
        if (isOwnScript(script)) {
            if (isOwnScript(runScript) && script != runScript) {
                addIfMissing(runStart, i);
                runStart = i;
            }
            runScript = script;
        }
        i += QChar::requiresSurrogates(codePoint) ? 2 : 1;
    }
    addIfMissing(runStart, int(text.size()));
    return ranges;
}

} // namespace

ShapedLine::ShapedLine(const QString &text, const QFont &font) : _text(text), _layout(layoutOf(text, font))
{
    if (font.style() != QFont::StyleNormal) {
        const QList<QTextLayout::FormatRange> upright = uprightWhereMissing(*_layout);
        if (!upright.isEmpty())
            _layout = layoutOf(text, font, upright);
    }
    const QTextLine line = _layout->lineAt(0);
    _width = line.naturalTextWidth();
    _ascent = line.ascent();
    _descent = line.descent();
}

ShapedLine::~ShapedLine() = default;

QRectF ShapedLine::ink() const
{
    // Glyphs reach past their advance here and there, and spaces at either
    // end put none.
    if (!_ink) {
        QRectF ink;
        for (const QGlyphRun &run : _layout->glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size(); ++i)
                ink |= font.boundingRect(glyphs.at(i)).translated(positions.at(i));
        }
        _ink = ink;
    }
    return *_ink;
}

void ShapedLine::draw(QPainter *painter, const QPointF &position) const
{
    _layout->draw(painter, position);
}

std::shared_ptr<const ShapedLine> ShapedLineCache::line(const QString &text, const QFont &font)
{
    if (font != _font) {
        _font = font;
        _entries.clear();
    }
    ++_uses;
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [&](const Entry &entry) { return entry.line->text() == text; });
    if (found != _entries.end()) {
        found->lastUse = _uses;
        return found->line;
    }
    if (_entries.size() >= CacheCapacity) {
        // The line used longest ago goes, a line that a label still shows last.
        const auto victim = std::min_element(_entries.begin(), _entries.end(), [](const Entry &a, const Entry &b) {
            return std::pair(a.line.use_count() > 1, a.lastUse) < std::pair(b.line.use_count() > 1, b.lastUse);
        });
        _entries.erase(victim);
    }
    _entries.push_back({ std::make_shared<const ShapedLine>(text, font), _uses });
    return _entries.back().line;
}
