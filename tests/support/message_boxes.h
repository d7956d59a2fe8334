// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

// What a message box showed.
struct SeenBox
{
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMap<QMessageBox::StandardButton, QString> buttonTexts;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Every button's text in the order of the box's buttons, and which of
    // them Return and Escape press; for boxes with buttons of their own.
    QStringList buttonLabels;
    QString defaultLabel;
    QString escapeLabel;
};

using BoxAnswer = std::function<void(QMessageBox *)>;

BoxAnswer clickButton(QMessageBox::StandardButton which);
// Clicks the button with this text.
BoxAnswer clickButton(const QString &text);
BoxAnswer pressKey(Qt::Key key);
// Closes the box as its window's close button does.
BoxAnswer closeBox();

// Runs trigger, answering the message boxes it opens one by one with the
// given answers. Boxes beyond the answers, and boxes an answer left open, are
// rejected, so nothing ever waits for a user.
QList<SeenBox> answerBoxes(const QList<BoxAnswer> &answers, const std::function<void()> &trigger);
