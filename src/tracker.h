// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "clocks.h"
#include "session_book.h"
#include "sources/away_source.h"
#include "sources/window_source.h"
#include "usage_types.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

// What an export wrote, or why it failed.
struct ExportResult
{
    QString filename;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
};

// Accounts usage sessions per application for the current run: the
// application in front comes from the desktop's window daemon, and time the
// user is away (the machine asleep, the screen locked) from logind.
class AppUsageTracker : public QObject
{
    Q_OBJECT

public:
    // The application in front comes from window_source, the user's absence
    // from away_source; without one, the user is never away.
    explicit AppUsageTracker(std::unique_ptr<WindowSource> window_source,
                             std::unique_ptr<AwaySource> away_source = nullptr, Clocks clocks = {},
                             QObject *parent = nullptr);
    ~AppUsageTracker() override;

    // Starts following the desktop without waiting for it: whether tracking
    // began comes as start_finished, once the services have answered. True
    // when tracking is under way already on return.
    bool start_tracking();
    void stop_tracking();

    // Rows ordered by total time, largest first; empty when the lock stayed busy.
    QList<UsageStat> get_current_usage_stats();
    // The running session; nothing when no application is active or the lock stayed busy.
    std::optional<CurrentAppInfo> get_current_app();

    // The sessions finished after the first `from` since the start of the run
    // or the last clear, in the order they ended, with the running one and
    // when recording began; nothing when the lock stayed busy.
    std::optional<SessionLog> get_finished_sessions(qsizetype from);

    // Seconds recorded since the last export or clear, the running session's
    // included; nothing when the lock stayed busy.
    std::optional<double> get_unexported_time();

    void clear_data();
    // Writes the finished sessions as JSON; without a name, one is made from the local time.
    ExportResult export_data(const QString &filename = QString());
    // Where an export without a name goes: the working directory, as an absolute path.
    QString export_directory() const;

Q_SIGNALS:
    void app_changed(const AppInfo &app);
    void stats_updated(const QList<UsageStat> &rows);
    // Start-up is over, its lines written: tracking or not.
    void start_finished(bool tracking);
    // Why nothing is tracked: nothing can follow the window here, or
    // following has ended; in words a user can act on. Empty once a source
    // that could not start is followed after all.
    void tracking_problem(const QString &text);

private Q_SLOTS:
    void _emit_stats_update();

private:
    void _on_active_app_changed(const std::optional<AppInfo> &app, const std::optional<ClockReading> &announced);
    void _on_window_source_started(bool following);
    void _on_window_source_connected();
    void _on_window_source_unavailable(const QString &reason);
    void _on_window_source_stopped(const QString &reason);
    void _switch_app(const std::optional<AppInfo> &new_app, const std::optional<ClockReading> &at = std::nullopt);
    void _pause(SessionBook::Pause reason);
    void _resume(SessionBook::Pause reason);
    void _report_switch(const std::optional<SessionBook::ClosedSession> &closed);

    void _start_window_source();

    std::unique_ptr<WindowSource> _window_source;
    std::unique_ptr<AwaySource> _away_source;
    Clocks _clocks;
    // Guards _book; readers give up after a short wait.
    QMutex mutex;
    SessionBook _book;
    bool is_tracking = false;
    // start_tracking() was called and start-up has not finished.
    bool _starting = false;
    // The away source has told whether the screen is locked; it tells once.
    bool _away_ready = false;
    bool _stopped = false;
    QTimer stats_timer;
};
