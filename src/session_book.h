// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "clocks.h"
#include "usage_ledger.h"
#include "usage_types.h"

#include <QFlags>
#include <QList>

#include <chrono>
#include <optional>

// The sessions of one run and the time they account, read from two clocks: a
// session lasts as long as the monotonic clock says, and starts at the wall
// clock as it read when the session began. So a session's end is its start
// plus its duration, and a step of the wall clock or a sleep nobody announced
// never makes a duration negative or the size of the step. Instants are kept
// to whole microseconds, the resolution they are written with, so that a
// written end minus a written start is the written duration exactly.
//
// While the user is away (the machine asleep, the screen locked) no session
// runs: time then counts for no application.
class SessionBook
{
public:
    // Why time counts for nobody; several can hold at once.
    enum class Pause {
        Sleep = 0x1,
        Lock = 0x2,
    };
    Q_DECLARE_FLAGS(Pauses, Pause)

    struct ClosedSession
    {
        AppInfo app;
        SessionRecord record;
    };

    explicit SessionBook(Clocks clocks = {});

    // Ends the running session, if any, into the ledger, and starts one for
    // app, also when it is the same application again; none starts for no
    // application or while paused. The switch happens at `at` (now when not
    // given): the instant the change was announced, however long it took to
    // find out what it was. An instant before the latest switch, pause or
    // resume is taken as that one, so time is never counted twice nor while
    // the user was away.
    std::optional<ClosedSession> switchTo(const std::optional<AppInfo> &app,
                                          const std::optional<ClockReading> &at = std::nullopt);
    // Ends the running session, if any, and starts none until every pause is over.
    std::optional<ClosedSession> pause(Pause reason);
    // Starts nothing by itself: the application in front must be asked for again.
    void resume(Pause reason);
    bool isPaused() const { return _pauses.toInt() != 0; }

    // The application whose session is running, if any.
    const std::optional<AppInfo> &activeApp() const { return _activeApp; }
    std::optional<CurrentAppInfo> currentApp() const;
    // Rows ordered by total time, largest first, the running session included.
    QList<UsageStat> statistics() const;
    const UsageLedger &ledger() const { return _ledger; }
    // The sessions that ended after the first `from` since recording began,
    // the running one, and when recording began.
    SessionLog sessionLog(qsizetype from) const;

    // What is recorded up to now has been written out.
    void markExported();
    // The time recorded since the last markExported() or clear(), the
    // running session's included: what ending the run now would lose.
    std::chrono::microseconds unexportedTime() const;

    // Forgets every session, the running one unrecorded, and records anew
    // from now; pauses stay.
    void clear();

private:
    struct RunningSession
    {
        qint64 startMicros = 0; // wall clock
        std::chrono::microseconds startElapsed {}; // monotonic clock
    };

    std::chrono::microseconds _runningTime() const;
    // The part of the running session that lies after the last export mark.
    std::chrono::microseconds _runningTimeSinceMark() const;
    // The later of at and the latest boundary, which becomes the latest.
    ClockReading _boundaryAt(const std::optional<ClockReading> &at);

    Clocks _clocks;
    UsageLedger _ledger;
    std::optional<AppInfo> _activeApp;
    RunningSession _running;
    Pauses _pauses;
    // Monotonic time of the last export or clear, and what finished since.
    std::chrono::microseconds _markElapsed = std::chrono::microseconds::min();
    std::chrono::microseconds _finishedSinceMark {};
    // The latest switch, pause or resume.
    std::optional<ClockReading> _boundary;
    // Wall instant of the construction or the last clear, and how many clears there were.
    double _recordStart = 0;
    quint64 _generation = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SessionBook::Pauses)
