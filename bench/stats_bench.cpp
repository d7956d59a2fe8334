// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The statistics query with a large ledger, and the whole refresh it feeds:
// stats_updated into the table model and a shown table view (offscreen),
// through the view's relayout and paint. Beside it, in turns, the refresh as
// stock widgets make it: the same query and rows, a QStandardItemModel
// filled anew, a QTableView of the same size whose columns
// ResizeToContents fits. Then a click on each title, in the window's table
// and, in turns, in two stock QTableViews sorting the same rows through a
// stock QSortFilterProxyModel (by the same values, names as the locale
// orders them): one with its header as it comes, which the click is held
// against, and one whose columns ResizeToContents fits.
//
//   stats_bench [keys] [sessions]     (default 1,000 keys, 1,000,000 sessions)

#include "bench_report.h"
#include "ledger_fill.h"
#include "paint_counter.h"
#include "scripted_tracker.h"
#include "tracker.h"
#include "ui/main_window.h"

#include "models/usage_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

using bench::Distribution;
using bench::SteadyClock;

namespace {

constexpr long DefaultKeys = 1000;
constexpr long DefaultSessions = 1000000;
constexpr int QueryCalls = 2000;
constexpr int RefreshRounds = 200;
constexpr int SortedRefreshRounds = 20;
constexpr int ClickRounds = 10;
// A click on a title may cost at most this share of the stock view's.
constexpr double ClickAimRatio = 1.0;
constexpr double StatisticsPeriodSeconds = 2;
constexpr double QueryAimMicroseconds = 1000;
// The refresh may cost at most this share of the stock reset beside it.
constexpr double RefreshAimRatio = 0.5;

void fill(ScriptedTracker &scripted, ManualClocks &clocks, long keys, long sessions)
{
    const bench::SilencedStdout silenced;
    const std::vector<AppInfo> apps = bench::exampleApps(keys);
    bench::switchThrough(scripted, clocks, apps, sessions);
    // One more switch opens a session that is still running while measured,
    // so the rows carry running time as they do in use.
    scripted.show(apps.front());
}

// The table as stock widgets would show it, reset with every refresh: a new
// QStandardItemModel filled while no view watches it, then set on the view,
// which reloads everything, and the old one thrown away.
class StockTable
{
public:
    explicit StockTable(QSize size)
    {
        _view.setSelectionBehavior(QAbstractItemView::SelectRows);
        _view.setAlternatingRowColors(true);
        reset({});
        _view.resize(size);
        _view.show();
    }

    QWidget *widget() { return &_view; }

    // The texts of every cell, as the program's model words them.
    void reset(const QList<UsageStat> &rows)
    {
        const UsageTableModel texts(rows);
        auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(UsageTableModel::ColumnCount));
        for (int column = 0; column < UsageTableModel::ColumnCount; ++column)
            model->setHorizontalHeaderItem(column,
                                           new QStandardItem(texts.headerData(column, Qt::Horizontal).toString()));
        for (int row = 0; row < rows.size(); ++row) {
            for (int column = 0; column < UsageTableModel::ColumnCount; ++column) {
                const QModelIndex cell = texts.index(row, column);
                auto *item = new QStandardItem(cell.data(Qt::DisplayRole).toString());
                item->setToolTip(cell.data(Qt::ToolTipRole).toString());
                item->setTextAlignment(Qt::Alignment(cell.data(Qt::TextAlignmentRole).toInt()));
                model->setItem(row, column, item);
            }
        }
        _view.setModel(model.get());
        QHeaderView *header = _view.horizontalHeader();
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(UsageTableModel::NameColumn, QHeaderView::Stretch);
        _model = std::move(model);
    }

private:
    QTableView _view;
    std::unique_ptr<QStandardItemModel> _model;
};

// The same rows as stock widgets sort them: a QSortFilterProxyModel over a
// model of the same rows, by the values the program's model sorts by, names
// as the user's language orders them, in a QTableView with its header as it
// comes or with its columns fitted by ResizeToContents.
class StockSortedTable
{
public:
    enum Columns { AsTheyCome, Fitted };

    StockSortedTable(const QList<UsageStat> &rows, QSize size, Columns columns) : _rows(rows)
    {
        _sorted.setSourceModel(&_rows);
        _sorted.setSortRole(UsageTableModel::SortRole);
        _sorted.setSortLocaleAware(true);
        _view.setModel(&_sorted);
        _view.setSelectionBehavior(QAbstractItemView::SelectRows);
        _view.setAlternatingRowColors(true);
        QHeaderView *header = _view.horizontalHeader();
        if (columns == Fitted) {
            header->setSectionResizeMode(QHeaderView::ResizeToContents);
            header->setSectionResizeMode(UsageTableModel::NameColumn, QHeaderView::Stretch);
        }
        header->setSortIndicator(UsageTableModel::TotalTimeColumn, Qt::DescendingOrder);
        _view.setSortingEnabled(true);
        _view.resize(size);
        _view.show();
    }

    QTableView *view() { return &_view; }

private:
    UsageTableModel _rows;
    QSortFilterProxyModel _sorted;
    QTableView _view;
};

// A click in the middle of a title, through the layout and paint it sets off.
double clickTitle(QTableView *table, int section)
{
    QHeaderView *header = table->horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    const auto start = SteadyClock::now();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    QCoreApplication::processEvents();
    return bench::microsecondsSince(start);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long keys = argc > 1 ? std::atol(argv[1]) : DefaultKeys;
    const long sessions = argc > 2 ? std::atol(argv[2]) : DefaultSessions;
    if (keys <= 0 || sessions < keys) {
        std::fprintf(stderr, "usage: stats_bench [keys] [sessions >= keys]\n");
        return 2;
    }

    ManualClocks clocks;
    ScriptedTracker scripted(clocks);
    AppUsageTracker &tracker = scripted.tracker;
    fill(scripted, clocks, keys, sessions);

    std::vector<double> queries;
    queries.reserve(QueryCalls);
    qsizetype rows = 0;
    for (int i = 0; i < QueryCalls; ++i) {
        const auto start = SteadyClock::now();
        const QList<UsageStat> stats = tracker.get_current_usage_stats();
        queries.push_back(bench::microsecondsSince(start));
        rows = stats.size();
    }
    const Distribution query = bench::distributionOf(queries);
    std::printf("get_current_usage_stats, %lld rows from %ld sessions: median %.1f us, p99 %.1f us (%d calls)\n",
                static_cast<long long>(rows), sessions, query.median, query.p99, QueryCalls);

    // The window as the program shows it; the refresh is what the statistics
    // timer sets off every 2 seconds, and it ends with the table's repaint.
    std::optional<bench::SilencedStdout> silenced(std::in_place);
    MainWindow window(tracker);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        silenced.reset();
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    PaintCounter viewportPaints;
    table->viewport()->installEventFilter(&viewportPaints);

    StockTable stock(table->size());
    if (!QTest::qWaitForWindowExposed(stock.widget())) {
        silenced.reset();
        std::fprintf(stderr, "the stock table was never shown\n");
        return 1;
    }

    std::vector<double> updates;
    std::vector<double> refreshes;
    std::vector<double> stockResets;
    for (int i = 0; i < RefreshRounds; ++i) {
        // The running session goes on between refreshes, as it does between
        // the timer's ticks. The table changes in place and repaints only
        // what changed where it can be seen, which may be nothing.
        clocks.advance(StatisticsPeriodSeconds);
        const auto start = SteadyClock::now();
        Q_EMIT tracker.stats_updated(tracker.get_current_usage_stats());
        updates.push_back(bench::microsecondsSince(start));
        // The layout and paint the update asked for run on this pass.
        QCoreApplication::processEvents();
        refreshes.push_back(bench::microsecondsSince(start));

        const auto stockStart = SteadyClock::now();
        stock.reset(tracker.get_current_usage_stats());
        QCoreApplication::processEvents();
        stockResets.push_back(bench::microsecondsSince(stockStart));
    }

    // A click on each title, each a first click (names A to Z, numbers
    // largest first), in the window's table and the stock one by turns. The
    // first round's click on the names makes their collation keys.
    StockSortedTable plainSorted(tracker.get_current_usage_stats(), table->size(), StockSortedTable::AsTheyCome);
    StockSortedTable fittedSorted(tracker.get_current_usage_stats(), table->size(), StockSortedTable::Fitted);
    if (!QTest::qWaitForWindowExposed(plainSorted.view()) || !QTest::qWaitForWindowExposed(fittedSorted.view())) {
        silenced.reset();
        std::fprintf(stderr, "the stock sorted tables were never shown\n");
        return 1;
    }
    constexpr int Columns = UsageTableModel::ColumnCount;
    const int clickOrder[Columns] = { UsageTableModel::NameColumn, UsageTableModel::SessionCountColumn,
                                      UsageTableModel::PercentageColumn, UsageTableModel::TotalTimeColumn };
    std::vector<double> clicks[Columns];
    std::vector<double> plainClicks[Columns];
    std::vector<double> fittedClicks[Columns];
    double firstNameClick = 0;
    double firstPlainNameClick = 0;
    for (int round = 0; round < ClickRounds; ++round) {
        for (const int column : clickOrder) {
            clicks[column].push_back(clickTitle(table, column));
            plainClicks[column].push_back(clickTitle(plainSorted.view(), column));
            fittedClicks[column].push_back(clickTitle(fittedSorted.view(), column));
        }
        if (round == 0) {
            firstNameClick = clicks[UsageTableModel::NameColumn].front();
            firstPlainNameClick = plainClicks[UsageTableModel::NameColumn].front();
        }
    }
    // Refreshes while sorted by name.
    clickTitle(table, UsageTableModel::NameColumn);
    std::vector<double> nameRefreshes;
    for (int i = 0; i < SortedRefreshRounds; ++i) {
        clocks.advance(StatisticsPeriodSeconds);
        const auto start = SteadyClock::now();
        Q_EMIT tracker.stats_updated(tracker.get_current_usage_stats());
        QCoreApplication::processEvents();
        nameRefreshes.push_back(bench::microsecondsSince(start));
    }
    silenced.reset();
    const Distribution update = bench::distributionOf(updates);
    const Distribution refresh = bench::distributionOf(refreshes);
    const Distribution stockReset = bench::distributionOf(stockResets);
    const double ratio = refresh.median / stockReset.median;
    std::printf("stats_updated into the model (query, update in place): median %.1f us, p99 %.1f us\n", update.median,
                update.p99);
    std::printf("  ... through the view's relayout and paint: median %.1f us, p99 %.1f us (%d rounds)\n",
                refresh.median, refresh.p99, RefreshRounds);
    std::printf("  table: %d rows, %d viewport paints in %d rounds\n", table->model()->rowCount(),
                viewportPaints.paints, RefreshRounds);
    std::printf("stock reset of the same rows, relayout and paint: median %.1f us, p99 %.1f us\n", stockReset.median,
                stockReset.p99);
    const char *const titles[Columns] = { "name", "total time", "sessions", "share" };
    double clickSum = 0;
    double plainClickSum = 0;
    double fittedClickSum = 0;
    for (int column = 0; column < Columns; ++column) {
        const Distribution click = bench::distributionOf(clicks[column]);
        const Distribution plainClick = bench::distributionOf(plainClicks[column]);
        const Distribution fittedClick = bench::distributionOf(fittedClicks[column]);
        clickSum += click.median;
        plainClickSum += plainClick.median;
        fittedClickSum += fittedClick.median;
        std::printf("a click on the %s title: median %.0f us, p99 %.0f us; stock QSortFilterProxyModel view: "
                    "median %.0f us, p99 %.0f us; the same, columns fitted: median %.0f us (%d rounds)\n",
                    titles[column], click.median, click.p99, plainClick.median, plainClick.p99, fittedClick.median,
                    ClickRounds);
    }
    std::printf("  the first click on the names (their keys made): %.0f us; stock: %.0f us\n", firstNameClick,
                firstPlainNameClick);
    std::printf("refreshes sorted by name: median %.1f us\n", bench::distributionOf(nameRefreshes).median);
    const double clickRatio = clickSum / plainClickSum;

    // The query's aim is set for the default ledger.
    const bool queryAimed = keys == DefaultKeys && sessions == DefaultSessions;
    bench::printResult(QStringLiteral("statistics query, %1 keys, %2 sessions").arg(keys).arg(sessions),
                       QStringLiteral("median %1 us, p99 %2 us").arg(query.median, 0, 'f', 1).arg(query.p99, 0, 'f', 1),
                       queryAimed ? QStringLiteral("< %1 us").arg(QueryAimMicroseconds) : QString(),
                       queryAimed ? std::optional<bool>(query.p99 < QueryAimMicroseconds) : std::nullopt);
    bench::printResult(QStringLiteral("  refresh of %1 rows: stats_updated, model, relayout, paint (offscreen)")
                               .arg(rows),
                       QStringLiteral("median %1 us, p99 %2 us")
                               .arg(refresh.median, 0, 'f', 0)
                               .arg(refresh.p99, 0, 'f', 0));
    bench::printResult(QStringLiteral("  stock QStandardItemModel reset of the same rows, relayout, paint"),
                       QStringLiteral("median %1 us, p99 %2 us")
                               .arg(stockReset.median, 0, 'f', 0)
                               .arg(stockReset.p99, 0, 'f', 0));
    bench::printResult(QStringLiteral("  refresh / stock reset (medians)"),
                       QStringLiteral("%1 x").arg(ratio, 0, 'f', 2), QStringLiteral("<= %1 x").arg(RefreshAimRatio),
                       ratio <= RefreshAimRatio);
    bench::printResult(QStringLiteral("header click at %1 rows, mean of the four titles' medians").arg(rows),
                       QStringLiteral("%1 us").arg(clickSum / Columns, 0, 'f', 0));
    bench::printResult(QStringLiteral("  stock QTableView + QSortFilterProxyModel, same rows and clicks"),
                       QStringLiteral("%1 us").arg(plainClickSum / Columns, 0, 'f', 0));
    bench::printResult(QStringLiteral("  the same, columns fitted by ResizeToContents"),
                       QStringLiteral("%1 us").arg(fittedClickSum / Columns, 0, 'f', 0));
    bench::printResult(QStringLiteral("  header click / stock"), QStringLiteral("%1 x").arg(clickRatio, 0, 'f', 2),
                       QStringLiteral("<= %1 x").arg(ClickAimRatio), clickRatio <= ClickAimRatio);
    return 0;
}
