// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The statistics table model and the duration split it shares with the window.

#include "duration.h"
#include "models/usage_model.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>

namespace {

// The enumerators follow the model's column order, so they double as section numbers. ColumnCount
// closes the list at 4: it bounds the loops over columns and is also used as the first section out
// of range. A new column goes before it, and needs its title at the same position in
// headerData_data.
enum Column { NameColumn, TotalTimeColumn, SessionCountColumn, PercentageColumn, ColumnCount };

// Builds a statistics row with the values a test leaves out filled in. The key comes last among
// the parameters although it is the second member, and an empty key is replaced by the name, so
// rows built from names alone still count as different applications when their names differ.
UsageStat row(const QString &name, double totalTime = 0, qsizetype sessions = 1, double percentage = 0,
              const QString &key = QString())
{
    return { name, key.isEmpty() ? name : key, totalTime, sessions, percentage };
}

// Reads a cell through the model's own index() and data(), the way a view does. The row defaults
// to 0 because many of the tests use a model with a single row.
QVariant cell(const UsageTableModel &model, int column, int role, int rowNumber = 0)
{
    return model.data(model.index(rowNumber, column), role);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills a table
// first, and the slot of the same name without the ending then runs once for each row of it,
// fetching the values by column name. The names and types in addColumn therefore have to match
// those in QFETCH and QTEST.
class UsageModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void splitDuration_data();
    void splitDuration();
    void durationText_data();
    void durationText();
    void percentageText_data();
    void percentageText();
    void totalTimeToolTip_data();
    void totalTimeToolTip();
    void nameAndSessionCells();
    void alignment_data();
    void alignment();
    void otherRolesAreEmpty_data();
    void otherRolesAreEmpty();
    void invalidIndexIsEmpty();
    void headerData_data();
    void headerData();
    void updateInPlace_data();
    void updateInPlace();
    void emptyUpdateKeepsTheHeaders();
    void sort_data();
    void sort();
    void sortedOrderOutlivesUpdates();
};

// Qt Test calls this once before the first test function. The order matters because a default
// locale applies to locale objects constructed after it is set, and the models are built in the
// tests that follow.
void UsageModelTest::initTestCase()
{
    // Names sort as the program's readers expect them, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

// Hours are floored and may be negative, while minutes and seconds stay within 0 to 59. The last
// row guards the edge of that range: -1e-20 + 3600 rounds to exactly 3600.0 in a double, which
// divided by 60 would give 60 minutes instead of 59.
void UsageModelTest::splitDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("secs");

    QTest::newRow("zero") << 0.0 << qint64(0) << 0 << 0;
    QTest::newRow("fraction is floored") << 59.99 << qint64(0) << 0 << 59;
    QTest::newRow("one hour one minute one second") << 3661.0 << qint64(1) << 1 << 1;
    // Hours are the largest unit and do not wrap at 24.
    QTest::newRow("a day and an hour") << 25 * 3600.0 << qint64(25) << 0 << 0;
    // Flooring, not truncation: -1 / 3600 floors to -1 hour, which leaves -1 + 3600 = 3599 s, that
    // is 59 min 59 s.
    QTest::newRow("minus one second") << -1.0 << qint64(-1) << 59 << 59;
    // -2 h + 58 min + 58.5 s
    QTest::newRow("negative with fraction") << -3661.5 << qint64(-2) << 58 << 58;
    // The remainder is a hair below 3600, not 3600 itself.
    QTest::newRow("tiny negative") << -1e-20 << qint64(-1) << 59 << 59;
}

void UsageModelTest::splitDuration()
{
    QFETCH(double, seconds);
    // The leading :: is required. Inside this class the plain name finds the test slot, which
    // hides the free function under test.
    const DurationParts parts = ::splitDuration(seconds);
    QTEST(parts.hours, "hours");
    QTEST(parts.minutes, "minutes");
    QTEST(parts.seconds, "secs");
}

// A unit appears once the duration reaches it, and each unit after the first one shown is padded
// to two digits. That is why 9 s reads "9s" but 61.5 s reads "1m 01s". Fractions are dropped, as
// in the split.
void UsageModelTest::durationText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "0s";
    QTest::newRow("seconds are not padded") << 9.0 << "9s";
    QTest::newRow("just under a minute") << 59.99 << "59s";
    QTest::newRow("one minute") << 60.0 << "1m 00s";
    QTest::newRow("minutes pad the seconds") << 61.5 << "1m 01s";
    QTest::newRow("one hour") << 3600.0 << "1h 00m 00s";
    QTest::newRow("hours pad minutes and seconds") << 3661.0 << "1h 01m 01s";
    QTest::newRow("a day and an hour stays in hours") << 25 * 3600.0 << "25h 00m 00s";
    // The split of -30 is -1 h, 59 min and 30 s, since -30 + 3600 = 3570 = 59 * 60 + 30. The text
    // leaves out hours that are not above zero, so the minutes and seconds remain.
    QTest::newRow("negative hours are not shown") << -30.0 << "59m 30s";
}

void UsageModelTest::durationText()
{
    QFETCH(double, seconds);
    // The text is read from the total time cell, so this covers the duration split and the model's
    // formatting together.
    const UsageTableModel model({ row(QStringLiteral("A"), seconds) });
    QTEST(cell(model, TotalTimeColumn, Qt::DisplayRole).toString(), "text");
}

void UsageModelTest::percentageText_data()
{
    QTest::addColumn<double>("percentage");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << 0.0 << "0.0%";
    QTest::newRow("all") << 100.0 << "100.0%";
    QTest::newRow("one decimal") << 100.0 / 3 << "33.3%";
    // 12.25 and 0.75 are exact in binary, so they are true ties at one decimal. The pair pins down
    // the rule: rounding halves up would give 12.3% here, and rounding halves down would give 0.7%
    // in the next row.
    QTest::newRow("exact tie goes to even, down") << 12.25 << "12.2%";
    QTest::newRow("exact tie goes to even, up") << 0.75 << "0.8%";
    // 99.95 is stored a little above the tie.
    QTest::newRow("rounds up to a whole hundred") << 99.95 << "100.0%";
}

void UsageModelTest::percentageText()
{
    QFETCH(double, percentage);
    const UsageTableModel model({ row(QStringLiteral("A"), 1, 1, percentage) });
    QTEST(cell(model, PercentageColumn, Qt::DisplayRole).toString(), "text");
}

// The tool tip rounds to whole seconds with ties to even, whereas the cell floors. For 59.99 s the
// cell reads "59s" and the tool tip 60.
void UsageModelTest::totalTimeToolTip_data()
{
    QTest::addColumn<double>("totalTime");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("zero") << 0.0 << "总时间: 0 秒";
    QTest::newRow("tie down to even") << 90.5 << "总时间: 90 秒";
    QTest::newRow("tie up to even") << 91.5 << "总时间: 92 秒";
    QTest::newRow("rounds, unlike the display") << 59.99 << "总时间: 60 秒";
    // The default locale set in initTestCase could group digits, so this row makes sure the number
    // is written plainly, without a separator after 90.
    QTest::newRow("no grouping past a day") << 90000.25 << "总时间: 90000 秒";
}

void UsageModelTest::totalTimeToolTip()
{
    QFETCH(double, totalTime);
    const UsageTableModel model({ row(QStringLiteral("A"), totalTime) });
    QTEST(cell(model, TotalTimeColumn, Qt::ToolTipRole).toString(), "toolTip");
}

// The first row has a key that differs from its name, which shows that the tool tip takes the key
// and the cell the name. The second row has no key of its own, so row() repeats the name and the
// tool tip reads "xeyes".
void UsageModelTest::nameAndSessionCells()
{
    const QString key = QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
    const UsageTableModel model({ row(QStringLiteral("文本编辑器"), 12, 3, 60, key),
                                  row(QStringLiteral("xeyes"), 8, 12, 40) });

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), int(ColumnCount));
    // Rows stay in the order given.
    QCOMPARE(cell(model, NameColumn, Qt::DisplayRole, 0).toString(), QStringLiteral("文本编辑器"));
    QCOMPARE(cell(model, NameColumn, Qt::ToolTipRole, 0).toString(), QStringLiteral("桌面文件: ") + key);
    QCOMPARE(cell(model, SessionCountColumn, Qt::DisplayRole, 0).toString(), QStringLiteral("3"));
    QCOMPARE(cell(model, NameColumn, Qt::DisplayRole, 1).toString(), QStringLiteral("xeyes"));
    QCOMPARE(cell(model, NameColumn, Qt::ToolTipRole, 1).toString(), QStringLiteral("桌面文件: xeyes"));
    QCOMPARE(cell(model, SessionCountColumn, Qt::DisplayRole, 1).toString(), QStringLiteral("12"));

    // A table has no children.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
}

void UsageModelTest::alignment_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::Alignment>("alignment");

    QTest::newRow("name") << int(NameColumn) << (Qt::AlignLeft | Qt::AlignVCenter);
    // The cast is needed because Qt::AlignCenter alone is a Qt::AlignmentFlag, and the type
    // streamed into a test table must be exactly that of its column. The name row needs none,
    // since combining two flags with | already gives a Qt::Alignment.
    QTest::newRow("total time") << int(TotalTimeColumn) << Qt::Alignment(Qt::AlignCenter);
    QTest::newRow("sessions") << int(SessionCountColumn) << Qt::Alignment(Qt::AlignCenter);
    QTest::newRow("percentage") << int(PercentageColumn) << Qt::Alignment(Qt::AlignCenter);
}

void UsageModelTest::alignment()
{
    QFETCH(int, column);
    QFETCH(Qt::Alignment, alignment);
    const UsageTableModel model({ row(QStringLiteral("A")) });
    const QVariant value = cell(model, column, Qt::TextAlignmentRole);
    // Checked before the conversion, because toInt() on an invalid variant quietly returns 0. A
    // missing alignment is thus reported as missing and not as a wrong value.
    QVERIFY(value.isValid());
    QCOMPARE(Qt::Alignment(value.toInt()), alignment);
}

// Eight roles over four columns give 32 rows, and the two columns without a tool tip bring the
// table to 34. The edit role is among the empty ones, so code that wants a cell's text has to ask
// for the display role.
void UsageModelTest::otherRolesAreEmpty_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");

    const struct { const char *name; int role; } roles[] = {
        { "edit", Qt::EditRole },           { "decoration", Qt::DecorationRole },
        { "font", Qt::FontRole },           { "background", Qt::BackgroundRole },
        { "foreground", Qt::ForegroundRole }, { "check state", Qt::CheckStateRole },
        { "size hint", Qt::SizeHintRole },  { "user", Qt::UserRole },
    };
    for (int column = 0; column < ColumnCount; ++column) {
        // The column number is part of the row name to keep names distinct, for example "font,
        // column 2".
        for (const auto &[name, role] : roles)
            QTest::addRow("%s, column %d", name, column) << column << role;
    }
    QTest::newRow("tool tip, sessions") << int(SessionCountColumn) << int(Qt::ToolTipRole);
    QTest::newRow("tool tip, percentage") << int(PercentageColumn) << int(Qt::ToolTipRole);
}

void UsageModelTest::otherRolesAreEmpty()
{
    QFETCH(int, column);
    QFETCH(int, role);
    // Each value is set to something other than zero, so an empty answer cannot come from a row
    // that has nothing to show.
    const UsageTableModel model({ row(QStringLiteral("A"), 61, 2, 50) });
    QVERIFY(!cell(model, column, role).isValid());
}

void UsageModelTest::invalidIndexIsEmpty()
{
    const UsageTableModel model({ row(QStringLiteral("A"), 61, 2, 50) });
    // An index of a larger model, pointing past this one's rows.
    const UsageTableModel larger({ row(QStringLiteral("A")), row(QStringLiteral("B")) });
    // Row 1 exists in the larger model but not in the one under test, which has row 0 alone. The
    // index is valid in itself, so testing isValid() would not be enough to turn it away.
    const QModelIndex foreign = larger.index(1, NameColumn);
    for (const int role : { int(Qt::DisplayRole), int(Qt::TextAlignmentRole), int(Qt::ToolTipRole) }) {
        QVERIFY(!model.data(QModelIndex(), role).isValid());
        // The expectation has to be registered before the call that warns, and it covers a single
        // message, hence its place inside the loop. If the warning does not come, the test fails,
        // so the check on the index's model is tested along with the empty result.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("different from this model")));
        QVERIFY(!model.data(foreign, role).isValid());
    }
}

// An expected value of QVariant() means that the header has nothing for that combination. The
// titles are looked up by section number, so their order here must be that of Column.
void UsageModelTest::headerData_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const QStringList titles { QStringLiteral("应用名称"), QStringLiteral("总使用时间"),
                               QStringLiteral("会话次数"), QStringLiteral("占比") };
    for (int section = 0; section < ColumnCount; ++section) {
        QTest::addRow("title %d", section)
                << section << Qt::Horizontal << int(Qt::DisplayRole) << QVariant(titles[section]);
    }
    QTest::newRow("no row labels") << 0 << Qt::Vertical << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("no row label past the first") << 1 << Qt::Vertical << int(Qt::DisplayRole)
                                                 << QVariant();
    QTest::newRow("no header tool tip") << 0 << Qt::Horizontal << int(Qt::ToolTipRole) << QVariant();
    QTest::newRow("no header alignment") << 1 << Qt::Horizontal << int(Qt::TextAlignmentRole)
                                         << QVariant();
    // ColumnCount is 4, the first section past the end. Together with the row for -1 it tests both
    // sides of the valid range.
    QTest::newRow("past the last column") << int(ColumnCount) << Qt::Horizontal
                                          << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("negative section") << -1 << Qt::Horizontal << int(Qt::DisplayRole) << QVariant();
    // What a first click on a title sorts by.
    QTest::newRow("names from A") << int(NameColumn) << Qt::Horizontal << int(Qt::InitialSortOrderRole)
                                  << QVariant(int(Qt::AscendingOrder));
    // Starts at TotalTimeColumn because the name is column 0 and the columns after it all hold
    // numbers.
    for (int section = TotalTimeColumn; section < ColumnCount; ++section) {
        QTest::addRow("numbers largest first, %d", section)
                << section << Qt::Horizontal << int(Qt::InitialSortOrderRole) << QVariant(int(Qt::DescendingOrder));
    }
}

void UsageModelTest::headerData()
{
    QFETCH(int, section);
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    // Titles do not depend on the rows.
    const UsageTableModel model({ row(QStringLiteral("A")), row(QStringLiteral("B")) });
    QCOMPARE(model.headerData(section, orientation, role), expected);
}

// Each row gives the rows before and after an update, the key of the row selected beforehand
// (empty for no selection), and how many dataChanged and rowsMoved signals the update may send.
// Rows are matched by key, and a cell counts as changed when its displayed text differs.
void UsageModelTest::updateInPlace_data()
{
    QTest::addColumn<QList<UsageStat>>("before");
    QTest::addColumn<QList<UsageStat>>("after");
    QTest::addColumn<QString>("selectedKey");
    // Cells that read differently afterwards, one signal each.
    QTest::addColumn<int>("changedCells");
    QTest::addColumn<int>("moves");

    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const QString c = QStringLiteral("C");
    const QList<UsageStat> three { row(a, 30, 1, 50), row(b, 20, 1, 33.3), row(c, 10, 1, 16.7) };

    QTest::newRow("nothing changed") << three << three << b << 0 << 0;
    // A changes in time and share (30s to 31s, 50.0% to 50.8%), B and C in share alone, which
    // makes 2 + 1 + 1 = 4 signals. The order stays, so nothing moves.
    QTest::newRow("a time moves on") << three
                                     << QList<UsageStat> { row(a, 31, 1, 50.8), row(b, 20, 1, 32.8),
                                                           row(c, 10, 1, 16.4) }
                                     << b << 2 + 1 + 1 << 0;
    // The share moved, but not by as much as one decimal shows.
    QTest::newRow("a hidden change is no change")
            << three << QList<UsageStat> { row(a, 30.2, 1, 50.01), row(b, 20, 1, 33.31), row(c, 10, 1, 16.69) }
            << a << 0 << 0;
    // C changes in time, count and share, A in share, and B in time and share: 3 + 1 + 2 = 6. One
    // move, C from the last place to the first, puts all three in order.
    QTest::newRow("the selected row moves up")
            << three << QList<UsageStat> { row(c, 40, 2, 50), row(a, 30, 1, 37.5), row(b, 10, 1, 12.5) } << c
            << 3 + 1 + 2 << 1;
    // Two moves are enough to reverse three rows: C to the top gives C, A, B, then B in front of A
    // gives C, B, A. The cell contents travel with their rows, so none of them changes.
    QTest::newRow("rows turn round")
            << three << QList<UsageStat> { row(c, 10, 1, 16.7), row(b, 20, 1, 33.3), row(a, 30, 1, 50) } << a
            << 0 << 2;
    // The three signals are for the shares of A, B and C. D arrives by insertion, which announces
    // its cells without dataChanged.
    QTest::newRow("a new row comes in")
            << three << QList<UsageStat> { row(a, 30, 1, 48), row(QStringLiteral("D"), 2, 1, 3), row(b, 20, 1, 32),
                                           row(c, 10, 1, 16) }
            << c << 3 << 0;
    QTest::newRow("the selected row goes") << three << QList<UsageStat> { three[0], three[2] } << b << 0 << 0;
    QTest::newRow("everything goes") << three << QList<UsageStat> {} << a << 0 << 0;
    // No key survives, yet the update still has to work by removing and inserting rows, because
    // the test accepts no model reset.
    QTest::newRow("all new") << three << QList<UsageStat> { row(QStringLiteral("E"), 5, 1, 100) } << QString()
                             << 0 << 0;
    QTest::newRow("from nothing") << QList<UsageStat> {} << three << QString() << 0 << 0;
    // The same name under another key is another application.
    QTest::newRow("the key decides, not the name")
            << three << QList<UsageStat> { row(a, 30, 1, 50, QStringLiteral("/a.desktop")), three[1], three[2] }
            << b << 0 << 0;
}

void UsageModelTest::updateInPlace()
{
    QFETCH(QList<UsageStat>, before);
    QFETCH(QList<UsageStat>, after);
    QFETCH(QString, selectedKey);

    UsageTableModel model(before);
    // Checks the model's consistency whenever it sends a signal, and reports a violation as a test
    // failure. It has to be attached before the update to see the rows inserted, removed and
    // moved.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Persistent indexes, one for each row in the order of before. They show whether the model
    // announces its row changes properly, since Qt adjusts them from those announcements.
    QList<QPersistentModelIndex> held;
    for (int r = 0; r < model.rowCount(); ++r)
        held << QPersistentModelIndex(model.index(r, TotalTimeColumn));
    // When no row has the key, find_if returns the end and the difference is before.size(). The
    // comparisons with before.size() below rely on that to skip the selection.
    const qsizetype selectedRow = std::find_if(before.cbegin(), before.cend(),
                                               [&](const UsageStat &s) { return s.desktop_file == selectedKey; })
            - before.cbegin();
    if (selectedRow < before.size()) {
        view.selectRow(int(selectedRow));
        // The current cell is put in the last column, not the first, so that the later check
        // notices if its column is lost.
        view.setCurrentIndex(model.index(int(selectedRow), PercentageColumn));
    }

    // The spies are created after the view is set up and right before the update, so they count
    // the update's signals and nothing else.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    model.update_data(after);

    // A reset would invalidate the persistent indexes and clear the view's selection.
    QCOMPARE(reset.size(), 0);
    QTEST(int(changed.size()), "changedCells");
    QTEST(int(moved.size()), "moves");
    // The top left and bottom right corners must be the same cell. The counts in the table depend
    // on one signal per changed cell, without ranges.
    for (const QList<QVariant> &signal : changed)
        QCOMPARE(signal.at(0).toModelIndex(), signal.at(1).toModelIndex());

    // The rows are those given, in their order.
    QCOMPARE(model.rowCount(), int(after.size()));
    for (int r = 0; r < model.rowCount(); ++r) {
        QCOMPARE(cell(model, NameColumn, Qt::ToolTipRole, r).toString(),
                 QStringLiteral("桌面文件: ") + after[r].desktop_file);
        // The expected text comes from a new model holding just this row, so a cell updated in
        // place must read like one built from scratch. The temporary model lives until the end of
        // the full expression, which is long enough for the index that points into it.
        QCOMPARE(cell(model, TotalTimeColumn, Qt::DisplayRole, r).toString(),
                 UsageTableModel({ after[r] }).index(0, TotalTimeColumn).data().toString());
    }

    // Whatever pointed at a row points at the same application, or nowhere once it is gone.
    const auto rowOfKey = [&](const QString &key) {
        // Gives the row where a key ended up, or -1 when the update dropped it. The checks below
        // map an invalid index to -1 as well, so both cases fit one comparison.
        for (int r = 0; r < after.size(); ++r)
            if (after[r].desktop_file == key)
                return r;
        return -1;
    };
    for (int r = 0; r < held.size(); ++r) {
        const int expected = rowOfKey(before[r].desktop_file);
        // held[r] was taken at row r of before, so before[r] still names the application it must
        // follow.
        QCOMPARE(held[r].isValid() ? held[r].row() : -1, expected);
        if (expected >= 0)
            QCOMPARE(held[r].column(), int(TotalTimeColumn));
    }
    if (selectedRow < before.size()) {
        const int expected = rowOfKey(selectedKey);
        // selectedRows() lists a row when all its columns are selected, so this also fails if part
        // of the selection is lost.
        const QModelIndexList selected = view.selectionModel()->selectedRows();
        // When the selected application is gone, the selection must not pass to a neighbouring
        // row. The current cell is not compared in this case.
        if (expected < 0) {
            QVERIFY(selected.isEmpty());
        } else {
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected[0].row(), expected);
            QCOMPARE(view.currentIndex(), model.index(expected, PercentageColumn));
        }
    }
}

// Removing the last row must leave the columns alone. The view is attached so that its headers
// follow the model's signals, and their counts show what was announced: no rows, but still four
// columns.
void UsageModelTest::emptyUpdateKeepsTheHeaders()
{
    UsageTableModel model({ row(QStringLiteral("A"), 30) });
    QTableView view;
    view.setModel(&model);
    model.update_data({});

    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(view.verticalHeader()->count(), 0);
    QCOMPARE(view.horizontalHeader()->count(), int(ColumnCount));
    QCOMPARE(model.headerData(NameColumn, Qt::Horizontal).toString(), QStringLiteral("应用名称"));
    QVERIFY(!model.data(model.index(0, NameColumn)).isValid());
}

namespace {

// Recovers the keys in row order from the tool tips of the name column, where the model exposes
// them. The prefix is removed wherever it occurs, so a test key must not contain it.
QStringList keysOf(const UsageTableModel &model)
{
    QStringList keys;
    for (int r = 0; r < model.rowCount(); ++r)
        keys << cell(model, NameColumn, Qt::ToolTipRole, r).toString().remove(QStringLiteral("桌面文件: "));
    return keys;
}

} // namespace

// The keys column lists the expected order from top to bottom. These rows have no separate keys,
// so each key is the name.
void UsageModelTest::sort_data()
{
    QTest::addColumn<QList<UsageStat>>("rows");
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("keys");

    // As the tracker sends them: total time, largest first.
    const QList<UsageStat> rows { row(QStringLiteral("beta"), 40, 2, 40), row(QStringLiteral("Alpha"), 30, 5, 30),
                                  row(QStringLiteral("gamma 10"), 20, 2, 20),
                                  row(QStringLiteral("gamma 9"), 10, 5, 10) };
    QTest::newRow("total time, largest first")
            << rows << int(TotalTimeColumn) << Qt::DescendingOrder
            << QStringList { "beta", "Alpha", "gamma 10", "gamma 9" };
    QTest::newRow("total time, smallest first")
            << rows << int(TotalTimeColumn) << Qt::AscendingOrder
            << QStringList { "gamma 9", "gamma 10", "Alpha", "beta" };
    QTest::newRow("share, smallest first")
            << rows << int(PercentageColumn) << Qt::AscendingOrder
            << QStringList { "gamma 9", "gamma 10", "Alpha", "beta" };
    // Equal counts go to the larger total, whichever way the counts run.
    QTest::newRow("sessions, most first")
            << rows << int(SessionCountColumn) << Qt::DescendingOrder
            << QStringList { "Alpha", "gamma 9", "beta", "gamma 10" };
    // Beta and gamma 10 have 2 sessions with totals of 40 and 20, Alpha and gamma 9 have 5 with 30
    // and 10. The order within each pair is the same as in the row above, so this result is not
    // simply that one reversed.
    QTest::newRow("sessions, fewest first")
            << rows << int(SessionCountColumn) << Qt::AscendingOrder
            << QStringList { "beta", "gamma 10", "Alpha", "gamma 9" };
    // Letters whatever their case, numbers by value.
    QTest::newRow("names, A first")
            << rows << int(NameColumn) << Qt::AscendingOrder
            << QStringList { "Alpha", "beta", "gamma 9", "gamma 10" };
    QTest::newRow("names, Z first")
            << rows << int(NameColumn) << Qt::DescendingOrder
            << QStringList { "gamma 10", "gamma 9", "beta", "Alpha" };
    // By their reading (a, wei, zhong), not by their code points.
    QTest::newRow("Chinese names by pinyin")
            << QList<UsageStat> { row(QStringLiteral("微信"), 3), row(QStringLiteral("终端"), 2),
                                  row(QStringLiteral("阿里旺旺"), 1) }
            << int(NameColumn) << Qt::AscendingOrder << QStringList { "阿里旺旺", "微信", "终端" };
    // Rows with the same total and count keep the order they came in.
    const QList<UsageStat> ties { row(QStringLiteral("X"), 5, 1, 50), row(QStringLiteral("Y"), 5, 1, 50) };
    // With equal counts and equal totals nothing is left to compare, so the sort must be stable
    // for X to stay ahead of Y.
    QTest::newRow("full ties as given")
            << ties << int(SessionCountColumn) << Qt::AscendingOrder << QStringList { "X", "Y" };
    QTest::newRow("no column: as given")
            << rows << -1 << Qt::AscendingOrder << QStringList { "beta", "Alpha", "gamma 10", "gamma 9" };
    QTest::newRow("past the last column: as given")
            << rows << int(ColumnCount) << Qt::AscendingOrder
            << QStringList { "beta", "Alpha", "gamma 10", "gamma 9" };
    QTest::newRow("nothing to sort")
            << QList<UsageStat> {} << int(NameColumn) << Qt::AscendingOrder << QStringList {};
}

void UsageModelTest::sort()
{
    QFETCH(QList<UsageStat>, rows);
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, keys);

    UsageTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.update_data(rows);
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every row selected in turn would be the same; the second is enough.
    const QString selectedKey = rows.size() > 1 ? rows[1].desktop_file : QString();
    if (!selectedKey.isEmpty()) {
        view.selectRow(1);
        view.setCurrentIndex(model.index(1, PercentageColumn));
    }

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The sort must move rows and not reset the model, because the selection and the current cell
    // have to follow their application. In "names, A first", for example, Alpha is selected at row
    // 1 and has to be found selected at row 0.
    model.sort(column, order);
    QCOMPARE(keysOf(model), keys);
    QCOMPARE(reset.size(), 0);
    if (!selectedKey.isEmpty()) {
        const int selectedRow = int(keys.indexOf(selectedKey));
        QCOMPARE(view.selectionModel()->selectedRows(), (QModelIndexList { model.index(selectedRow, 0) }));
        QCOMPARE(view.currentIndex(), model.index(selectedRow, PercentageColumn));
    }
    // The next update, in the tracker's order, keeps the rows where they are.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // The same rows come in again in their original order. The model has to apply its sort order
    // to them before it compares positions; following the incoming order first would show up as
    // moves.
    model.update_data(rows);
    QCOMPARE(keysOf(model), keys);
    QCOMPARE(moved.size(), 0);
}

void UsageModelTest::sortedOrderOutlivesUpdates()
{
    UsageTableModel model({ row(QStringLiteral("A"), 30, 1, 50), row(QStringLiteral("B"), 20, 3, 33),
                            row(QStringLiteral("C"), 10, 2, 17) });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The counts are A 1, B 3 and C 2, so descending order gives B, C, A.
    model.sort(SessionCountColumn, Qt::DescendingOrder);
    QCOMPARE(keysOf(model), (QStringList { "B", "C", "A" }));

    // A's count overtakes and a new application comes in with the fewest.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    model.update_data({ row(QStringLiteral("A"), 40, 4, 50), row(QStringLiteral("B"), 20, 3, 25),
                        row(QStringLiteral("C"), 10, 2, 12.5), row(QStringLiteral("D"), 10, 1, 12.5) });
    QCOMPARE(keysOf(model), (QStringList { "A", "B", "C", "D" }));
    // A rises to 4 sessions and goes from the last row to the first in one move, while B and C
    // keep their relative order. D, with 1 session, is inserted at the end and is no move. The spy
    // was created after the sort, so the sort's own moves are not counted.
    QCOMPARE(moved.size(), 1);

    // Out of range: later updates keep the order they are given.
    model.sort(-1);
    // B and C are dropped, and D is given ahead of A. By sessions, most first, A with 4 would come
    // before D with 1, so the expected D, A shows that the earlier sort no longer applies.
    model.update_data({ row(QStringLiteral("D"), 50, 1, 50), row(QStringLiteral("A"), 40, 4, 40) });
    QCOMPARE(keysOf(model), (QStringList { "D", "A" }));
}

// QTEST_MAIN and not the guiless variant, because the tests create QTableView widgets, which need
// a QApplication. The moc file is included after it since the class with Q_OBJECT is defined in
// this source file.
QTEST_MAIN(UsageModelTest)
#include "tst_usage_model.moc"
