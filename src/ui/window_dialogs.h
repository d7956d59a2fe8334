// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMessageBox>

#include <optional>

// The window's message boxes. File names, error descriptions and durations
// are shown as they are, never as markup.

// Like QMessageBox's static functions, with plain text.
QMessageBox::StandardButton showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::Ok);

enum class CloseAnswer {
    ExportAndClose,
    CloseOnly,
    Cancel,
};

// Asks whether to export before closing loses what no file holds: unexported
// seconds, or nothing where that is not known; the export would go to
// directory. Return exports and closes; Escape and closing the question cancel.
CloseAnswer askBeforeClosing(QWidget *parent, std::optional<double> unexported, const QString &directory);
