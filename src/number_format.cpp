// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "number_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Decimal exponents written in fixed notation; outside them, scientific.
constexpr int FixedExponentMin = -4;
constexpr int FixedExponentMax = 15;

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

int writeShortestDecimal(double value, char *out)
{
    char *const start = out;
    // The shortest digits that read back as the same double, "-d.ddde-XX";
    // the exponent of the first one decides the notation.
    char text[ShortestDecimalMaxLength];
    char *const end = std::to_chars(text, text + ShortestDecimalMaxLength, value, std::chars_format::scientific).ptr;
    char *const mark = std::find(text, end, 'e');
    int exponent = 0;
    std::from_chars(mark + (mark[1] == '+' ? 2 : 1), end, exponent);

    if (exponent < FixedExponentMin || exponent > FixedExponentMax)
        return int(std::copy(text, end, out) - start);
    // The same digits in fixed notation, the point moved by the exponent.
    char *digits = text;
    if (*digits == '-')
        *out++ = *digits++;
    // The first digit moves onto the point, so that all digits are in a row.
    if (digits[1] == '.') {
        digits[1] = digits[0];
        ++digits;
    }
    const auto count = static_cast<int>(mark - digits);
    const int whole = exponent + 1;
    if (whole <= 0) {
        out = std::copy_n("0.", 2, out);
        out = std::fill_n(out, -whole, '0');
        out = std::copy(digits, mark, out);
    } else if (count <= whole) {
        out = std::copy(digits, mark, out);
        out = std::fill_n(out, whole - count, '0');
        out = std::copy_n(".0", 2, out);
    } else {
        out = std::copy_n(digits, whole, out);
        *out++ = '.';
        out = std::copy(digits + whole, mark, out);
    }
    return int(out - start);
}
