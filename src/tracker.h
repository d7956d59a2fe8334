// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "local_time.h"
#include "usage_ledger.h"
#include "usage_types.h"

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QDBusInterface;

// What an export wrote, or why it failed.
struct ExportResult
{
    QString filename;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
};

// Follows the active window through BAMF and accounts usage sessions per
// application for the current run.
class AppUsageTracker : public QObject
{
    Q_OBJECT

public:
    // Wall-clock seconds since the epoch; replaceable so tests control time.
    using Clock = std::function<double()>;

    explicit AppUsageTracker(const QDBusConnection &bus, Clock clock = wallClockSeconds,
                             QObject *parent = nullptr);
    ~AppUsageTracker() override;

    bool start_tracking();
    void stop_tracking();

    // Rows ordered by total time, largest first; empty when the lock stayed busy.
    QList<UsageStat> get_current_usage_stats();
    // The running session; nothing when no application is active or the lock stayed busy.
    std::optional<CurrentAppInfo> get_current_app();

    void clear_data();
    // Writes the finished sessions as JSON; without a name, one is made from the local time.
    ExportResult export_data(const QString &filename = QString());

Q_SIGNALS:
    void app_changed(const AppInfo &app);
    void stats_updated(const QList<UsageStat> &rows);

protected:
    // Protected rather than private for one reader: the tests' TestTracker
    // (tests/support/test_tracker.h), which drives window changes without a
    // bus and looks at the ledger they leave.
    void _handle_window_change(const QString &window_path);
    void _switch_app(const std::optional<AppInfo> &new_app);

    UsageLedger usage_data;
    bool is_tracking = false;
    QMutex mutex;

protected Q_SLOTS:
    void _emit_stats_update();

private Q_SLOTS:
    void _on_active_window_changed_slot(const QString &old_path, const QString &new_path);

private:
    bool connect_to_dbus();
    void _get_initial_active_window();

    QDBusConnection session_bus;
    std::unique_ptr<QDBusInterface> bamf_matcher;
    std::optional<AppInfo> active_app;
    std::optional<double> current_session_start;
    QTimer stats_timer;
    Clock _clock;
};
