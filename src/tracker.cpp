// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tracker.h"

#include "console.h"
#include "number_format.h"
#include "sources/away_source.h"
#include "sources/window_source.h"

#include <chrono>
#include <mutex>

namespace {

// Readers give up after this long, so a busy writer never stalls the window.
constexpr auto ReaderLockWait = std::chrono::milliseconds(100);

} // namespace

AppUsageTracker::AppUsageTracker(std::unique_ptr<WindowSource> window_source, std::unique_ptr<AwaySource> away_source,
                                 Clocks clocks, QObject *parent)
    : QObject(parent), _window_source(std::move(window_source)), _away_source(std::move(away_source)), _clocks(clocks),
      _book(std::move(clocks))
{
    connect(_window_source.get(), &WindowSource::active_app_changed, this, &AppUsageTracker::_on_active_app_changed);
    connect(_window_source.get(), &WindowSource::started, this, &AppUsageTracker::_on_window_source_started);
    connect(_window_source.get(), &WindowSource::connected, this, &AppUsageTracker::_on_window_source_connected);
    connect(_window_source.get(), &WindowSource::unavailable, this, &AppUsageTracker::_on_window_source_unavailable);
    connect(_window_source.get(), &WindowSource::stopped, this, &AppUsageTracker::_on_window_source_stopped);

    if (_away_source) {
        // Whether the screen is locked is known, or has been waited for long
        // enough, before the window in front is asked for, so that a start
        // behind a locked screen counts nothing.
        connect(_away_source.get(), &AwaySource::ready, this, [this] {
            _away_ready = true;
            _start_window_source();
        });
        connect(_away_source.get(), &AwaySource::preparing_for_sleep, this, [this] {
            console::writeLine(QStringLiteral("系统即将休眠"));
            _pause(SessionBook::Pause::Sleep);
        });
        connect(_away_source.get(), &AwaySource::woke, this, [this] {
            console::writeLine(QStringLiteral("系统已唤醒"));
            _resume(SessionBook::Pause::Sleep);
        });
        connect(_away_source.get(), &AwaySource::lock_changed, this, [this](bool locked) {
            if (locked) {
                console::writeLine(QStringLiteral("屏幕已锁定"));
                _pause(SessionBook::Pause::Lock);
            } else {
                console::writeLine(QStringLiteral("屏幕已解锁"));
                _resume(SessionBook::Pause::Lock);
            }
        });
    }

    connect(&stats_timer, &QTimer::timeout, this, &AppUsageTracker::_emit_stats_update);
    stats_timer.start(_clocks.statisticsPeriod);
}

AppUsageTracker::~AppUsageTracker() = default;

bool AppUsageTracker::start_tracking()
{
    if (is_tracking || _starting)
        return is_tracking;
    _starting = true;
    _stopped = false;
    // Started again after a stop, the away source is ready already.
    if (_away_source && !_away_ready)
        _away_source->start();
    else
        _start_window_source();
    return is_tracking;
}

void AppUsageTracker::_start_window_source()
{
    if (_starting)
        _window_source->start();
}

void AppUsageTracker::_on_window_source_started(bool following)
{
    _starting = false;
    is_tracking = following && !_stopped;
    if (following)
        console::writeLine(QStringLiteral("开始跟踪应用程序使用情况"));
    else
        console::writeLine(QStringLiteral("无法开始跟踪：DBus连接失败"));
    Q_EMIT start_finished(following);
}

void AppUsageTracker::stop_tracking()
{
    // A start-up still under way ends without tracking.
    _stopped = true;
    if (!is_tracking)
        return;
    _switch_app(std::nullopt);
    is_tracking = false;
    console::writeLine(QStringLiteral("停止跟踪应用程序使用情况"));
}

void AppUsageTracker::_on_active_app_changed(const std::optional<AppInfo> &app,
                                             const std::optional<ClockReading> &announced)
{
    // While the user is away nothing starts, and nothing runs to be ended.
    if (_book.isPaused())
        return;
    _switch_app(app, announced);
}

void AppUsageTracker::_on_window_source_connected()
{
    // A daemon that appears after start-up is tracked from then on, unless
    // the user has stopped tracking since.
    if (is_tracking || _stopped)
        return;
    is_tracking = true;
    console::writeLine(QStringLiteral("开始跟踪应用程序使用情况"));
    Q_EMIT tracking_problem(QString());
}

void AppUsageTracker::_on_window_source_unavailable(const QString &reason)
{
    const QString text = QStringLiteral("无法跟踪活动窗口: %1").arg(reason);
    console::writeLine(text);
    Q_EMIT tracking_problem(text);
}

void AppUsageTracker::_on_window_source_stopped(const QString &reason)
{
    // Whatever was in front is no longer known from this instant: its
    // session ends now, and the table shows it once more before it rests.
    if (_book.activeApp())
        _switch_app(std::nullopt);
    const QString text = QStringLiteral("跟踪已停止: %1").arg(reason);
    console::writeLine(text);
    if (is_tracking)
        Q_EMIT stats_updated(get_current_usage_stats());
    is_tracking = false;
    Q_EMIT tracking_problem(text);
}

void AppUsageTracker::_switch_app(const std::optional<AppInfo> &new_app, const std::optional<ClockReading> &at)
{
    std::optional<SessionBook::ClosedSession> closed;
    {
        const QMutexLocker locker(&mutex);
        closed = _book.switchTo(new_app, at);
    }
    _report_switch(closed);
}

void AppUsageTracker::_pause(SessionBook::Pause reason)
{
    std::optional<SessionBook::ClosedSession> closed;
    {
        const QMutexLocker locker(&mutex);
        closed = _book.pause(reason);
    }
    _report_switch(closed);
}

void AppUsageTracker::_resume(SessionBook::Pause reason)
{
    bool still_paused = false;
    {
        const QMutexLocker locker(&mutex);
        _book.resume(reason);
        still_paused = _book.isPaused();
    }
    // What is in front now is asked for, as at start-up.
    if (!still_paused)
        _window_source->request_active_app();
}

void AppUsageTracker::_report_switch(const std::optional<SessionBook::ClosedSession> &closed)
{
    if (closed) {
        console::writeLine(QStringLiteral("结束应用会话: %1, 时长: %2秒")
                                   .arg(closed->app.name, fixedDecimals(closed->record.duration, 1)));
    }
    // Read without the lock: only this thread changes it. Handlers run at
    // once on this thread and call back into the readers.
    const std::optional<AppInfo> started = _book.activeApp();
    if (started) {
        console::writeLine(QStringLiteral("开始应用会话: %1").arg(started->name));
        Q_EMIT app_changed(*started);
    } else {
        console::writeLine(QStringLiteral("没有活动应用"));
        Q_EMIT app_changed(AppInfo {});
    }
}

QList<UsageStat> AppUsageTracker::get_current_usage_stats()
{
    std::unique_lock<QMutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(ReaderLockWait)) {
        console::writeLine(QStringLiteral("警告: 无法获取锁，返回空数据"));
        return {};
    }
    return _book.statistics();
}

std::optional<CurrentAppInfo> AppUsageTracker::get_current_app()
{
    std::unique_lock<QMutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(ReaderLockWait)) {
        console::writeLine(QStringLiteral("警告: 无法获取锁获取当前应用"));
        return std::nullopt;
    }
    return _book.currentApp();
}

std::optional<SessionLog> AppUsageTracker::get_finished_sessions(qsizetype from)
{
    std::unique_lock<QMutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(ReaderLockWait)) {
        console::writeLine(QStringLiteral("警告: 无法获取锁获取会话列表"));
        return std::nullopt;
    }
    return _book.sessionLog(from);
}

std::optional<double> AppUsageTracker::get_unexported_time()
{
    std::unique_lock<QMutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(ReaderLockWait)) {
        console::writeLine(QStringLiteral("警告: 无法获取锁获取未导出时长"));
        return std::nullopt;
    }
    return std::chrono::duration<double>(_book.unexportedTime()).count();
}

void AppUsageTracker::_emit_stats_update()
{
    if (!is_tracking)
        return;
    Q_EMIT stats_updated(get_current_usage_stats());
}

void AppUsageTracker::clear_data()
{
    const QMutexLocker locker(&mutex);
    _book.clear();
    console::writeLine(QStringLiteral("使用数据已清除"));
}
