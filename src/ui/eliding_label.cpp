// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "eliding_label.h"

#include "visible_text.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace {

const QString Ellipsis = QStringLiteral("\u2026");
// Line breaks in a name are drawn as spaces: the label has room for one line.
constexpr int OneLine = Qt::TextSingleLine;

} // namespace

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // Set before the text, so no text is ever taken for markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(visiblePart(text()), Qt::ElideRight, textRect().width(), OneLine);
}

QSize ElidingLabel::sizeHint() const
{
    return withMargins(int(std::ceil(textExtent().width())));
}

QSize ElidingLabel::minimumSizeHint() const
{
    return withMargins(fontMetrics().horizontalAdvance(Ellipsis));
}

void ElidingLabel::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    style()->drawItemText(&painter, textRect(),
                          int(QStyle::visualAlignment(layoutDirection(), alignment())) | OneLine, palette(),
                          isEnabled(), shownText(), foregroundRole());
}

QRect ElidingLabel::textRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QSize ElidingLabel::withMargins(int textWidth) const
{
    const QMargins margins = contentsMargins();
    const int m = 2 * margin();
    const int lineHeight = qMax(fontMetrics().height(), int(std::ceil(textExtent().height())));
    return { textWidth + margins.left() + margins.right() + m, lineHeight + margins.top() + margins.bottom() + m };
}

QSizeF ElidingLabel::textExtent() const
{
    QString line = visiblePart(text());
    if (line == _measured_text && font() == _measured_font && _measured_extent.isValid())
        return _measured_extent;
    _measured_text = line;
    _measured_font = font();
    // Drawn on one line, breaks and tabs as spaces.
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    QTextLayout layout(line, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine shaped = layout.createLine();
    layout.endLayout();
    _measured_extent = QSizeF(shaped.naturalTextWidth(), shaped.height());
    return _measured_extent;
}
