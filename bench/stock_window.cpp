// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Tamsivo's window as a first version of it would be written with stock Qt
// widgets and nothing of ours: the current application and its session line
// in QLabels set again in full every second, the table a QStandardItemModel
// filled again every two seconds with its columns fitted to their contents,
// the two buttons and the status line; a console line every second, as
// tamsivo writes. It has no window icon, so its start-up is what any such
// window costs. idle_bench runs it beside tamsivo as the reference of the
// shown window's idle cost, startup_bench as the reference of start-up.
//
// It prints "started" once its window is shown.

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <iterator>

namespace {

constexpr auto SessionInterval = std::chrono::milliseconds(1000);
constexpr int TableIntervalSeconds = 2;
constexpr auto TableInterval = std::chrono::seconds(TableIntervalSeconds);
constexpr int SecondsPerMinute = 60;
constexpr int SecondsPerHour = 3600;
constexpr int NamePointSize = 14;
constexpr int SessionPointSize = 10;
constexpr int Hundred = 100;
const QString WindowTitle = QStringLiteral("Tamsivo stock reference");
const QString FontFamily = QStringLiteral("Arial");

// The applications of the benchmarks' example desktop, with the seconds
// each had before the run.
struct Row
{
    QString name;
    int seconds;
    int sessions;
};
Row Rows[] = {
    { QStringLiteral("Text Editor"), 1260, 5 },
    { QStringLiteral("Terminal"), 610, 4 },
    { QStringLiteral("文件"), 95, 3 },
};

QString durationText(int seconds)
{
    const int hours = seconds / SecondsPerHour;
    const int minutes = seconds / SecondsPerMinute % SecondsPerMinute;
    const QString secondsPart = QStringLiteral("%1").arg(seconds % SecondsPerMinute, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsPart);
    if (minutes > 0)
        return QStringLiteral("%1m %2s").arg(minutes).arg(secondsPart);
    return QStringLiteral("%1s").arg(seconds);
}

void printLine(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

void fillTable(QStandardItemModel &model, QTableView &view)
{
    int total = 0;
    for (const Row &row : Rows)
        total += row.seconds;
    model.setRowCount(int(std::size(Rows)));
    for (int r = 0; r < int(std::size(Rows)); ++r) {
        const Row &row = Rows[r];
        model.setItem(r, 0, new QStandardItem(row.name));
        model.setItem(r, 1, new QStandardItem(durationText(row.seconds)));
        model.setItem(r, 2, new QStandardItem(QString::number(row.sessions)));
        model.setItem(r, 3,
                      new QStandardItem(QStringLiteral("%1%").arg(double(row.seconds) * Hundred / total, 0, 'f', 1)));
    }
    view.resizeColumnsToContents();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QMainWindow window;
    window.setWindowTitle(WindowTitle);
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);

    auto *currentBox = new QGroupBox(QStringLiteral("当前应用"), central);
    auto *currentLayout = new QVBoxLayout(currentBox);
    auto *name = new QLabel(QStringLiteral("📱 ") + Rows[0].name, currentBox);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(QFont(FontFamily, NamePointSize, QFont::Bold));
    currentLayout->addWidget(name);
    auto *session = new QLabel(currentBox);
    session->setFont(QFont(FontFamily, SessionPointSize));
    currentLayout->addWidget(session);
    layout->addWidget(currentBox);

    auto *statsBox = new QGroupBox(QStringLiteral("应用使用统计"), central);
    auto *statsLayout = new QVBoxLayout(statsBox);
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({ QStringLiteral("应用名称"), QStringLiteral("总使用时间"),
                                      QStringLiteral("会话次数"), QStringLiteral("占比") });
    auto *table = new QTableView(statsBox);
    table->setModel(&model);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    statsLayout->addWidget(table);
    layout->addWidget(statsBox);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("导出数据"), central));
    buttons->addWidget(new QPushButton(QStringLiteral("清除数据"), central));
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(QStringLiteral("就绪"), central));

    const QDateTime start = QDateTime::currentDateTime();
    const auto showSession = [&] {
        const int seconds = int(start.secsTo(QDateTime::currentDateTime()));
        session->setText(QStringLiteral("⏱️ 当前会话: %1 | 🕐 开始于: %2")
                                 .arg(durationText(seconds), start.toString(QStringLiteral("HH:mm:ss"))));
    };
    showSession();
    fillTable(model, *table);

    QTimer sessionTick;
    QObject::connect(&sessionTick, &QTimer::timeout, session, [&] {
        showSession();
        printLine("update_current_app_display");
    });
    sessionTick.start(SessionInterval);
    QTimer tableTick;
    QObject::connect(&tableTick, &QTimer::timeout, table, [&] {
        // The application in front gains the time since the last fill.
        Rows[0].seconds += TableIntervalSeconds;
        fillTable(model, *table);
    });
    tableTick.start(TableInterval);

    window.show();
    printLine("started");
    return app.exec();
}
