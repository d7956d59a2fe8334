// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// value with exactly `decimals` decimals (at most a few dozen), rounded the
// printf way: to the nearest, ties to even on the exact double. The same
// text under every locale: ASCII digits, "." as the decimal point, no grouping.
QString fixedDecimals(double value, int decimals);

// Whether a and b read the same under fixedDecimals(), without making either text.
bool sameFixedDecimals(double a, double b, int decimals);
