// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's widgets, their settings and keys, built once; main_window.cpp
// holds what the window does with them.

#include "main_window.h"

#include "eliding_label.h"
#include "fitted_table_view.h"
#include "models/usage_model.h"
#include "plain_text_delegate.h"
#include "segmented_label.h"
#include "session_text.h"
#include "timeline_view.h"
#include "window_style.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

constexpr auto CurrentAppRefreshInterval = std::chrono::milliseconds(1000);
// A focus change comes as two signals about a millisecond apart: the old
// window to none, then none to the new one. No application is shown only
// once nothing has replaced the last one for this long, so the moment in
// between is never drawn.
constexpr auto NoAppDisplayDelay = std::chrono::milliseconds(100);
const QString FontFamily = QStringLiteral("Arial");
constexpr int CurrentAppPointSize = 14;
constexpr int SessionDurationPointSize = 10;

// Export has a key; Clear, which forgets everything, has none. Where the
// platform's keyboard scheme has no key for an action (the Windows scheme has
// none to quit), the usual one is taken.
constexpr QKeySequence::StandardKey ExportKey = QKeySequence::Save;
const QKeySequence UsualExportKey(Qt::CTRL | Qt::Key_S);
constexpr QKeySequence::StandardKey CloseKey = QKeySequence::Quit;
const QKeySequence UsualCloseKey(Qt::CTRL | Qt::Key_Q);

template<typename Window, typename Slot>
QShortcut *addShortcut(QKeySequence::StandardKey key, const QKeySequence &usualKey, Window *window, Slot slot)
{
    auto *shortcut = new QShortcut(key, window, window, slot);
    if (shortcut->keys().isEmpty())
        shortcut->setKey(usualKey);
    return shortcut;
}

QString keyText(const QShortcut *shortcut)
{
    return shortcut->key().toString(QKeySequence::NativeText);
}

QFont labelFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    return QFont(FontFamily, pointSize, weight);
}

} // namespace

void MainWindow::init_ui()
{
    setWindowTitle(QStringLiteral("Tamsivo"));
    _fit_to_screen();

    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);

    auto *currentBox = new QGroupBox(QStringLiteral("当前应用"), central);
    auto *currentLayout = new QVBoxLayout(currentBox);

    current_app_label = new ElidingLabel(QStringLiteral("没有活动应用"), currentBox);
    current_app_label->setObjectName(QStringLiteral("current_app_label"));
    current_app_label->setAlignment(Qt::AlignCenter);
    current_app_label->setFont(labelFont(CurrentAppPointSize, QFont::Bold));
    currentLayout->addWidget(current_app_label);

    session_duration_label = new SegmentedLabel(currentBox);
    session_duration_label->setObjectName(QStringLiteral("session_duration_label"));
    session_duration_label->setFont(labelFont(SessionDurationPointSize));
    session_duration_label->setSizeSample(sessionLineSizeSample());
    currentLayout->addWidget(session_duration_label);

    _timeline_view = new TimelineView(_colours, currentBox);
    _timeline_view->setObjectName(QStringLiteral("timeline_view"));
    currentLayout->addWidget(_timeline_view);
    layout->addWidget(currentBox);

    auto *statsBox = new QGroupBox(QStringLiteral("应用使用统计"), central);
    auto *statsLayout = new QVBoxLayout(statsBox);
    _summary_label = new QLabel(statsBox);
    _summary_label->setObjectName(QStringLiteral("summary_label"));
    _summary_label->setTextFormat(Qt::PlainText);
    statsLayout->addWidget(_summary_label);
    tableView = new FittedTableView(statsBox);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setAccessibleName(statsBox->title());
    tableView->setModel(model);
    tableView->setItemDelegate(new PlainTextDelegate(tableView));
    // Tab leaves the table for the buttons; the arrow keys move between cells.
    tableView->setTabKeyNavigation(false);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setAlternatingRowColors(true);
    tableView->horizontalHeader()->setSectionResizeMode(UsageTableModel::NameColumn, QHeaderView::Stretch);
    tableView->setFittedColumns({ UsageTableModel::TotalTimeColumn, UsageTableModel::SessionCountColumn,
                                  UsageTableModel::PercentageColumn });
    // A click on a title sorts by that column; until then, most used first.
    tableView->horizontalHeader()->setSortIndicator(UsageTableModel::TotalTimeColumn, Qt::DescendingOrder);
    tableView->setSortingEnabled(true);
    statsLayout->addWidget(tableView);
    layout->addWidget(statsBox);

    auto *buttonRow = new QHBoxLayout;
    export_btn = new QPushButton(QStringLiteral("导出数据"), central);
    export_btn->setObjectName(QStringLiteral("export_btn"));
    export_btn->setStyleSheet(exportButtonStyle());
    // Return and Enter press the focused button, as Space does.
    export_btn->setAutoDefault(true);
    buttonRow->addWidget(export_btn);
    clear_btn = new QPushButton(QStringLiteral("清除数据"), central);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    clear_btn->setStyleSheet(clearButtonStyle());
    clear_btn->setToolTip(QStringLiteral("忘记所有使用数据，先请你确认（没有快捷键）"));
    clear_btn->setAutoDefault(true);
    buttonRow->addWidget(clear_btn);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    status_label = new ElidingLabel(QStringLiteral("就绪"), central);
    status_label->setObjectName(QStringLiteral("status_label"));
    layout->addWidget(status_label);
    _apply_colours();

    const QShortcut *exportShortcut = addShortcut(ExportKey, UsualExportKey, this, &MainWindow::export_data);
    export_btn->setToolTip(QStringLiteral("把已结束的会话写入 JSON 文件（%1）").arg(keyText(exportShortcut)));
    // Closes as the window's close button does, tracking stopped the same way.
    addShortcut(CloseKey, UsualCloseKey, this, &QWidget::close);

    current_app_timer = new QTimer(this);
    current_app_timer->setObjectName(QStringLiteral("current_app_timer"));
    connect(current_app_timer, &QTimer::timeout, this, &MainWindow::update_current_app_display);
    current_app_timer->start(CurrentAppRefreshInterval);

    _no_app_timer = new QTimer(this);
    _no_app_timer->setObjectName(QStringLiteral("no_app_timer"));
    _no_app_timer->setSingleShot(true);
    _no_app_timer->setInterval(NoAppDisplayDelay);
    connect(_no_app_timer, &QTimer::timeout, this, &MainWindow::_show_no_app);
}
