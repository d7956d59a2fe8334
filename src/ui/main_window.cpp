// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "main_window.h"

#include "console.h"
#include "contrast.h"
#include "duration.h"
#include "eliding_label.h"
#include "fitted_table_view.h"
#include "local_time.h"
#include "models/usage_model.h"
#include "plain_text_delegate.h"
#include "segmented_label.h"
#include "tracker.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

constexpr auto CurrentAppRefreshInterval = std::chrono::milliseconds(1000);
constexpr QSize MinimumWindowSize(800, 600);

const QString FontFamily = QStringLiteral("Arial");
constexpr int CurrentAppPointSize = 14;
constexpr int SessionDurationPointSize = 10;

// The colours of the texts and the grid, made for a light window. On a dark
// one, lighter variants of the same hues take their place.
const QString CurrentAppColour = QStringLiteral("#2E86AB");
const QString SessionDurationColour = QStringLiteral("#A23B72");
const QString StatusColour = QStringLiteral("#666");
const QString GridColour = QStringLiteral("#d0d0d0");

struct Colours
{
    QString currentApp;
    QString sessionDuration;
    QString status;
    QString grid;
};

Colours coloursFor(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    if (!isDark(window))
        return { CurrentAppColour, SessionDurationColour, StatusColour, GridColour };
    // The grid parts dark cells no more than the light grid parts white ones.
    const QColor base = palette.color(QPalette::Base);
    const double gridContrast = contrastRatio(QColor(GridColour), Qt::white);
    return { withContrast(QColor(CurrentAppColour), window, LargeTextContrast).name(),
             withContrast(QColor(SessionDurationColour), window, TextContrast).name(),
             withContrast(QColor(StatusColour), window, TextContrast).name(),
             withContrast(base, base, gridContrast).name() };
}

QString textStyle(const QString &colour)
{
    return QStringLiteral("color: %1;").arg(colour);
}

QString statusStyle(const QString &colour)
{
    return QStringLiteral("color: %1; font-style: italic;").arg(colour);
}

QString tableStyle(const QString &gridColour)
{
    return QStringLiteral("QTableView { gridline-color: %1; }\n"
                          "QTableView::item { padding: 5px; }")
            .arg(gridColour);
}

// White on the button's own colour on any palette. The focused button has a
// ring, a darker shade of its colour in place of its outer pixels, that
// stands apart from the unfocused button as a focus mark must; border and
// padding add up to the unfocused padding, so the button keeps its size.
QString buttonStyle(const QString &background, const QString &hoverBackground)
{
    const QString ring = withContrast(QColor(background), QColor(background), GraphicalContrast).name();
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; "
                          "padding: 8px 16px; border-radius: 4px; font-weight: bold; }\n"
                          "QPushButton:hover { background-color: %2; }\n"
                          "QPushButton:focus { border: 2px solid %3; padding: 6px 14px; }")
            .arg(background, hoverBackground, ring);
}

const QString ExportButtonStyle = buttonStyle(QStringLiteral("#4CAF50"), QStringLiteral("#45a049"));
const QString ClearButtonStyle = buttonStyle(QStringLiteral("#f44336"), QStringLiteral("#da190b"));

// Export has a key; Clear, which forgets everything, has none.
const QKeySequence ExportKey(Qt::CTRL | Qt::Key_S);
const QKeySequence CloseKey(Qt::CTRL | Qt::Key_Q);

QString keyText(const QKeySequence &key)
{
    return key.toString(QKeySequence::NativeText);
}

void setStyleSheetIfChanged(QWidget *widget, const QString &sheet)
{
    // Every new sheet polishes the widget again, even the same one.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

const QString AppSymbol = QStringLiteral("\U0001F4F1 ");
const QString StopwatchSymbol = QStringLiteral("\u23F1\uFE0F ");
const QString ClockSymbol = QStringLiteral("\U0001F550 ");

QString durationText(double seconds)
{
    const DurationParts parts = splitDuration(seconds);
    if (parts.hours > 0)
        return QStringLiteral("%1小时 %2分钟 %3秒").arg(parts.hours).arg(parts.minutes).arg(parts.seconds);
    if (parts.minutes > 0)
        return QStringLiteral("%1分钟 %2秒").arg(parts.minutes).arg(parts.seconds);
    return QStringLiteral("%1秒").arg(parts.seconds);
}

// The session line in its pieces: only the duration changes every second.
QStringList sessionSegments(const QString &duration_str, const QString &start_time)
{
    return { StopwatchSymbol + QStringLiteral("当前会话: "), duration_str,
             QStringLiteral(" | ") + ClockSymbol + QStringLiteral("开始于: "), start_time };
}

// The session line asks for the room of a long session, so that it never
// asks for more as the session goes on.
const QString SizeSampleDuration = QStringLiteral("99小时 59分钟 59秒");
const QString SizeSampleStart = QStringLiteral("00:00:00");

QFont labelFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    return QFont(FontFamily, pointSize, weight);
}

// Like QMessageBox's static functions, but file names and error descriptions
// are shown as they are, never as markup.
QMessageBox::StandardButton showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::Ok)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.exec();
    return box.standardButton(box.clickedButton());
}

} // namespace

MainWindow::MainWindow(AppUsageTracker &usageTracker, QWidget *parent)
    : QMainWindow(parent), tracker(usageTracker), model(new UsageTableModel({}, this))
{
    init_ui();
    setup_connections();
    update_display();
}

void MainWindow::init_ui()
{
    setWindowTitle(QStringLiteral("Tamsivo"));
    _fit_minimum_size();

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
    session_duration_label->setSizeSample(sessionSegments(SizeSampleDuration, SizeSampleStart).join(QString()));
    currentLayout->addWidget(session_duration_label);
    layout->addWidget(currentBox);

    auto *statsBox = new QGroupBox(QStringLiteral("应用使用统计"), central);
    auto *statsLayout = new QVBoxLayout(statsBox);
    tableView = new FittedTableView(statsBox);
    tableView->setObjectName(QStringLiteral("tableView"));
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
    export_btn->setStyleSheet(ExportButtonStyle);
    export_btn->setToolTip(QStringLiteral("把已结束的会话写入 JSON 文件（%1）").arg(keyText(ExportKey)));
    export_btn->installEventFilter(this);
    buttonRow->addWidget(export_btn);
    clear_btn = new QPushButton(QStringLiteral("清除数据"), central);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    clear_btn->setStyleSheet(ClearButtonStyle);
    clear_btn->setToolTip(QStringLiteral("忘记所有使用数据，先请你确认（没有快捷键）"));
    clear_btn->installEventFilter(this);
    buttonRow->addWidget(clear_btn);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    status_label = new ElidingLabel(QStringLiteral("就绪"), central);
    status_label->setObjectName(QStringLiteral("status_label"));
    layout->addWidget(status_label);
    _apply_colours();

    auto *exportShortcut = new QShortcut(ExportKey, this);
    connect(exportShortcut, &QShortcut::activated, this, &MainWindow::export_data);
    // Closes as the window's close button does, tracking stopped the same way.
    auto *closeShortcut = new QShortcut(CloseKey, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);

    current_app_timer = new QTimer(this);
    current_app_timer->setObjectName(QStringLiteral("current_app_timer"));
    connect(current_app_timer, &QTimer::timeout, this, &MainWindow::update_current_app_display);
    current_app_timer->start(CurrentAppRefreshInterval);
}

void MainWindow::setup_connections()
{
    connect(export_btn, &QPushButton::clicked, this, &MainWindow::export_data);
    connect(clear_btn, &QPushButton::clicked, this, &MainWindow::clear_data);
    connect(&tracker, &AppUsageTracker::stats_updated, this, &MainWindow::on_stats_updated);
    connect(&tracker, &AppUsageTracker::app_changed, this, &MainWindow::on_app_changed);
}

void MainWindow::on_stats_updated(const QList<UsageStat> &rows)
{
    model->update_data(rows);
}

void MainWindow::on_app_changed(const AppInfo &app_info)
{
    // The payload says nothing about the running session; ask the tracker.
    Q_UNUSED(app_info)
    update_current_app_display();
}

void MainWindow::update_display()
{
    console::writeLine(QStringLiteral("update_display"));
    model->update_data(tracker.get_current_usage_stats());
}

void MainWindow::update_current_app_display()
{
    console::writeLine(QStringLiteral("update_current_app_display"));
    const std::optional<CurrentAppInfo> current_app = tracker.get_current_app();
    if (!current_app) {
        current_app_label->setText(AppSymbol + QStringLiteral("没有活动应用"));
        session_duration_label->clear();
        status_label->setText(QStringLiteral("等待应用活动..."));
        return;
    }

    current_app_label->setText(AppSymbol + current_app->name);
    session_duration_label->setSegments(
            sessionSegments(durationText(current_app->current_session_duration),
                            clockTime(current_app->current_session_start)));
    status_label->setText(QStringLiteral("正在跟踪: %1").arg(current_app->name));
}

void MainWindow::export_data()
{
    const ExportResult result = tracker.export_data();
    if (result.ok()) {
        // Started from a menu, the working directory is nowhere to be seen.
        const QString path = QFileInfo(result.filename).absoluteFilePath();
        status_label->setText(QStringLiteral("数据已导出到: %1").arg(path));
        showMessage(this, QMessageBox::Information, QStringLiteral("导出成功"),
                    QStringLiteral("数据已导出到:\n%1").arg(path));
    } else {
        status_label->setText(QStringLiteral("导出失败: %1").arg(result.error));
        showMessage(this, QMessageBox::Critical, QStringLiteral("导出失败"),
                    QStringLiteral("导出数据时出错:\n%1").arg(result.error));
    }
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
    model->update_data({});
    status_label->setText(QStringLiteral("数据已清除"));
    showMessage(this, QMessageBox::Information, QStringLiteral("清除完成"), QStringLiteral("使用数据已清除"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closes the running session into the ledger; the refresh it triggers
    // is then overwritten by the closing notice.
    tracker.stop_tracking();
    status_label->setText(QStringLiteral("正在关闭..."));
    event->accept();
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
    // The frame is known once the window is shown, and the screen may change.
    _fit_minimum_size();
    if (QWindow *handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &MainWindow::_fit_minimum_size, Qt::UniqueConnection);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Enter press the focused button, as Space does.
    if (event->type() == QEvent::KeyPress && (watched == export_btn || watched == clear_btn)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::_apply_colours()
{
    const Colours colours = coloursFor(palette());
    setStyleSheetIfChanged(current_app_label, textStyle(colours.currentApp));
    setStyleSheetIfChanged(session_duration_label, textStyle(colours.sessionDuration));
    setStyleSheetIfChanged(status_label, statusStyle(colours.status));
    setStyleSheetIfChanged(tableView, tableStyle(colours.grid));
}

void MainWindow::_fit_minimum_size()
{
    // At a display scale of 2, 800 x 600 is more than many screens hold.
    const QScreen *shownOn = screen();
    if (!shownOn) {
        setMinimumSize(MinimumWindowSize);
        return;
    }
    const QSize frame = frameGeometry().size() - geometry().size();
    setMinimumSize(MinimumWindowSize.boundedTo(shownOn->availableGeometry().size() - frame));
}
