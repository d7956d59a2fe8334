// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "number_format.h"

#include <cstdio>

QString fixedDecimals(double value, int decimals)
{
    char buf[400]; // wide enough for the largest double in fixed notation
    const int length = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return QString::fromLatin1(buf, length);
}
