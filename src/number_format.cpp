// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "number_format.h"

#include <charconv>
#include <cstring>

namespace {

// Wide enough for the largest double in fixed notation.
constexpr size_t FixedTextCapacity = 400;

struct FixedText
{
    char chars[FixedTextCapacity];
    size_t length;
};

// to_chars writes as printf does in the C locale, whatever locale the
// process runs in: QApplication puts the C library in the user's, where
// printf would write "0,4" or grouped digits.
void writeFixed(FixedText &text, double value, int decimals)
{
    const auto [end, ec] =
            std::to_chars(text.chars, text.chars + FixedTextCapacity, value, std::chars_format::fixed, decimals);
    Q_ASSERT(ec == std::errc());
    text.length = size_t(end - text.chars);
}

} // namespace

QString fixedDecimals(double value, int decimals)
{
    FixedText text;
    writeFixed(text, value, decimals);
    return QString::fromLatin1(text.chars, qsizetype(text.length));
}

bool sameFixedDecimals(double a, double b, int decimals)
{
    FixedText first;
    FixedText second;
    writeFixed(first, a, decimals);
    writeFixed(second, b, decimals);
    return first.length == second.length && std::memcmp(first.chars, second.chars, first.length) == 0;
}
