// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "expected_lines.h"

#include <algorithm>

namespace {

// Huge lines are cut short in the description.
constexpr qsizetype ShownLength = 200;

// The length counts UTF-16 units: a line of 250 becomes its first 200 followed by "... (250
// characters)".
QString shown(const QString &line)
{
    if (line.size() <= ShownLength)
        return line;
    return QStringLiteral("%1... (%2 characters)").arg(line.left(ShownLength)).arg(line.size());
}

} // namespace

bool linesMatch(const QStringList &actual, const QList<ExpectedLine> &expected, QString *mismatch)
{
    for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        const ExpectedLine &line = expected.at(i);
        const bool match = line.isPrefix ? actual.at(i).startsWith(line.text) : actual.at(i) == line.text;
        if (!match) {
            *mismatch =
                    QStringLiteral("line %1 is '%2', expected %3'%4'")
                            .arg(i)
                            .arg(shown(actual.at(i)),
                                 line.isPrefix ? QStringLiteral("a line starting with ") : QString(), shown(line.text));
            return false;
        }
    }
    if (actual.size() != expected.size()) {
        *mismatch = QStringLiteral("%1 lines, expected %2; the first extra one is '%3'")
                            .arg(actual.size())
                            .arg(expected.size())
                            .arg(shown(actual.size() > expected.size() ? actual.at(expected.size())
                                                                       : expected.at(actual.size()).text));
        return false;
    }
    return true;
}
