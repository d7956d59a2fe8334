#pragma once

#include <QString>

namespace console {

// Writes one line of UTF-8 to standard output and flushes it at once, so a
// pipe or a log file sees every event as it happens.
void writeLine(const QString &line);

} // namespace console
