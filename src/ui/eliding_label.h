// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

// A one-line label for text from outside: drawn as plain text, cut with "…"
// at the right where it does not fit, and laid out only as far as a screen
// could show it, so a huge text costs no more than a long one. text() keeps
// the whole text. It asks for the height of its line as drawn, in every font
// the line falls back to (CJK, emoji), so descenders and tall glyphs are
// never cut off.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(const QString &text, QWidget *parent = nullptr);

    // What the label draws at its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    QSize withMargins(int textWidth) const;
    // The visible part of the text as one shaped line; measured again only
    // when the text or the font changed.
    QSizeF textExtent() const;

    mutable QString _measured_text;
    mutable QFont _measured_font;
    mutable QSizeF _measured_extent;
};
