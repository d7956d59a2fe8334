// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "squeezed_label.h"

#include "visible_text.h"

#include <QEvent>
#include <QTextDocument>

#include <algorithm>

namespace {

// Every character Qt would break a plain-text line at.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\v'
            || c == u'\f')
            c = u' ';
    }
    return text;
}

} // namespace

SqueezedLabel::SqueezedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // Names come from any X client: markup in them is shown, never followed.
    setTextFormat(Qt::PlainText);
    setText(text);
}

void SqueezedLabel::setText(const QString &text)
{
    if (text == _fullText)
        return;
    _fullText = text;
    _line = oneLine(visiblePart(text));
    _lineWidth = fontMetrics().horizontalAdvance(_line);
    setAccessibleName(text);
    // A new text may ask for another width; the layout decides what it gets.
    updateGeometry();
    _squeeze();
}

QSize SqueezedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return { _lineWidth + 2 * margin() + margins.left() + margins.right(), _lineHeight };
}

QSize SqueezedLabel::minimumSizeHint() const
{
    // Any width will do: the text is cut to fit.
    return { 0, _lineHeight };
}

void SqueezedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _squeeze();
}

void SqueezedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        _lineWidth = fontMetrics().horizontalAdvance(_line);
        _lineHeight = 0;
        _squeeze();
    }
}

void SqueezedLabel::_squeeze()
{
    const int room = contentsRect().width() - 2 * margin();
    const bool fits = _lineWidth <= room && _line.size() == _fullText.size();
    const QString shown = fits ? _line : fontMetrics().elidedText(_line, Qt::ElideRight, room);
    QLabel::setText(shown);
    // Taller scripts and emoji raise the line; it never drops back, so that a
    // later name moves nothing below it.
    _lineHeight = std::max(_lineHeight, QLabel::sizeHint().height());
    // Qt::convertFromPlainText escapes the text: a tool tip takes markup for markup.
    setToolTip(fits ? QString() : Qt::convertFromPlainText(_line, Qt::WhiteSpaceNormal));
}
