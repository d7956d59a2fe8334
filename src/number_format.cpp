// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "number_format.h"

#include <charconv>

QString fixedDecimals(double value, int decimals)
{
    // to_chars writes as printf does in the C locale, whatever locale the
    // process runs in: QApplication puts the C library in the user's, where
    // printf would write "0,4" or grouped digits.
    char buf[400]; // wide enough for the largest double in fixed notation
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    Q_ASSERT(ec == std::errc());
    return QString::fromLatin1(buf, end - buf);
}
