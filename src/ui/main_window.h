// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app_colours.h"
#include "usage_types.h"

#include <QList>
#include <QMainWindow>

class AppUsageTracker;
class ElidingLabel;
class FittedTableView;
class QLabel;
class QPushButton;
class QSessionManager;
class SegmentedLabel;
class QTimer;
class TimelineView;
class UsageTableModel;

// The program's only window: the application in front with its running
// session, the statistics table, Export and Clear, and a status line.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The tracker must outlive the window.
    explicit MainWindow(AppUsageTracker &usageTracker, QWidget *parent = nullptr);

public Q_SLOTS:
    void update_display();
    void update_current_app_display();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private Q_SLOTS:
    void on_stats_updated(const QList<UsageStat> &rows);
    void on_app_changed(const AppInfo &app_info);
    void _on_tracking_problem(const QString &text);
    // True when the file was written.
    bool export_data();
    void clear_data();

private:
    void init_ui();
    void setup_connections();
    void _apply_colours();
    // The timeline and the summary line, refreshed with the table from its rows.
    void _refresh_run_overview(const QList<UsageStat> &rows);
    void _show_no_app();
    // Shows a waiting "no application" at once, where nothing can replace it.
    void _show_pending_no_app();
    // 800 x 600 at least, or less where the screen's free area, less the
    // window's frame, is smaller; a larger window is made to fit it.
    void _fit_to_screen();
    // Closing now would lose a minute or more that no file holds.
    bool _closing_loses_records();
    // Asks whether to export first, and does; true when the window may close.
    bool _settle_unexported();
    void _on_commit_data_request(QSessionManager &manager);

    AppUsageTracker &tracker;
    UsageTableModel *model = nullptr;
    // Each application's colour in the table and the timeline, given out anew after Clear.
    AppColours _colours;
    ElidingLabel *current_app_label = nullptr;
    SegmentedLabel *session_duration_label = nullptr;
    TimelineView *_timeline_view = nullptr;
    QLabel *_summary_label = nullptr;
    FittedTableView *tableView = nullptr;
    QPushButton *export_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    ElidingLabel *status_label = nullptr;
    QTimer *current_app_timer = nullptr;
    // Runs while no application is in front but the last one is still shown.
    QTimer *_no_app_timer = nullptr;
    bool _showing_app = false;
    // Why nothing is tracked, shown where the waiting text would be; empty while all is well.
    QString _tracking_problem;
    // The user has said the window may close.
    bool _close_agreed = false;
};
