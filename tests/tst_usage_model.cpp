// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The statistics table model, the proxy that sorts it, and the duration split
// the model shares with the window.

#include "duration.h"
#include "models/usage_model.h"
#include "models/usage_sort_model.h"
#include "ui/app_colours.h"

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
    void sortAndShareValues();
    void update_data_data();
    void update_data();
    void emptyUpdateKeepsTheHeaders();
    void colours();
    void sort_data();
    void sort();
    void sortFollowsUpdates();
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

void UsageModelTest::nameAndSessionCells()
{
    const QString key = QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
    const UsageTableModel model(
            { row(QStringLiteral("文本编辑器"), 12, 3, 60, key), row(QStringLiteral("xeyes"), 8, 12, 40) });

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), int(ColumnCount));
    // Rows stay in the order given.
    QCOMPARE(cell(model, NameColumn, Qt::DisplayRole, 0).toString(), QStringLiteral("文本编辑器"));
    QCOMPARE(cell(model, NameColumn, Qt::ToolTipRole, 0).toString(), QStringLiteral("文本编辑器\n桌面文件: ") + key);
    QCOMPARE(cell(model, SessionCountColumn, Qt::DisplayRole, 0).toString(), QStringLiteral("3"));
    QCOMPARE(cell(model, NameColumn, Qt::DisplayRole, 1).toString(), QStringLiteral("xeyes"));
    QCOMPARE(cell(model, NameColumn, Qt::ToolTipRole, 1).toString(), QStringLiteral("xeyes\n桌面文件: xeyes"));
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

void UsageModelTest::otherRolesAreEmpty_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");

    const struct
    {
        const char *name;
        int role;
    } roles[] = {
        { "edit", Qt::EditRole },
        { "font", Qt::FontRole },
        { "background", Qt::BackgroundRole },
        { "foreground", Qt::ForegroundRole },
        { "check state", Qt::CheckStateRole },
        { "size hint", Qt::SizeHintRole },
        { "user", UsageTableModel::ShareRole + 1 },
    };
    for (int column = 0; column < ColumnCount; ++column) {
        for (const auto &[name, role] : roles)
            QTest::addRow("%s, column %d", name, column) << column << role;
    }
    QTest::newRow("tool tip, sessions") << int(SessionCountColumn) << int(Qt::ToolTipRole);
    QTest::newRow("tool tip, percentage") << int(PercentageColumn) << int(Qt::ToolTipRole);
    // Without colours there are no marks.
    QTest::newRow("decoration, name") << int(NameColumn) << int(Qt::DecorationRole);
    for (int column = NameColumn; column < PercentageColumn; ++column)
        QTest::addRow("share, column %d", column) << column << int(UsageTableModel::ShareRole);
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

void UsageModelTest::headerData_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    const QStringList titles { QStringLiteral("应用名称"), QStringLiteral("总使用时间"), QStringLiteral("会话次数"),
                               QStringLiteral("占比") };
    for (int section = 0; section < ColumnCount; ++section) {
        QTest::addRow("title %d", section)
                << section << Qt::Horizontal << int(Qt::DisplayRole) << QVariant(titles[section]);
    }
    QTest::newRow("no row labels") << 0 << Qt::Vertical << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("no row label past the first") << 1 << Qt::Vertical << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("no header tool tip") << 0 << Qt::Horizontal << int(Qt::ToolTipRole) << QVariant();
    QTest::newRow("no header alignment") << 1 << Qt::Horizontal << int(Qt::TextAlignmentRole) << QVariant();
    QTest::newRow("past the last column") << int(ColumnCount) << Qt::Horizontal << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("negative section") << -1 << Qt::Horizontal << int(Qt::DisplayRole) << QVariant();
    // What a first click on a title sorts by.
    QTest::newRow("names from A") << int(NameColumn) << Qt::Horizontal << int(Qt::InitialSortOrderRole)
                                  << QVariant(int(Qt::AscendingOrder));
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

void UsageModelTest::sortAndShareValues()
{
    const UsageTableModel model({ row(QStringLiteral("编辑器"), 61.5, 3, 12.5) });
    const int sort = UsageTableModel::SortRole;
    QCOMPARE(cell(model, NameColumn, sort).toString(), QStringLiteral("编辑器"));
    QCOMPARE(cell(model, TotalTimeColumn, sort).toDouble(), 61.5);
    QCOMPARE(cell(model, SessionCountColumn, sort), QVariant(3.0));
    QCOMPARE(cell(model, PercentageColumn, sort).toDouble(), 12.5);
    QCOMPARE(cell(model, PercentageColumn, UsageTableModel::ShareRole).toDouble(), 0.125);
}

namespace {

// A block of cells a dataChanged signal named, as "rows:columns" ("1-2:3").
QString blockText(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const auto span = [](int first, int last) {
        return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
    };
    return span(topLeft.row(), bottomRight.row()) + u':' + span(topLeft.column(), bottomRight.column());
}

QStringList keysOf(const QAbstractItemModel &model)
{
    QStringList keys;
    for (int r = 0; r < model.rowCount(); ++r)
        keys << model.index(r, NameColumn).data(Qt::ToolTipRole).toString().section(QStringLiteral("桌面文件: "), 1);
    return keys;
}

} // namespace

void UsageModelTest::update_data_data()
{
    QTest::addColumn<QList<UsageStat>>("before");
    QTest::addColumn<QList<UsageStat>>("after");
    // The applications in the model's rows afterwards.
    QTest::addColumn<QStringList>("keys");
    // The blocks of cells reported as changed, one signal each.
    QTest::addColumn<QStringList>("changed");
    // Rows added, as "first-last".
    QTest::addColumn<QStringList>("inserted");

    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const QString c = QStringLiteral("C");
    const QString d = QStringLiteral("D");
    const QList<UsageStat> three { row(a, 30, 1, 50), row(b, 20, 1, 33.3), row(c, 10, 1, 16.7) };
    const QStringList abc { a, b, c };

    QTest::newRow("nothing changed") << three << three << abc << QStringList {} << QStringList {};
    // A's time and share move; the others' shares fall, which is one block.
    QTest::newRow("a time moves on") << three
                                     << QList<UsageStat> { row(a, 31, 1, 50.8), row(b, 20, 1, 32.8),
                                                           row(c, 10, 1, 16.4) }
                                     << abc << QStringList { "0:1", "0:3", "1-2:3" } << QStringList {};
    // The share moved, but not by as much as one decimal shows.
    QTest::newRow("a hidden change is no change")
            << three << QList<UsageStat> { row(a, 30.2, 1, 50.01), row(b, 20, 1, 33.31), row(c, 10, 1, 16.69) } << abc
            << QStringList {} << QStringList {};
    QTest::newRow("a new session: time, count and share in one block")
            << three << QList<UsageStat> { three[0], row(b, 25, 2, 38), three[2] } << abc << QStringList { "1:1-3" }
            << QStringList {};
    QTest::newRow("rows apart with the same change are two blocks")
            << three << QList<UsageStat> { row(a, 30, 2, 50), three[1], row(c, 10, 2, 16.7) } << abc
            << QStringList { "0:2", "2:2" } << QStringList {};
    QTest::newRow("a name changes, with its tool tip")
            << three << QList<UsageStat> { three[0], row(QStringLiteral("B2"), 20, 1, 33.3, b), three[2] } << abc
            << QStringList { "1:0" } << QStringList {};
    // The tracker's order changes nothing in the model's.
    QTest::newRow("given in another order")
            << three << QList<UsageStat> { row(c, 40, 2, 50), row(a, 30, 1, 37.5), row(b, 10, 1, 12.5) } << abc
            << QStringList { "0:3", "1:1", "1:3", "2:1-3" } << QStringList {};
    QTest::newRow("a new application comes in at the end")
            << three << QList<UsageStat> { row(a, 30, 1, 48), row(d, 2, 1, 3), row(b, 20, 1, 32), row(c, 10, 1, 16) }
            << QStringList { a, b, c, d } << QStringList { "0-2:3" } << QStringList { "3-3" };
    QTest::newRow("two new ones come in together")
            << three << QList<UsageStat> { three[0], row(d, 1), three[1], row(QStringLiteral("E"), 1), three[2] }
            << QStringList { a, b, c, d, "E" } << QStringList {} << QStringList { "3-4" };
    QTest::newRow("a missing application keeps its row") << three << QList<UsageStat> { row(a, 40, 1, 80), three[2] }
                                                         << abc << QStringList { "0:1", "0:3" } << QStringList {};
    QTest::newRow("named twice: the last values count")
            << three << QList<UsageStat> { row(a, 90, 1, 90), row(a, 30, 1, 70), three[1], three[2] } << abc
            << QStringList { "0:3" } << QStringList {};
    QTest::newRow("a new one named twice is one row")
            << three << QList<UsageStat> { three[0], row(d, 1), three[1], three[2], row(d, 2) }
            << QStringList { a, b, c, d } << QStringList {} << QStringList { "3-3" };
    // The same name under another key is another application.
    QTest::newRow("the key decides, not the name")
            << three << QList<UsageStat> { row(a, 30, 1, 50, QStringLiteral("/a.desktop")), three[1], three[2] }
            << QStringList { a, b, c, "/a.desktop" } << QStringList {} << QStringList { "3-3" };
    QTest::newRow("from nothing") << QList<UsageStat> {} << three << abc << QStringList {} << QStringList { "0-2" };
}

void UsageModelTest::update_data()
{
    QFETCH(QList<UsageStat>, before);
    QFETCH(QList<UsageStat>, after);

    UsageTableModel model(before);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<QPersistentModelIndex> held;
    for (int r = 0; r < model.rowCount(); ++r)
        held << QPersistentModelIndex(model.index(r, TotalTimeColumn));

    QStringList changed;
    QStringList inserted;
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                changed << blockText(topLeft, bottomRight);
                QVERIFY(roles.contains(Qt::DisplayRole) && roles.contains(UsageTableModel::SortRole));
            });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
        inserted << QStringLiteral("%1-%2").arg(first).arg(last);
    });
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.update_data(after);

    QTEST(keysOf(model), "keys");
    QTEST(changed, "changed");
    QTEST(inserted, "inserted");
    QCOMPARE(reset.size() + removed.size() + moved.size() + layout.size(), 0);
    // Every row reads as the last values given for its application; the
    // rows already there stay where they were.
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString key = keysOf(model).at(r);
        const auto last =
                std::find_if(after.crbegin(), after.crend(), [&](const UsageStat &s) { return s.desktop_file == key; });
        const UsageStat expected = last != after.crend() ? *last : before.at(r);
        const UsageTableModel alone({ expected });
        for (int column = 0; column < ColumnCount; ++column)
            for (const int role : { int(Qt::DisplayRole), int(Qt::ToolTipRole) })
                QCOMPARE(cell(model, column, role, r), cell(alone, column, role));
    }
    for (int r = 0; r < held.size(); ++r)
        QCOMPARE(held[r].row(), r);
}

void UsageModelTest::emptyUpdateKeepsTheHeaders()
{
    UsageTableModel model({ row(QStringLiteral("A"), 30), row(QStringLiteral("B"), 20) });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    view.setModel(&model);
    const QPersistentModelIndex held = model.index(1, TotalTimeColumn);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.update_data({});

    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed[0].at(1).toInt(), 0);
    QCOMPARE(removed[0].at(2).toInt(), 1);
    QVERIFY(!held.isValid());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(view.verticalHeader()->count(), 0);
    QCOMPARE(view.horizontalHeader()->count(), int(ColumnCount));
    QCOMPARE(model.headerData(NameColumn, Qt::Horizontal).toString(), QStringLiteral("应用名称"));
    QVERIFY(!model.data(model.index(0, NameColumn)).isValid());

    // An empty table stays quiet; the next rows start again from the top.
    model.update_data({});
    QCOMPARE(removed.size(), 1);
    model.update_data({ row(QStringLiteral("B"), 5), row(QStringLiteral("C"), 1) });
    QCOMPARE(keysOf(model), (QStringList { "B", "C" }));
}

void UsageModelTest::colours()
{
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const QString c = QStringLiteral("C");
    // The colours the applications get when first asked for in this order.
    AppColours expected;
    const QColor first = expected.colourOf(QStringLiteral("first"));
    const QColor second = expected.colourOf(QStringLiteral("second"));
    const QColor third = expected.colourOf(QStringLiteral("third"));
    QVERIFY(first != second && second != third);

    AppColours colours;
    UsageTableModel model({ row(b), row(a) });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.set_colours(&colours);
    // Views learn of the marks the rows there now have.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0].at(1).toModelIndex(), model.index(1, NameColumn));
    QCOMPARE(changed[0].at(2).value<QList<int>>(), QList<int> { Qt::DecorationRole });

    // A new row's colour is given out as it comes, before anything draws it.
    model.update_data({ row(a), row(c), row(b) });
    QCOMPARE(colours.colourOf(c), third);
    QCOMPARE(cell(model, NameColumn, Qt::DecorationRole, 0).value<QColor>(), first);
    QCOMPARE(cell(model, NameColumn, Qt::DecorationRole, 1).value<QColor>(), second);
    QCOMPARE(cell(model, NameColumn, Qt::DecorationRole, 2).value<QColor>(), third);
    for (int column = TotalTimeColumn; column < ColumnCount; ++column)
        QVERIFY(!cell(model, column, Qt::DecorationRole).isValid());

    // As the window clears: the first application after it gets the first colour again.
    model.update_data({});
    colours.clear();
    model.update_data({ row(c) });
    QCOMPARE(cell(model, NameColumn, Qt::DecorationRole).value<QColor>(), first);
}

void UsageModelTest::sort_data()
{
    QTest::addColumn<QList<UsageStat>>("rows");
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("keys");

    // The order the applications first appeared in.
    const QList<UsageStat> rows { row(QStringLiteral("beta"), 40, 2, 40), row(QStringLiteral("Alpha"), 30, 5, 30),
                                  row(QStringLiteral("gamma 10"), 20, 2, 20),
                                  row(QStringLiteral("gamma 9"), 10, 5, 10) };
    QTest::newRow("total time, largest first") << rows << int(TotalTimeColumn) << Qt::DescendingOrder
                                               << QStringList { "beta", "Alpha", "gamma 10", "gamma 9" };
    QTest::newRow("total time, smallest first") << rows << int(TotalTimeColumn) << Qt::AscendingOrder
                                                << QStringList { "gamma 9", "gamma 10", "Alpha", "beta" };
    QTest::newRow("share, smallest first") << rows << int(PercentageColumn) << Qt::AscendingOrder
                                           << QStringList { "gamma 9", "gamma 10", "Alpha", "beta" };
    // By number, not by text: "1h 00m 00s" reads before "9s".
    QTest::newRow("total time by value") << QList<UsageStat> { row(QStringLiteral("short"), 9),
                                                               row(QStringLiteral("long"), 3600) }
                                         << int(TotalTimeColumn) << Qt::DescendingOrder
                                         << QStringList { "long", "short" };
    QTest::newRow("sessions by value") << QList<UsageStat> { row(QStringLiteral("nine"), 1, 9),
                                                             row(QStringLiteral("ten"), 1, 10) }
                                       << int(SessionCountColumn) << Qt::DescendingOrder
                                       << QStringList { "ten", "nine" };
    // Equal counts keep the order the applications came in, whichever way the counts run.
    QTest::newRow("sessions, most first") << rows << int(SessionCountColumn) << Qt::DescendingOrder
                                          << QStringList { "Alpha", "gamma 9", "beta", "gamma 10" };
    QTest::newRow("sessions, fewest first") << rows << int(SessionCountColumn) << Qt::AscendingOrder
                                            << QStringList { "beta", "gamma 10", "Alpha", "gamma 9" };
    // Letters whatever their case, numbers by value.
    QTest::newRow("names, A first") << rows << int(NameColumn) << Qt::AscendingOrder
                                    << QStringList { "Alpha", "beta", "gamma 9", "gamma 10" };
    QTest::newRow("names, Z first") << rows << int(NameColumn) << Qt::DescendingOrder
                                    << QStringList { "gamma 10", "gamma 9", "beta", "Alpha" };
    // By their reading (a, wei, zhong), not by their code points.
    QTest::newRow("Chinese names by pinyin")
            << QList<UsageStat> { row(QStringLiteral("微信"), 3), row(QStringLiteral("终端"), 2),
                                  row(QStringLiteral("阿里旺旺"), 1) }
            << int(NameColumn) << Qt::AscendingOrder << QStringList { "阿里旺旺", "微信", "终端" };
    const QList<UsageStat> sameName { row(QStringLiteral("Y"), 5, 1, 50, QStringLiteral("y1")),
                                      row(QStringLiteral("X"), 5, 1, 50), row(QStringLiteral("Y"), 5, 1, 50) };
    QTest::newRow("same names as they came, Z first")
            << sameName << int(NameColumn) << Qt::DescendingOrder << QStringList { "y1", "Y", "X" };
    QTest::newRow("full ties as they came")
            << sameName << int(TotalTimeColumn) << Qt::DescendingOrder << QStringList { "y1", "X", "Y" };
    QTest::newRow("no column: as they came")
            << rows << -1 << Qt::AscendingOrder << QStringList { "beta", "Alpha", "gamma 10", "gamma 9" };
    QTest::newRow("nothing to sort") << QList<UsageStat> {} << int(NameColumn) << Qt::AscendingOrder << QStringList {};
}

void UsageModelTest::sort()
{
    QFETCH(QList<UsageStat>, rows);
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, keys);

    UsageTableModel model(rows);
    UsageSortModel sorted;
    sorted.setSourceModel(&model);
    QAbstractItemModelTester tester(&sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Sorted by another column first: the ties do not keep that order.
    sorted.sort(NameColumn, Qt::DescendingOrder);
    sorted.sort(column, order);
    QCOMPARE(keysOf(sorted), keys);
}

void UsageModelTest::sortFollowsUpdates()
{
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const QString c = QStringLiteral("C");
    UsageTableModel model({ row(a, 30, 1, 50), row(b, 20, 3, 33), row(c, 10, 2, 17) });
    UsageSortModel sorted;
    sorted.setSourceModel(&model);
    QAbstractItemModelTester tester(&sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    view.setModel(&sorted);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSortingEnabled(true);
    view.sortByColumn(SessionCountColumn, Qt::DescendingOrder);
    QCOMPARE(keysOf(sorted), (QStringList { b, c, a }));
    view.selectRow(1);
    view.setCurrentIndex(sorted.index(1, PercentageColumn));
    const auto selectedKeys = [&] {
        QStringList selected;
        for (const QModelIndex &index : view.selectionModel()->selectedRows())
            selected << keysOf(sorted).at(index.row());
        return selected;
    };

    // A's count overtakes, and a new application comes in with the fewest.
    model.update_data(
            { row(a, 40, 4, 50), row(b, 20, 3, 25), row(c, 10, 2, 12.5), row(QStringLiteral("D"), 10, 1, 12.5) });
    QCOMPARE(keysOf(sorted), (QStringList { a, b, c, "D" }));
    QCOMPARE(selectedKeys(), QStringList { c });
    QCOMPARE(view.currentIndex(), sorted.index(2, PercentageColumn));

    // Numbers that do not change the order move nothing.
    QSignalSpy layout(&sorted, &QAbstractItemModel::layoutChanged);
    model.update_data({ row(a, 41, 5, 51), row(b, 20, 3, 25), row(c, 10, 2, 12), row(QStringLiteral("D"), 10, 1, 12) });
    QCOMPARE(layout.size(), 0);

    // C draws level with B in sessions: it stays after B, which came first.
    model.update_data({ row(c, 10, 3, 12) });
    QCOMPARE(keysOf(sorted), (QStringList { a, b, c, "D" }));
    // With more it goes ahead, the selection and the current cell with it.
    model.update_data({ row(c, 10, 9, 12) });
    QCOMPARE(keysOf(sorted), (QStringList { c, a, b, "D" }));
    QCOMPARE(selectedKeys(), QStringList { c });
    QCOMPARE(view.currentIndex(), sorted.index(0, PercentageColumn));

    // By name, a renamed application moves to its new name's place.
    view.sortByColumn(NameColumn, Qt::AscendingOrder);
    QCOMPARE(keysOf(sorted), (QStringList { a, b, c, "D" }));
    model.update_data({ row(QStringLiteral("Z"), 10, 9, 12, a) });
    QCOMPARE(keysOf(sorted), (QStringList { b, c, "D", a }));

    // Clear: the rows go, and with them the selection.
    model.update_data({});
    QCOMPARE(sorted.rowCount(), 0);
    QVERIFY(!view.selectionModel()->hasSelection());
    QVERIFY(!view.currentIndex().isValid());
    // The new rows' names are compared afresh (jia before yi), not as the
    // names their rows had before (Z, B).
    model.update_data({ row(QStringLiteral("甲"), 1, 1), row(QStringLiteral("乙"), 2, 2) });
    QCOMPARE(keysOf(sorted), (QStringList { "甲", "乙" }));
}

// QTEST_MAIN and not the guiless variant, because the tests create QTableView widgets, which need
// a QApplication. The moc file is included after it since the class with Q_OBJECT is defined in
// this source file.
QTEST_MAIN(UsageModelTest)
#include "tst_usage_model.moc"
