// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console.h"

#include <algorithm>
#include <cstdio>

namespace {

// What text from the bus could smuggle into a line: line breaks, and the
// control characters (C0, DEL, C1) that make up terminal escape sequences.
// Tabs do no harm.
bool needsEscape(QChar c)
{
    const char16_t u = c.unicode();
    return (u < u' ' && u != u'\t') || (u >= u'\x7f' && u <= u'\x9f') || u == u'\u2028' || u == u'\u2029';
}

QString escaped(const QString &line)
{
    QString result;
    result.reserve(line.size());
    for (const QChar c : line) {
        if (!needsEscape(c))
            result += c;
        else if (c == u'\n')
            result += QLatin1String("\\n");
        else if (c == u'\r')
            result += QLatin1String("\\r");
        else
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return result;
}

} // namespace

namespace console {

void writeLine(const QString &line)
{
    const bool isOneLine = std::none_of(line.cbegin(), line.cend(), needsEscape);
    QByteArray bytes = isOneLine ? line.toUtf8() : escaped(line).toUtf8();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace console
