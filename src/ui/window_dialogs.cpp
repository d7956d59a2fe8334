// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window_dialogs.h"

#include "session_text.h"

#include <QPushButton>

// Asks or tells the user something in a modal box and turns the button clicked into a value for
// the caller. Each function blocks in exec() until the box is closed, while timers and other
// events still run. Format and buttons are set before that call.
QMessageBox::StandardButton showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.exec();
    return box.standardButton(box.clickedButton());
}

CloseAnswer askBeforeClosing(QWidget *parent, std::optional<double> unexported, const QString &directory)
{
    const QString loss = unexported
            ? QStringLiteral("还有 %1 的使用记录没有导出，关闭后将会丢失。").arg(sessionDurationText(*unexported))
            : QStringLiteral("还有没有导出的使用记录，关闭后将会丢失。");
    // Started from a menu, the working directory is nowhere to be seen.
    const QString text = QStringLiteral("%1\n\n“导出并关闭”会把记录保存到目录:\n%2").arg(loss, directory);
    QMessageBox question(QMessageBox::Question, QStringLiteral("确认关闭"), text, QMessageBox::NoButton, parent);
    question.setTextFormat(Qt::PlainText);
    QPushButton *exportAndClose = question.addButton(QStringLiteral("导出并关闭"), QMessageBox::AcceptRole);
    QPushButton *closeOnly = question.addButton(QStringLiteral("直接关闭"), QMessageBox::DestructiveRole);
    QPushButton *cancel = question.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    question.setDefaultButton(exportAndClose);
    question.setEscapeButton(cancel);
    question.exec();

    if (question.clickedButton() == exportAndClose)
        return CloseAnswer::ExportAndClose;
    if (question.clickedButton() == closeOnly)
        return CloseAnswer::CloseOnly;
    return CloseAnswer::Cancel;
}
