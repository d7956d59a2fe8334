// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <cstddef>

namespace console {

// At most this much output waits for a reader that does not keep up: many
// seconds of the busiest console, so only a reader that stops reading for a
// long time loses lines, and memory stays bounded however long it stops.
inline constexpr std::size_t QueueCapacityBytes = 4 * 1024 * 1024;

// Writes one line of UTF-8 to standard output and returns at once. While the
// reader takes what it is given, the line goes out from the calling thread in
// one write that cannot wait; only when the output would make it wait does
// the line, and every line after it, go to a writer thread of its own, in
// order, until that has caught up. Line breaks and other control characters
// in it (names from the bus may hold any) are written as the escapes \n, \r
// and \uXXXX, so one call is always one line. Whatever reads standard output
// can neither stall nor end the program: a line that finds the queue full (a
// reader that has not read for a long time) is dropped whole, and so are
// lines a closed or failing output refuses.
void writeLine(const QString &line);

// Waits until every line handed to the writer thread so far has been written
// or dropped, or until the deadline; true when nothing is left waiting.
bool waitUntilWritten(QDeadlineTimer deadline);

} // namespace console
