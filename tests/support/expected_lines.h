// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One console line a test expects: the whole line, or only how it begins
// (for lines that end in a duration or in a failure description).
struct ExpectedLine
{
    QString text;
    bool isPrefix = false;

    static ExpectedLine exactly(const QString &text) { return { text, false }; }
    static ExpectedLine startingWith(const QString &text) { return { text, true }; }
};

// True when actual holds exactly the expected lines; otherwise false, with
// the first difference described in *mismatch.
bool linesMatch(const QStringList &actual, const QList<ExpectedLine> &expected, QString *mismatch);
