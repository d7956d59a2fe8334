// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstddef>

// value with exactly `decimals` decimals (at most a few dozen), rounded the
// printf way: to the nearest, ties to even on the exact double. The same
// text under every locale: ASCII digits, "." as the decimal point, no grouping.
QString fixedDecimals(double value, int decimals);

// Whether a and b read the same under fixedDecimals(), without making either text.
bool sameFixedDecimals(double a, double b, int decimals);

// Room for the longest text writeShortestDecimal() writes
// ("-2.2250738585072014e-308", "-0.00012345678901234567") with space to spare.
inline constexpr std::size_t ShortestDecimalMaxLength = 32;

// A finite value in the shortest decimal form that reads back to the same
// double: fixed notation ("5.0", "0.0001") while the decimal exponent is
// -4..15, scientific otherwise ("1e-05", "1.5e+16"). Writes into out, which
// must hold ShortestDecimalMaxLength bytes, and returns the length written.
int writeShortestDecimal(double value, char *out);
