// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tracker.h"

#include "console.h"
#include "number_format.h"

#include <QDBusInterface>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

constexpr auto StatsInterval = std::chrono::milliseconds(2000);
// Readers give up after this long, so a busy writer never stalls the window.
constexpr auto ReaderLockWait = std::chrono::milliseconds(100);

} // namespace

AppUsageTracker::AppUsageTracker(const QDBusConnection &bus, Clock clock, QObject *parent)
    : QObject(parent), session_bus(bus), _clock(std::move(clock))
{
    connect(&stats_timer, &QTimer::timeout, this, &AppUsageTracker::_emit_stats_update);
    stats_timer.start(StatsInterval);
}

AppUsageTracker::~AppUsageTracker() = default;

bool AppUsageTracker::start_tracking()
{
    if (is_tracking)
        return true;
    if (connect_to_dbus()) {
        is_tracking = true;
        console::writeLine(QStringLiteral("开始跟踪应用程序使用情况"));
    } else {
        console::writeLine(QStringLiteral("无法开始跟踪：DBus连接失败"));
    }
    return is_tracking;
}

void AppUsageTracker::stop_tracking()
{
    if (!is_tracking)
        return;
    _switch_app(std::nullopt);
    is_tracking = false;
    console::writeLine(QStringLiteral("停止跟踪应用程序使用情况"));
}

void AppUsageTracker::_switch_app(const std::optional<AppInfo> &new_app)
{
    {
        const QMutexLocker locker(&mutex);
        const double current_time = _clock();
        if (active_app && current_session_start) {
            const double duration = current_time - *current_session_start;
            UsageRecord &record = usage_data.recordFor(active_app->app_key());
            record.total_time += duration;
            record.name = active_app->name;
            record.sessions.append({ *current_session_start, current_time, duration });
            console::writeLine(QStringLiteral("结束应用会话: %1, 时长: %2秒")
                                       .arg(active_app->name, fixedDecimals(duration, 1)));
        }
        active_app = new_app;
        current_session_start = new_app ? std::optional<double>(current_time) : std::nullopt;
    }

    // Handlers run at once on this thread and call back into the readers.
    if (new_app) {
        console::writeLine(QStringLiteral("开始应用会话: %1").arg(new_app->name));
        Q_EMIT app_changed(*new_app);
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

    const double current_time = _clock();
    const bool running = active_app && current_session_start;
    const double running_time = running ? current_time - *current_session_start : 0;
    const QString active_key = running ? active_app->app_key() : QString();

    double total_all_time = 0;
    for (const UsageLedger::Entry &entry : usage_data.entries())
        total_all_time += entry.record.total_time;
    if (running)
        total_all_time += running_time;

    QList<UsageStat> rows;
    rows.reserve(static_cast<qsizetype>(usage_data.entries().size()));
    for (const UsageLedger::Entry &entry : usage_data.entries()) {
        UsageStat row;
        row.app_name = entry.record.name.isEmpty() ? entry.key : entry.record.name;
        row.desktop_file = entry.key;
        row.total_time = entry.record.total_time;
        if (running && entry.key == active_key)
            row.total_time += running_time;
        row.session_count = entry.record.sessions.size();
        row.percentage = total_all_time > 0 ? row.total_time / total_all_time * 100 : 0;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const UsageStat &a, const UsageStat &b) {
        return a.total_time > b.total_time;
    });
    return rows;
}

std::optional<CurrentAppInfo> AppUsageTracker::get_current_app()
{
    std::unique_lock<QMutex> lock(mutex, std::defer_lock);
    if (!lock.try_lock_for(ReaderLockWait)) {
        console::writeLine(QStringLiteral("警告: 无法获取锁获取当前应用"));
        return std::nullopt;
    }
    if (!active_app || !current_session_start)
        return std::nullopt;
    return CurrentAppInfo { active_app->name, active_app->desktop_file,
                            _clock() - *current_session_start, *current_session_start };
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
    usage_data.clear();
    active_app.reset();
    current_session_start.reset();
    console::writeLine(QStringLiteral("使用数据已清除"));
}
