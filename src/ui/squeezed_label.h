// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

// A one-line label for text from outside, in the manner of KDE's
// KSqueezedTextLabel: plain text, cut at the end with "…" where its room is
// too narrow, and then the whole text in its tool tip. A screen reader reads
// the whole text by name. Line breaks show as spaces, and only as much of the
// text as a screen could show is measured, so a huge name costs no more than a
// long one. It asks for the width of its whole text but takes any less, and
// for the height of the tallest line it has shown.
class SqueezedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit SqueezedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // Hides QLabel::setText: QLabel::text() is what is shown, fullText() what was set.
    void setText(const QString &text);
    QString fullText() const { return _fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _squeeze();

    QString _fullText;
    // The whole text on one line, as far as a screen could show it.
    QString _line;
    int _lineWidth = 0;
    int _lineHeight = 0;
};
