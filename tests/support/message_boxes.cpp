// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

constexpr int BoxPollMs = 20;
// A box still open this long after its answer was given is closed by force.
constexpr int BoxAnswerTimeoutMs = 5000;

QString labelOf(const QAbstractButton *button)
{
    return button ? button->text() : QString();
}

SeenBox seen(const QMessageBox *box)
{
    QMap<QMessageBox::StandardButton, QString> buttonTexts;
    QStringList labels;
    for (QAbstractButton *button : box->buttons()) {
        labels << button->text();
        if (box->standardButton(button) != QMessageBox::NoButton)
            buttonTexts.insert(box->standardButton(button), button->text());
    }
    return { box->windowTitle(),
             box->text(),
             box->textFormat(),
             buttonTexts,
             box->icon(),
             box->standardButtons(),
             box->standardButton(box->defaultButton()),
             labels,
             labelOf(box->defaultButton()),
             labelOf(box->escapeButton()) };
}

} // namespace

// If the box has no such button nothing is clicked, and the box stays open until answerBoxes()
// rejects it.
BoxAnswer clickButton(QMessageBox::StandardButton which)
{
    return [which](QMessageBox *box) {
        if (QAbstractButton *button = box->button(which))
            button->click();
    };
}

BoxAnswer clickButton(const QString &text)
{
    return [text](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                button->click();
    };
}

BoxAnswer pressKey(Qt::Key key)
{
    return [key](QMessageBox *box) { QTest::keyClick(box, key); };
}

BoxAnswer closeBox()
{
    return [](QMessageBox *box) { box->close(); };
}

// The trigger is expected to block in the event loop of a modal box; the timer fires inside that
// loop and answers from there. Once the trigger returns, the timer goes out of scope and polling
// ends, so boxes opened later are not seen.
QList<SeenBox> answerBoxes(const QList<BoxAnswer> &answers, const std::function<void()> &trigger)
{
    QList<SeenBox> boxes;
    // A guarded pointer: the next box may well reuse the address of the last.
    QPointer<QMessageBox> answered;
    QElapsedTimer sinceAnswer;
    QTimer poll;
    poll.setInterval(BoxPollMs);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The same box is still up: it has had its one answer and is only given time to close.
        if (box == answered) {
            if (sinceAnswer.elapsed() > BoxAnswerTimeoutMs)
                box->reject();
            return;
        }
        // Recorded before the answer runs, because the box may be gone afterwards.
        boxes.append(seen(box));
        answered = box;
        sinceAnswer.start();
        // The box is already in the list, so its answer sits at size minus one. With two answers,
        // the second box uses index 1 and a third is rejected.
        if (boxes.size() <= answers.size())
            answers[boxes.size() - 1](box);
        else
            box->reject();
    });
    poll.start();
    trigger();
    return boxes;
}
