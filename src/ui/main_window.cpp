// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "main_window.h"

#include "console.h"
#include "eliding_label.h"
#include "fitted_table_view.h"
#include "label_accessibility.h"
#include "local_time.h"
#include "models/usage_model.h"
#include "screen_fit.h"
#include "segmented_label.h"
#include "session_text.h"
#include "timeline_view.h"
#include "tracker.h"
#include "usage_summary.h"
#include "window_dialogs.h"
#include "window_style.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

namespace {

constexpr QSize MinimumWindowSize(800, 600);

// Closing with this much unrecorded in any file asks first.
constexpr double UnexportedWorthAsking = 60; // seconds

void setStyleSheetIfChanged(QWidget *widget, const QString &sheet)
{
    // Every new sheet polishes the widget again, even the same one.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

const QString AppSymbol = QStringLiteral("\U0001F4F1 ");
const QString TrackingPrefix = QStringLiteral("正在跟踪: ");

} // namespace

MainWindow::MainWindow(AppUsageTracker &usageTracker, QWidget *parent)
    : QMainWindow(parent), tracker(usageTracker), model(new UsageTableModel({}, this))
{
    installLabelAccessibility();
    init_ui();
    setup_connections();
    update_display();
}

void MainWindow::setup_connections()
{
    connect(export_btn, &QPushButton::clicked, this, &MainWindow::export_data);
    connect(clear_btn, &QPushButton::clicked, this, &MainWindow::clear_data);
    connect(&tracker, &AppUsageTracker::stats_updated, this, &MainWindow::on_stats_updated);
    connect(&tracker, &AppUsageTracker::app_changed, this, &MainWindow::on_app_changed);
    connect(&tracker, &AppUsageTracker::tracking_problem, this, &MainWindow::_on_tracking_problem);
    // The desktop ending its session closes the window as the user would.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, &MainWindow::_on_commit_data_request);
}

void MainWindow::on_stats_updated(const QList<UsageStat> &rows)
{
    model->update_data(rows);
    _refresh_run_overview(rows);
}

void MainWindow::on_app_changed(const AppInfo &app_info)
{
    // The payload says nothing about the running session; ask the tracker.
    Q_UNUSED(app_info)
    update_current_app_display();
}

void MainWindow::_on_tracking_problem(const QString &text)
{
    _tracking_problem = text;
    if (!_showing_app)
        _show_no_app();
}

void MainWindow::update_display()
{
    console::writeLine(QStringLiteral("update_display"));
    const QList<UsageStat> rows = tracker.get_current_usage_stats();
    model->update_data(rows);
    _refresh_run_overview(rows);
}

void MainWindow::_refresh_run_overview(const QList<UsageStat> &rows)
{
    // Minimized, neither shows anything, and the summary's new text would lay
    // the whole window out again: both catch up when the window comes back.
    if (isMinimized())
        return;
    std::optional<SessionLog> log = tracker.get_finished_sessions(_timeline_view->sessionCount());
    // After a Clear the sessions are read again from the first.
    if (log && log->generation != _timeline_view->generation())
        log = tracker.get_finished_sessions(0);
    if (!log)
        return;
    _timeline_view->refresh(*log);
    const QString summary = usageSummaryText(rows, log->recordStart, log->now);
    if (summary != _summary_label->text())
        _summary_label->setText(summary);
}

void MainWindow::update_current_app_display()
{
    console::writeLine(QStringLiteral("update_current_app_display"));
    const std::optional<CurrentAppInfo> current_app = tracker.get_current_app();
    if (!current_app) {
        if (!_showing_app)
            _show_no_app();
        else if (!_no_app_timer->isActive())
            _no_app_timer->start();
        return;
    }

    _no_app_timer->stop();
    _showing_app = true;
    current_app_label->setTextPieces({ AppSymbol, current_app->name });
    session_duration_label->setSegments(
            sessionLineSegments(sessionDurationText(current_app->current_session_duration),
                                clockTime(current_app->current_session_start)));
    status_label->setTextPieces({ TrackingPrefix, current_app->name });
}

void MainWindow::_show_no_app()
{
    _no_app_timer->stop();
    _showing_app = false;
    current_app_label->setTextPieces({ AppSymbol, QStringLiteral("没有活动应用") });
    session_duration_label->clear();
    status_label->setText(_tracking_problem.isEmpty() ? QStringLiteral("等待应用活动...") : _tracking_problem);
}

void MainWindow::_show_pending_no_app()
{
    if (_no_app_timer->isActive())
        _show_no_app();
}

bool MainWindow::export_data()
{
    // What the window says of the export is not overwritten a moment later.
    _show_pending_no_app();
    const ExportResult result = tracker.export_data();
    if (result.ok()) {
        // Started from a menu, the working directory is nowhere to be seen.
        const QString path = QFileInfo(result.filename).absoluteFilePath();
        status_label->setText(QStringLiteral("数据已导出到: %1").arg(path));
        showMessage(this, QMessageBox::Information, QStringLiteral("导出成功"),
                    QStringLiteral("数据已导出到:\n%1").arg(path));
        return true;
    }
    status_label->setText(QStringLiteral("导出失败: %1").arg(result.error));
    showMessage(this, QMessageBox::Critical, QStringLiteral("导出失败"),
                QStringLiteral("导出数据时出错:\n%1").arg(result.error));
    return false;
}

void MainWindow::clear_data()
{
    const QMessageBox::StandardButton answer = showMessage(
            this, QMessageBox::Question, QStringLiteral("确认清除"),
            QStringLiteral("确定要清除所有使用数据吗？此操作不可撤销。"), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    tracker.clear_data();
    // Nothing replaces the application that Clear ended.
    _show_no_app();
    model->update_data({});
    _refresh_run_overview({});
    _colours.clear();
    status_label->setText(QStringLiteral("数据已清除"));
    showMessage(this, QMessageBox::Information, QStringLiteral("清除完成"), QStringLiteral("使用数据已清除"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!_close_agreed && _closing_loses_records() && !_settle_unexported()) {
        event->ignore();
        return;
    }
    // Closes the running session into the ledger; the refresh it triggers
    // is then overwritten by the closing notice.
    tracker.stop_tracking();
    _show_no_app();
    status_label->setText(QStringLiteral("正在关闭..."));
    event->accept();
}

void MainWindow::_on_commit_data_request(QSessionManager &manager)
{
    // Where the desktop lets nobody answer, its session ends as it always did.
    if (_close_agreed || !_closing_loses_records() || !manager.allowsInteraction())
        return;
    const bool agreed = _settle_unexported();
    manager.release();
    if (!agreed)
        manager.cancel();
}

bool MainWindow::_closing_loses_records()
{
    // Not knowing counts as losing.
    const std::optional<double> unexported = tracker.get_unexported_time();
    return !unexported || *unexported >= UnexportedWorthAsking;
}

bool MainWindow::_settle_unexported()
{
    const CloseAnswer answer = askBeforeClosing(this, tracker.get_unexported_time());
    if (answer == CloseAnswer::ExportAndClose) {
        // The running session goes into the file too; tracking goes on when
        // the file could not be written and the window stays.
        const bool running = tracker.get_current_app().has_value();
        if (running)
            tracker.stop_tracking();
        if (!export_data()) {
            if (running)
                tracker.start_tracking();
            return false;
        }
    } else if (answer == CloseAnswer::Cancel) {
        return false;
    }
    _close_agreed = true;
    return true;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    switch (event->type()) {
    case QEvent::WindowStateChange:
        // A minimized window draws nothing; it is drawn whole when it comes
        // back. Its labels and table keep their texts meanwhile and lay
        // nothing out.
        setUpdatesEnabled(!isMinimized());
        if (!isMinimized())
            _refresh_run_overview(tracker.get_current_usage_stats());
        break;
    case QEvent::PaletteChange:
        _apply_colours();
        break;
    default:
        break;
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    _fit_to_screen();
    if (QWindow *handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &MainWindow::_fit_to_screen, Qt::UniqueConnection);
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // A window manager frames the window after it is shown and moves it
    // into the frame: only then is the frame's size known.
    _fit_to_screen();
}

void MainWindow::_apply_colours()
{
    const WindowStyle style = WindowStyle::forPalette(palette());
    setStyleSheetIfChanged(current_app_label, style.currentApp);
    setStyleSheetIfChanged(session_duration_label, style.sessionDuration);
    setStyleSheetIfChanged(status_label, style.status);
    setStyleSheetIfChanged(tableView, style.table);
}

void MainWindow::_fit_to_screen()
{
    fitToScreen(*this, MinimumWindowSize);
}
