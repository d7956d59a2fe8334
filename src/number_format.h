#pragma once

#include <QString>

// value with exactly `decimals` decimals, rounded the printf way: to the
// nearest, ties to even on the exact double.
QString fixedDecimals(double value, int decimals);
