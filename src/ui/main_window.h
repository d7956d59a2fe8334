// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QList>
#include <QMainWindow>

class AppUsageTracker;
class ElidingLabel;
class FittedTableView;
class QPushButton;
class SegmentedLabel;
class QTimer;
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void on_stats_updated(const QList<UsageStat> &rows);
    void on_app_changed(const AppInfo &app_info);
    void export_data();
    void clear_data();

private:
    void init_ui();
    void setup_connections();
    // The text and grid colours for the palette: today's on a light window,
    // lighter ones of the same hues on a dark one.
    void _apply_colours();
    // 800 x 600, or less where the screen's free area is smaller.
    void _fit_minimum_size();
    void _show_no_app();
    // Shows a waiting "no application" at once, where nothing can replace it.
    void _show_pending_no_app();

    AppUsageTracker &tracker;
    UsageTableModel *model = nullptr;
    ElidingLabel *current_app_label = nullptr;
    SegmentedLabel *session_duration_label = nullptr;
    FittedTableView *tableView = nullptr;
    QPushButton *export_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    ElidingLabel *status_label = nullptr;
    QTimer *current_app_timer = nullptr;
    // Runs while no application is in front but the last one is still shown.
    QTimer *no_app_timer = nullptr;
    bool _showing_app = false;
};
