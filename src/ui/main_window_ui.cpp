// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's widgets, their settings and keys, built once; main_window.cpp
// holds what the window does with them.

#include "main_window.h"

#include "fitted_table_view.h"
#include "models/usage_model.h"
#include "models/usage_sort_model.h"
#include "session_text.h"
#include "squeezed_label.h"
#include "statistics_delegate.h"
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
const QString AppSymbol = QStringLiteral("\U0001F4F1 ");
// The line is laid out with this much room for its height: digits, CJK and emoji.
const QString SessionLineHeightSample = QStringLiteral("0123456789小时分钟秒 \u23F1\uFE0F\U0001F550");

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

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A row of labels read as one line of text. It starts at the left, so that a
// label's new width moves only what follows it: the fixed parts, emoji among
// them (which cost a PNG decode each time they are drawn), stay where they are
// and are not drawn again.
QHBoxLayout *textRow(QWidget *line = nullptr)
{
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(QMargins());
    row->setSpacing(0);
    return row;
}

// A label whose text changes every second: of a fixed size, so that a new text
// repaints it and lays out nothing; it widens only for a text wider than any
// before (setGrowingText).
QLabel *tickingLabel(QWidget *parent)
{
    QLabel *label = plainLabel(SessionLineHeightSample, parent);
    label->setFixedSize(0, label->sizeHint().height());
    label->clear();
    return label;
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

    // The name and its symbol sit in the box itself: a screen reader finds the
    // two labels and no nameless container around them.
    const QFont appFont = labelFont(CurrentAppPointSize, QFont::Bold);
    QHBoxLayout *appRow = textRow();
    _app_symbol_label = plainLabel(AppSymbol, currentBox);
    _app_symbol_label->setObjectName(QStringLiteral("current_app_symbol"));
    _app_symbol_label->setFont(appFont);
    appRow->addWidget(_app_symbol_label);
    current_app_label = new SqueezedLabel(QString(), currentBox);
    current_app_label->setObjectName(QStringLiteral("current_app_label"));
    current_app_label->setFont(appFont);
    appRow->addWidget(current_app_label);
    appRow->addStretch();
    currentLayout->addLayout(appRow);

    _tracking_problem_label = plainLabel(QString(), currentBox);
    _tracking_problem_label->setObjectName(QStringLiteral("tracking_problem_label"));
    _tracking_problem_label->setFont(appFont);
    _tracking_problem_label->setWordWrap(true);
    _tracking_problem_label->hide();
    currentLayout->addWidget(_tracking_problem_label);

    _session_line = new QWidget(currentBox);
    _session_line->setObjectName(QStringLiteral("session_line"));
    _session_line->setFont(labelFont(SessionDurationPointSize));
    QSizePolicy keepRoom = _session_line->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    _session_line->setSizePolicy(keepRoom);
    QHBoxLayout *sessionRow = textRow(_session_line);
    sessionRow->addWidget(plainLabel(SessionDurationHead, _session_line));
    session_duration_label = tickingLabel(_session_line);
    session_duration_label->setObjectName(QStringLiteral("session_duration_label"));
    sessionRow->addWidget(session_duration_label);
    sessionRow->addWidget(plainLabel(SessionStartHead, _session_line));
    _session_start_label = tickingLabel(_session_line);
    _session_start_label->setObjectName(QStringLiteral("session_start_label"));
    sessionRow->addWidget(_session_start_label);
    sessionRow->addStretch();
    _session_line->hide();
    currentLayout->addWidget(_session_line);

    _timeline_view = new TimelineView(_colours, currentBox);
    _timeline_view->setObjectName(QStringLiteral("timeline_view"));
    currentLayout->addWidget(_timeline_view);
    layout->addWidget(currentBox);

    auto *statsBox = new QGroupBox(QStringLiteral("应用使用统计"), central);
    auto *statsLayout = new QVBoxLayout(statsBox);
    // Its text changes with every refresh early in a run; at a fixed size that
    // repaints it alone instead of laying the window out again.
    _summary_label = tickingLabel(statsBox);
    _summary_label->setObjectName(QStringLiteral("summary_label"));
    statsLayout->addWidget(_summary_label, 0, Qt::AlignLeft);
    tableView = new FittedTableView(statsBox);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setAccessibleName(statsBox->title());
    // The model keeps the applications in the order they came; the view shows them sorted.
    model->set_colours(&_colours);
    auto *sortedRows = new UsageSortModel(tableView);
    sortedRows->setSourceModel(model);
    tableView->setModel(sortedRows);
    tableView->setItemDelegate(new StatisticsDelegate(tableView));
    // A long name is cut at the end of its one line; its tool tip has it whole.
    tableView->setWordWrap(false);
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

    status_label = new SqueezedLabel(QStringLiteral("就绪"), central);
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
