// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "local_timestamp_writer.h"

#include "civil_time.h"

#include <cstring>
#include <ctime>

using namespace civil;

namespace {

// Days kept: more than ten years of sessions. A power of two, so that a
// day's slot is its low bits, negative days included.
constexpr qint64 CachedDays = 4096;
static_assert((CachedDays & (CachedDays - 1)) == 0);

} // namespace

LocalTimestampWriter::LocalTimestampWriter() : _days(size_t(CachedDays))
{
    tzset();
    // Each slot starts with a day that belongs in the next one, so no lookup
    // finds what was never filled.
    for (qint64 slot = 0; slot < CachedDays; ++slot)
        _days[size_t(slot)] = { slot + 1, Unsteady };
}

int LocalTimestampWriter::writeIsoTimestamp(double epochSeconds, char *buf)
{
    const Instant instant = toInstant(epochSeconds);
    const qint64 dayNumber = floorDivide(qint64(instant.seconds), SecondsPerDay);
    const Day &cached = _days[size_t(dayNumber & (CachedDays - 1))];
    const Day &day = cached.day == dayNumber ? cached : _lookUp(dayNumber);
    if (day.offset == Unsteady)
        return writeIso(libraryLocalTime(instant), buf);

    // A session's end is the next one's start, and instants come in runs on
    // the same date: the text of the last second and of its date are kept.
    // Both are copied only well after they were written, and written with
    // the stores that make the output, so that no read waits on a store.
    const qint64 localSeconds = qint64(instant.seconds) + day.offset;
    if (localSeconds == _lastSecond) {
        std::memcpy(buf, _secondText.data(), SecondTextLength);
    } else {
        const qint64 localDay = floorDivide(localSeconds, SecondsPerDay);
        if (localDay != _dateDay) {
            _dateDay = localDay;
            writeDate(civilFromDays(localDay), _dateText.data());
        }
        const qint64 secondOfDay = localSeconds - localDay * SecondsPerDay;
        const int hour = static_cast<int>(secondOfDay / SecondsPerHour);
        const int minute = static_cast<int>(secondOfDay % SecondsPerHour / SecondsPerMinute);
        const int second = static_cast<int>(secondOfDay % SecondsPerMinute);
        for (char *text : { buf, _secondText.data() }) {
            std::memcpy(text, _dateText.data(), DateTextLength);
            writeClock(hour, minute, second, text + DateTextLength);
        }
        _lastSecond = localSeconds;
    }
    return SecondTextLength + writeFraction(instant.micros, buf + SecondTextLength);
}

const LocalTimestampWriter::Day &LocalTimestampWriter::_lookUp(qint64 day)
{
    const qint64 first = day * SecondsPerDay;
    const qint64 last = first + SecondsPerDay - 1;
    qint64 atFirst = 0;
    qint64 atLast = 0;
    // No two transitions of any zone lie within a day of each other, so
    // ends that agree mean the offset holds all day.
    const bool steady =
            libraryOffset(std::time_t(first), atFirst) && libraryOffset(std::time_t(last), atLast) && atFirst == atLast;
    Day &slot = _days[size_t(day & (CachedDays - 1))];
    slot = { day, steady ? atFirst : Unsteady };
    return slot;
}
