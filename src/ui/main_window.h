// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app_colours.h"
#include "usage_types.h"

#include <QList>
#include <QMainWindow>
#include <QMessageBox>

#include <optional>

#include <optional>

class AppUsageTracker;
class FittedTableView;
class QLabel;
class QPushButton;
class QSessionManager;
class QTimer;
class SqueezedLabel;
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
    void export_data();
    void clear_data();

private:
    void init_ui();
    void setup_connections();
    void _apply_colours();
    // The box and the status line as the tracker has them now.
    void _show_current_app();
    // The timeline and the summary line, refreshed with the table from its rows.
    void _refresh_run_overview(const QList<UsageStat> &rows);
    void _show_no_app();
    // The application's line, or in its place what keeps anything from being tracked.
    void _show_app_line(const QString &name);
    void _show_session(double duration, double start);
    void _clear_session();
    // Shows a waiting "no application" at once, where nothing can replace it.
    void _show_pending_no_app();
    // Writes the file; the absolute path it went to, or nothing when it
    // failed, which the window then says on the status line and in a box.
    std::optional<QString> _write_export();
    // Says text on the status line, held there a while, and in a box.
    void _notify(const QString &text, QMessageBox::Icon icon, const QString &title, const QString &boxText);
    // 800 x 600 at least, or less where the screen's free area, less the
    // window's frame, is smaller; a larger window is made to fit it.
    void _fit_to_screen();
    // Fits the window to the screen it is on now, and follows that screen's
    // changes from now on.
    void _follow_screen();
    // Once its screen has changed or gone: fits the window to the screen it
    // is on then, and brings the frame back onto that screen.
    void _bring_onto_screen();
    // Closing now would lose a minute or more that no file holds.
    bool _closing_loses_records();
    // Asks whether to export first, and does; true when the window may close.
    bool _settle_unexported();
    void _on_commit_data_request(QSessionManager &manager);

    AppUsageTracker &tracker;
    UsageTableModel *model = nullptr;
    // Each application's colour in the table and the timeline, given out anew after Clear.
    AppColours _colours;
    // The box's lines: each changing text is a label of its own beside fixed
    // ones, so a change redraws that label alone.
    QLabel *_app_symbol_label = nullptr;
    SqueezedLabel *current_app_label = nullptr;
    QLabel *_tracking_problem_label = nullptr;
    // Named after its whole text for screen readers, which would otherwise
    // find only its pieces.
    QWidget *_session_line = nullptr;
    QLabel *session_duration_label = nullptr;
    QLabel *_session_start_label = nullptr;
    // The start shown, formatted only when it changes.
    std::optional<double> _shown_session_start;
    TimelineView *_timeline_view = nullptr;
    QLabel *_summary_label = nullptr;
    FittedTableView *tableView = nullptr;
    QPushButton *export_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    SqueezedLabel *status_label = nullptr;
    QTimer *current_app_timer = nullptr;
    // Runs while no application is in front but the last one is still shown.
    QTimer *_no_app_timer = nullptr;
    // Runs while a notice holds the status line against the refresh.
    QTimer *_notice_timer = nullptr;
    bool _showing_app = false;
    // Why nothing is tracked, shown where the waiting text would be; empty while all is well.
    QString _tracking_problem;
    // The user has said the window may close.
    bool _close_agreed = false;
};
