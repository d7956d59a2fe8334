// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "main_window.h"

#include "console.h"
#include "fitted_table_view.h"
#include "local_time.h"
#include "models/usage_model.h"
#include "screen_fit.h"
#include "session_text.h"
#include "squeezed_label.h"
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
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

#include <chrono>

namespace {

constexpr QSize MinimumWindowSize(800, 600);

// Closing with this much unrecorded in any file asks first.
constexpr double UnexportedWorthAsking = 60; // seconds

// Long enough to read a path, counted from when the window is in view again.
constexpr std::chrono::milliseconds NoticeHoldTime { 5000 };

void setStyleSheetIfChanged(QWidget *widget, const QString &sheet)
{
    // Every new sheet polishes the widget again, even the same one.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

const QString TrackingPrefix = QStringLiteral("正在跟踪: ");
const QString NoAppText = QStringLiteral("没有活动应用");

// Fixed at the width of the widest text it has shown, so that a new text lays
// the window out again, and moves the labels beside it, only where it needs
// more room.
void setGrowingText(QLabel *label, const QString &text)
{
    label->setText(text);
    const int width = label->sizeHint().width();
    if (width > label->maximumWidth())
        label->setFixedWidth(width);
}

} // namespace

MainWindow::MainWindow(AppUsageTracker &usageTracker, QWidget *parent)
    : QMainWindow(parent), tracker(usageTracker), model(new UsageTableModel({}, this))
{
    _notice_timer = new QTimer(this);
    _notice_timer->setObjectName(QStringLiteral("notice_timer"));
    _notice_timer->setSingleShot(true);
    _notice_timer->setInterval(NoticeHoldTime);
    init_ui();
    _show_app_line(NoAppText);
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
    // Minimized, neither shows anything: both catch up when the window comes back.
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
        setGrowingText(_summary_label, summary);
}

void MainWindow::update_current_app_display()
{
    console::writeLine(QStringLiteral("update_current_app_display"));
    // Nobody sees the labels of a minimized window: they catch up when it is shown again.
    if (!isMinimized())
        _show_current_app();
}

void MainWindow::_show_current_app()
{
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
    _show_app_line(current_app->name);
    _show_session(current_app->current_session_duration, current_app->current_session_start);
    if (_notice_timer->isActive())
        return;
    status_label->setText(TrackingPrefix + current_app->name);
}

void MainWindow::_show_no_app()
{
    _no_app_timer->stop();
    _showing_app = false;
    if (_tracking_problem.isEmpty()) {
        _show_app_line(NoAppText);
    } else {
        // The problem says what to install or start, which the box has room for.
        _app_symbol_label->hide();
        current_app_label->hide();
        _tracking_problem_label->setText(_tracking_problem);
        _tracking_problem_label->show();
    }
    _clear_session();
    if (_notice_timer->isActive())
        return;
    status_label->setText(_tracking_problem.isEmpty() ? QStringLiteral("等待应用活动...") : _tracking_problem);
}

void MainWindow::_show_app_line(const QString &name)
{
    _tracking_problem_label->hide();
    _app_symbol_label->show();
    current_app_label->show();
    current_app_label->setText(name);
}

void MainWindow::_show_session(double duration, double start)
{
    setGrowingText(session_duration_label, sessionDurationText(duration));
    if (_shown_session_start != start) {
        _shown_session_start = start;
        setGrowingText(_session_start_label, clockTime(start));
    }
    _session_line->setAccessibleName(SessionDurationHead + session_duration_label->text() + SessionStartHead
                                     + _session_start_label->text());
    _session_line->show();
}

void MainWindow::_clear_session()
{
    _shown_session_start.reset();
    _session_line->hide();
    _session_line->setAccessibleName(QString());
}

void MainWindow::_show_pending_no_app()
{
    if (_no_app_timer->isActive())
        _show_no_app();
}

void MainWindow::export_data()
{
    // What the window says of the export is not overwritten a moment later.
    _show_pending_no_app();
    if (const std::optional<QString> path = _write_export())
        _notify(QStringLiteral("数据已导出到: %1").arg(*path), QMessageBox::Information, QStringLiteral("导出成功"),
                QStringLiteral("数据已导出到:\n%1").arg(*path));
}

std::optional<QString> MainWindow::_write_export()
{
    const ExportResult result = tracker.export_data();
    if (result.ok()) {
        // Started from a menu, the working directory is nowhere to be seen.
        return QFileInfo(result.filename).absoluteFilePath();
    }
    _notify(QStringLiteral("导出失败: %1").arg(result.error), QMessageBox::Critical, QStringLiteral("导出失败"),
            QStringLiteral("导出数据时出错:\n%1").arg(result.error));
    return std::nullopt;
}

void MainWindow::_notify(const QString &text, QMessageBox::Icon icon, const QString &title, const QString &boxText)
{
    status_label->setText(text);
    _notice_timer->start();
    showMessage(this, icon, title, boxText);
    // Counted again once the box has gone: it held the eye until then.
    _notice_timer->start();
}

void MainWindow::clear_data()
{
    const QMessageBox::StandardButton answer = showMessage(this, QMessageBox::Question, QStringLiteral("确认清除"),
                                                           QStringLiteral("确定要清除所有使用数据吗？此操作不可撤销。"),
                                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    tracker.clear_data();
    // Nothing replaces the application that Clear ended.
    _show_no_app();
    model->update_data({});
    _refresh_run_overview({});
    _colours.clear();
    _notify(QStringLiteral("数据已清除"), QMessageBox::Information, QStringLiteral("清除完成"),
            QStringLiteral("使用数据已清除"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!_close_agreed && _closing_loses_records() && !_settle_unexported()) {
        event->ignore();
        return;
    }
    // Closes the running session into the ledger; the refresh it triggers
    // is then overwritten by the closing notice, whatever notice was held.
    tracker.stop_tracking();
    _notice_timer->stop();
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
    const CloseAnswer answer = askBeforeClosing(this, tracker.get_unexported_time(), tracker.export_directory());
    if (answer == CloseAnswer::Cancel)
        return false;
    if (answer == CloseAnswer::ExportAndClose) {
        // The running session goes into the file too, and nothing is
        // recorded after it while the window goes. Where the file could not
        // be written the window stays, and tracking goes on if it ran.
        const bool tracking = _tracking_problem.isEmpty();
        tracker.stop_tracking();
        if (!_write_export()) {
            if (tracking)
                tracker.start_tracking();
            return false;
        }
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
        // back. Its table keeps its texts meanwhile and lays nothing out; its
        // labels, timeline and summary are brought up to date as it comes back.
        setUpdatesEnabled(!isMinimized());
        if (!isMinimized() && static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized) {
            _show_current_app();
            _refresh_run_overview(tracker.get_current_usage_stats());
        }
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
    if (QWindow *handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &MainWindow::_follow_screen, Qt::UniqueConnection);
    // A screen that goes away takes its windows with it; Qt gives them
    // another once the signal has been handled.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::screenRemoved, this, &MainWindow::_bring_onto_screen,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    _follow_screen();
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
    for (QLabel *label : { _app_symbol_label, static_cast<QLabel *>(current_app_label), _tracking_problem_label })
        setStyleSheetIfChanged(label, style.currentApp);
    // The line's sheet reaches every label on it.
    setStyleSheetIfChanged(_session_line, style.sessionDuration);
    setStyleSheetIfChanged(status_label, style.status);
    setStyleSheetIfChanged(tableView, style.table);
}

void MainWindow::_fit_to_screen()
{
    fitToScreen(*this, MinimumWindowSize);
}

void MainWindow::_follow_screen()
{
    // Screens the window has left stay connected; a fit to the one it is on is harmless.
    if (QScreen *shown_on = screen()) {
        connect(shown_on, &QScreen::geometryChanged, this, &MainWindow::_bring_onto_screen, Qt::UniqueConnection);
        connect(shown_on, &QScreen::availableGeometryChanged, this, &MainWindow::_bring_onto_screen,
                Qt::UniqueConnection);
        connect(shown_on, &QScreen::logicalDotsPerInchChanged, this, &MainWindow::_bring_onto_screen,
                Qt::UniqueConnection);
    }
    // Moved onto another screen, maybe by the user's hand: not moved again.
    _fit_to_screen();
}

void MainWindow::_bring_onto_screen()
{
    fitToScreen(*this, MinimumWindowSize, ScreenFit::ResizeAndMove);
}
