// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "eliding_label.h"

#include "visible_text.h"

#include <QPainter>
#include <QStyle>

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
    return withMargins(fontMetrics().horizontalAdvance(visiblePart(text())));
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
    return { textWidth + margins.left() + margins.right() + m,
             fontMetrics().height() + margins.top() + margins.bottom() + m };
}
