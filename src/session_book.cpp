// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "session_book.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double MicrosPerSecond = 1e6;

// Turns whole microseconds into the seconds the records hold. Sums are made on the integers first
// and converted last, so 103500000 becomes 103.5 without rounding picked up on the way.
double seconds(qint64 micros)
{
    return double(micros) / MicrosPerSecond;
}

} // namespace

SessionBook::SessionBook(Clocks clocks) : _clocks(std::move(clocks)), _recordStart(_clocks.wall())
{ }

std::optional<SessionBook::ClosedSession> SessionBook::switchTo(const std::optional<AppInfo> &app,
                                                                const std::optional<ClockReading> &at)
{
    const ClockReading when = _boundaryAt(at);
    std::optional<ClosedSession> closed;
    if (_activeApp) {
        const qint64 duration = std::max<qint64>((when.monotonic - _running.startElapsed).count(), 0);
        const SessionRecord record { seconds(_running.startMicros), seconds(_running.startMicros + duration),
                                     seconds(duration) };
        _ledger.addSession(_activeApp->app_key(), _activeApp->name, record);
        closed = ClosedSession { *_activeApp, record };
        _finishedSinceMark += _runningTimeSinceMark();
    }

    _activeApp.reset();
    if (app && !isPaused()) {
        _activeApp = app;
        _running = { std::llround(when.wall * MicrosPerSecond), when.monotonic };
    }
    return closed;
}

std::optional<SessionBook::ClosedSession> SessionBook::pause(Pause reason)
{
    _pauses.setFlag(reason);
    return switchTo(std::nullopt);
}

// Moves the boundary to now, so a window change announced during the pause but resolved after it
// starts its session here: resumed at monotonic 80 s, a change announced at 75 s counts from 80 s.
void SessionBook::resume(Pause reason)
{
    _pauses.setFlag(reason, false);
    _boundaryAt(std::nullopt);
}

std::optional<CurrentAppInfo> SessionBook::currentApp() const
{
    if (!_activeApp)
        return std::nullopt;
    return CurrentAppInfo { _activeApp->name, _activeApp->desktop_file,
                            seconds(std::max<qint64>(_runningTime().count(), 0)), seconds(_running.startMicros) };
}

QList<UsageStat> SessionBook::statistics() const
{
    const double runningTime = _activeApp ? seconds(std::max<qint64>(_runningTime().count(), 0)) : 0;
    const QString activeKey = _activeApp ? _activeApp->app_key() : QString();

    double totalAllTime = runningTime;
    for (const UsageLedger::Entry &entry : _ledger.entries())
        totalAllTime += entry.record.total_time;

    QList<UsageStat> rows;
    rows.reserve(qsizetype(_ledger.entries().size()));
    for (const UsageLedger::Entry &entry : _ledger.entries()) {
        UsageStat row;
        row.app_name = entry.record.name.isEmpty() ? entry.key : entry.record.name;
        row.desktop_file = entry.key;
        row.total_time = entry.record.total_time;
        if (_activeApp && entry.key == activeKey)
            row.total_time += runningTime;
        row.session_count = entry.record.sessions.size();
        row.percentage = totalAllTime > 0 ? row.total_time / totalAllTime * 100 : 0;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const UsageStat &a, const UsageStat &b) { return a.total_time > b.total_time; });
    return rows;
}

SessionLog SessionBook::sessionLog(qsizetype from) const
{
    SessionLog log;
    log.generation = _generation;
    log.recordStart = _recordStart;
    log.now = _clocks.wall();
    const std::vector<UsageLedger::Place> &order = _ledger.sessionsInOrder();
    log.from = std::clamp<qsizetype>(from, 0, qsizetype(order.size()));
    log.sessions.reserve(qsizetype(order.size()) - log.from);
    for (auto place = order.begin() + log.from; place != order.end(); ++place) {
        const UsageLedger::Entry &entry = _ledger.entries()[place->entry];
        const SessionRecord &record = entry.record.sessions[place->session];
        log.sessions.append({ entry.key, entry.record.name, record.start, record.end });
    }
    if (_activeApp) {
        const double start = seconds(_running.startMicros);
        log.running = SessionSpan { _activeApp->app_key(), _activeApp->name, start,
                                    start + seconds(std::max<qint64>(_runningTime().count(), 0)) };
    }
    return log;
}

void SessionBook::markExported()
{
    _markElapsed = _clocks.monotonic();
    _finishedSinceMark = {};
}

std::chrono::microseconds SessionBook::unexportedTime() const
{
    return _finishedSinceMark + (_activeApp ? _runningTimeSinceMark() : std::chrono::microseconds {});
}

void SessionBook::clear()
{
    _ledger.clear();
    _activeApp.reset();
    markExported();
    _recordStart = _clocks.wall();
    ++_generation;
}

// Only the monotonic times are compared, since the wall clock may be set back. When the older
// boundary wins, its whole reading is taken, which keeps the wall and monotonic times a pair from
// one moment.
ClockReading SessionBook::_boundaryAt(const std::optional<ClockReading> &at)
{
    ClockReading when = at.value_or(_clocks.now());
    if (_boundary && when.monotonic < _boundary->monotonic)
        when = *_boundary;
    _boundary = when;
    return when;
}

std::chrono::microseconds SessionBook::_runningTime() const
{
    return _clocks.monotonic() - _running.startElapsed;
}

std::chrono::microseconds SessionBook::_runningTimeSinceMark() const
{
    // For a session started at 10 s, a mark at 40 s and a clock at 55 s this gives 15 s. Before
    // the first mark _markElapsed is the smallest value there is; taking the later of the two also
    // keeps it out of the subtraction, where it could overflow.
    const std::chrono::microseconds since = std::max(_running.startElapsed, _markElapsed);
    return std::max(_clocks.monotonic() - since, std::chrono::microseconds {});
}
