// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace console {

// Writes one line of UTF-8 to standard output and flushes it at once, so a
// pipe or a log file sees every event as it happens. Line breaks and other
// control characters in it (names from the bus may hold any) are written as
// the escapes \n, \r and \uXXXX, so one call is always one line.
void writeLine(const QString &line);

} // namespace console
