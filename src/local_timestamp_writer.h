// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <array>
#include <limits>
#include <vector>

// Local date-times for the many instants of one document, byte for byte the
// C library's breakdown at a fraction of the cost: the C library is asked for
// the offset from UTC at both ends of each day once, and the day's instants
// are broken down from that; a day whose two ends disagree (a transition, a
// leap second) is left to the C library instant by instant. The zone is read when
// the writer is made and kept: one lives as long as the document it writes,
// so no change of zone falls inside its life.
// Room for what LocalTimestampWriter::writeIsoTimestamp() writes.
constexpr int IsoTimestampMaxLength = 26;

class LocalTimestampWriter
{
public:
    LocalTimestampWriter();

    // "YYYY-MM-DDTHH:MM:SS.ffffff" into buf, which must hold
    // IsoTimestampMaxLength bytes; returns its length. The instant is rounded
    // to the nearest microsecond (ties to even), and the fraction is left out
    // when it is zero.
    int writeIsoTimestamp(double epochSeconds, char *buf);

private:
    struct Day
    {
        qint64 day;
        // Local time minus UTC in seconds, or Unsteady.
        qint64 offset;
    };
    static constexpr qint64 Unsteady = std::numeric_limits<qint64>::min();
    static constexpr int DateTextLength = 11;
    static constexpr int SecondTextLength = 19;

    // Asks the C library about a day and keeps the answer.
    const Day &_lookUp(qint64 day);

    // Direct-mapped by day number: a few thousand days of sessions, as long
    // runs and large ledgers span, each looked up once.
    std::vector<Day> _days;
    // The local date and second last written, and their texts: "YYYY-MM-DDT"
    // and "YYYY-MM-DDTHH:MM:SS".
    qint64 _dateDay = Unsteady;
    std::array<char, DateTextLength> _dateText {};
    qint64 _lastSecond = Unsteady;
    std::array<char, SecondTextLength> _secondText {};
};
