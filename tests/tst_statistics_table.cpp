// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The statistics table in the window as its user sees it: the order a click
// on a title gives, the selected row and current cell kept on their
// application, the share bars and colour marks as drawn on light and dark
// palettes and right to left, and long names on one line. Driven with a
// clock the test sets.

#include "look_override.h"
#include "message_boxes.h"
#include "models/usage_model.h"
#include "stdout_capture.h"
#include "ui/contrast.h"
#include "ui/visible_text.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <optional>
#include <utility>

namespace {

constexpr int NameColumn = UsageTableModel::NameColumn;
constexpr int TotalTimeColumn = UsageTableModel::TotalTimeColumn;
constexpr int SessionCountColumn = UsageTableModel::SessionCountColumn;
constexpr int PercentageColumn = UsageTableModel::PercentageColumn;

// The three applications most tests use, by total time: Beta 30 s in one
// session (50 %), alpha 20 s in three (33.3 %), Gamma 10 s in two (16.7 %).
void runThree(WindowFixture &f)
{
    consoleLinesOf([&] {
        for (const auto &[name, seconds] : { std::pair { "Beta", 30 },
                                             { "alpha", 5 },
                                             { "Gamma", 5 },
                                             { "alpha", 5 },
                                             { "Gamma", 5 },
                                             { "alpha", 10 } }) {
            f.inFront(QLatin1String(name));
            f.wait(seconds);
        }
        f.noneInFront();
        f.window.update_display();
    });
}

bool showWindow(WindowFixture &f)
{
    f.refreshTimer()->stop();
    f.window.show();
    f.window.activateWindow();
    return QTest::qWaitForWindowActive(&f.window);
}

int rowOf(const QAbstractItemModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, NameColumn).data().toString() == name)
            return row;
    return -1;
}

QString currentName(QTableView *table)
{
    return table->model()->index(table->currentIndex().row(), NameColumn).data().toString();
}

QStringList selectedNames(QTableView *table)
{
    QStringList names;
    for (const QModelIndex &index : table->selectionModel()->selectedRows(NameColumn))
        names << index.data().toString();
    return names;
}

void clickTitle(QTableView *table, int section)
{
    QHeaderView *header = table->horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// How far apart two colours' hues lie, in degrees.
int hueDistance(const QColor &a, const QColor &b)
{
    const int distance = qAbs(a.toHsv().hsvHue() - b.toHsv().hsvHue());
    return qMin(distance, 360 - distance);
}

// The columns of one pixel row of an image that differ from the colour.
struct Span
{
    int first = -1;
    int last = -1;
    QColor colour; // of the first pixel of the span
    int width() const { return first < 0 ? 0 : last - first + 1; }
};

// The widest run of pixels on row y, between left and right, of one colour other than background.
Span widestRun(const QImage &image, int y, int left, int right, const QColor &background)
{
    Span widest;
    for (int x = left; x <= right;) {
        const QColor colour = image.pixelColor(x, y);
        int end = x;
        while (end + 1 <= right && image.pixelColor(end + 1, y) == colour)
            ++end;
        if (colour != background && end - x + 1 > widest.width())
            widest = { x, end, colour };
        x = end + 1;
    }
    return widest;
}

// The rows of the image, within rect, that hold a pixel of neither colour.
std::pair<int, int> inkRows(const QImage &image, const QRect &rect, const QList<QColor> &notInk)
{
    QList<QRgb> plain;
    for (const QColor &colour : notInk)
        plain << colour.rgb();
    int top = -1;
    int bottom = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (!plain.contains(image.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return { top, bottom };
}

} // namespace

class StatisticsTableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstClickOrder_data();
    void firstClickOrder();
    void placeKeptThroughResorts();
    void drawnRows_data();
    void drawnRows();
    void coloursStartAgainAfterClear();
    void longNamesStayOnOneLine();
};

void StatisticsTableTest::initTestCase()
{
    // Names sort as the program's readers expect them, whatever the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

void StatisticsTableTest::firstClickOrder_data()
{
    QTest::addColumn<int>("before"); // a title clicked first, or -1
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("names, A to Z whatever the case")
            << -1 << NameColumn << Qt::AscendingOrder << QStringList { "alpha", "Beta", "Gamma" };
    QTest::newRow("sessions, most first")
            << -1 << SessionCountColumn << Qt::DescendingOrder << QStringList { "alpha", "Gamma", "Beta" };
    QTest::newRow("share, largest first")
            << NameColumn << PercentageColumn << Qt::DescendingOrder << QStringList { "Beta", "alpha", "Gamma" };
    QTest::newRow("total time, largest first")
            << NameColumn << TotalTimeColumn << Qt::DescendingOrder << QStringList { "Beta", "alpha", "Gamma" };
    // The table starts sorted by total time: a click there turns it round.
    QTest::newRow("total time again, smallest first")
            << -1 << TotalTimeColumn << Qt::AscendingOrder << QStringList { "Gamma", "alpha", "Beta" };
}

void StatisticsTableTest::firstClickOrder()
{
    QFETCH(int, before);
    QFETCH(int, column);

    WindowFixture f;
    runThree(f);
    QVERIFY(showWindow(f));
    QTableView *table = f.table();
    QCOMPARE(f.tableColumn(NameColumn), (QStringList { "Beta", "alpha", "Gamma" }));
    if (before >= 0)
        clickTitle(table, before);
    clickTitle(table, column);
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), column);
    QTEST(table->horizontalHeader()->sortIndicatorOrder(), "order");
    QTEST(f.tableColumn(NameColumn), "names");
}

void StatisticsTableTest::placeKeptThroughResorts()
{
    WindowFixture f;
    runThree(f);
    QVERIFY(showWindow(f));
    QTableView *table = f.table();
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), table);
    // Gamma's share, from the keyboard.
    table->setCurrentIndex(table->model()->index(0, PercentageColumn));
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(selectedNames(table), QStringList { "Gamma" });

    // By sessions Gamma is second, by name last: the selection and the current cell go with it.
    clickTitle(table, SessionCountColumn);
    QCOMPARE(f.tableColumn(NameColumn), (QStringList { "alpha", "Gamma", "Beta" }));
    QCOMPARE(selectedNames(table), QStringList { "Gamma" });
    QCOMPARE(table->currentIndex(), table->model()->index(1, PercentageColumn));
    clickTitle(table, NameColumn);
    QCOMPARE(table->currentIndex(), table->model()->index(2, PercentageColumn));

    // Refreshes that bring a new application in and move Gamma ahead of the others.
    consoleLinesOf([&] {
        f.inFront(QStringLiteral("Delta"));
        f.wait(1);
        f.inFront(QStringLiteral("Gamma"));
        f.wait(40);
        f.noneInFront();
        f.window.update_display();
    });
    clickTitle(table, TotalTimeColumn);
    QCOMPARE(f.tableColumn(NameColumn), (QStringList { "Gamma", "Beta", "alpha", "Delta" }));
    QCOMPARE(selectedNames(table), QStringList { "Gamma" });
    QCOMPARE(currentName(table), QStringLiteral("Gamma"));
    QCOMPARE(table->currentIndex().column(), PercentageColumn);
    consoleLinesOf([&] {
        f.inFront(QStringLiteral("Delta"));
        f.wait(100);
        f.noneInFront();
        f.window.update_display();
    });
    QCOMPARE(f.tableColumn(NameColumn), (QStringList { "Delta", "Gamma", "Beta", "alpha" }));
    QCOMPARE(currentName(table), QStringLiteral("Gamma"));
    // The keyboard goes on from where Gamma is now.
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(selectedNames(table), QStringList { "Beta" });
}

void StatisticsTableTest::drawnRows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Qt::LayoutDirection>("direction");

    QTest::newRow("light") << false << Qt::LeftToRight;
    QTest::newRow("dark") << true << Qt::LeftToRight;
    QTest::newRow("light, right to left") << false << Qt::RightToLeft;
    QTest::newRow("dark, right to left") << true << Qt::RightToLeft;
}

void StatisticsTableTest::drawnRows()
{
    QFETCH(bool, dark);
    QFETCH(Qt::LayoutDirection, direction);
    const LookOverride look(dark ? std::optional(darkPalette()) : std::nullopt, direction);

    WindowFixture f;
    runThree(f);
    QVERIFY(showWindow(f));
    QTableView *table = f.table();
    const QAbstractItemModel *model = table->model();
    // alpha, the second row, is selected.
    // As a click on it selects it (selectRow() misses right to left).
    table->setCurrentIndex(model->index(1, NameColumn));
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCoreApplication::processEvents();
    const QImage image = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPalette palette = table->palette();
    const bool rightToLeft = direction == Qt::RightToLeft;

    const struct
    {
        const char *name;
        double share;
        bool selected;
    } rows[] = { { "Beta", 0.5, false }, { "alpha", 1.0 / 3, true }, { "Gamma", 1.0 / 6, false } };
    for (int row = 0; row < 3; ++row) {
        const auto &[name, share, selected] = rows[row];
        QCOMPARE(model->index(row, NameColumn).data().toString(), QLatin1String(name));
        const QRect cell = table->visualRect(model->index(row, PercentageColumn));
        // The row's own background, past the bar's end.
        const QColor background = image.pixelColor(rightToLeft ? cell.left() + 1 : cell.right() - 1, cell.top() + 1);
        const QColor expectedBackground = selected ? palette.color(QPalette::Highlight)
                : row % 2                          ? palette.color(QPalette::AlternateBase)
                                                   : palette.color(QPalette::Base);
        QVERIFY2(contrastRatio(background, expectedBackground) < 1.05, qPrintable(background.name()));
        const QColor text = palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);

        // Above the text, the bar runs from the leading edge for the row's share of the cell.
        const Span bar = widestRun(image, cell.top() + 3, cell.left(), cell.right(), background);
        const QByteArray where = QByteArray(name) + ": bar " + QByteArray::number(bar.first) + "-"
                + QByteArray::number(bar.last) + " in " + QByteArray::number(cell.left()) + "-"
                + QByteArray::number(cell.right()) + ", " + bar.colour.name().toLatin1();
        QVERIFY2(qAbs(bar.width() - share * (cell.width() - 4)) <= 1.5, where.constData());
        if (rightToLeft)
            QVERIFY2(qAbs(bar.last - (cell.right() - 2)) <= 1, where.constData());
        else
            QVERIFY2(qAbs(bar.first - (cell.left() + 2)) <= 1, where.constData());
        // A shade of the highlight that the text reads on, at least as well as on a selected row.
        QVERIFY2(hueDistance(bar.colour, palette.color(QPalette::Highlight)) <= 6, where.constData());
        const double needed = selected ? contrastRatio(text, background) : TextContrast;
        QVERIFY2(contrastRatio(bar.colour, text) >= needed, qPrintable(where + " against " + text.name().toLatin1()));
        // The text is drawn over the bar, and read out as it is.
        const QRect overBar(bar.first, cell.top(), bar.width(), cell.height());
        const auto [inkTop, inkBottom] = inkRows(image, overBar, { bar.colour, background });
        QVERIFY2(inkTop > cell.top() + 3 && inkBottom < cell.bottom(), where.constData());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(table);
        QVERIFY(accessible && accessible->tableInterface());
        QAccessibleInterface *shareCell = accessible->tableInterface()->cellAt(row, PercentageColumn);
        QVERIFY(shareCell);
        QCOMPARE(shareCell->text(QAccessible::Name), model->index(row, PercentageColumn).data().toString());

        // The name has its application's mark before it: left, or right in a right-to-left layout.
        const QColor mark = model->index(row, NameColumn).data(Qt::DecorationRole).value<QColor>();
        QVERIFY(mark.isValid());
        const QRect nameCell = table->visualRect(model->index(row, NameColumn));
        const QColor nameBackground =
                image.pixelColor(rightToLeft ? nameCell.left() + 1 : nameCell.right() - 1, nameCell.top() + 1);
        const Span drawnMark =
                widestRun(image, nameCell.center().y(), nameCell.left(), nameCell.right(), nameBackground);
        // A selected row's mark is tinted as the style tints a selected icon.
        if (!selected)
            QCOMPARE(drawnMark.colour.rgb(), mark.rgb());
        QVERIFY(drawnMark.width() >= 8);
        if (rightToLeft)
            QVERIFY(drawnMark.first > nameCell.right() - 3 * drawnMark.width());
        else
            QVERIFY(drawnMark.last < nameCell.left() + 3 * drawnMark.width());
    }
    QVERIFY(model->index(0, NameColumn).data(Qt::DecorationRole)
            != model->index(1, NameColumn).data(Qt::DecorationRole));
}

void StatisticsTableTest::coloursStartAgainAfterClear()
{
    WindowFixture f;
    runThree(f);
    QTableView *table = f.table();
    const QVariant firstColour =
            table->model()->index(rowOf(table->model(), "Beta"), NameColumn).data(Qt::DecorationRole);
    const QList<SeenBox> boxes = answerBoxes({ clickButton(QMessageBox::Yes), clickButton(QMessageBox::Ok) },
                                             [&] { consoleLinesOf([&] { f.clearButton()->click(); }); });
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(table->model()->rowCount(), 0);
    consoleLinesOf([&] {
        f.inFront(QStringLiteral("Gamma"));
        f.wait(5);
        f.noneInFront();
        f.window.update_display();
    });
    QCOMPARE(f.tableColumn(NameColumn), QStringList { "Gamma" });
    QCOMPARE(table->model()->index(0, NameColumn).data(Qt::DecorationRole), firstColour);
}

void StatisticsTableTest::longNamesStayOnOneLine()
{
    // Words that a wrapping cell would break onto further lines, and a line break of its own.
    const QString longName =
            QStringLiteral("Quarterly report draft, third edition, with appendix and references ").repeated(4);
    const QString broken = QStringLiteral("第一行\n第二行");
    const QString spaced = QStringLiteral("第一行 第二行");
    WindowFixture f;
    consoleLinesOf([&] {
        for (const auto &[name, seconds] : { std::pair { broken, 30 }, { longName, 20 }, { spaced, 10 } }) {
            f.inFront(name);
            f.wait(seconds);
        }
        f.noneInFront();
        f.window.update_display();
    });
    QVERIFY(showWindow(f));
    QTableView *table = f.table();
    const QAbstractItemModel *model = table->model();
    QCOMPARE(f.tableColumn(NameColumn), (QStringList { broken, longName, spaced }));
    // No row is marked as the current one.
    table->selectionModel()->clear();
    const QImage image = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPalette palette = table->palette();
    const QList<QColor> backgrounds { palette.color(QPalette::Base), palette.color(QPalette::AlternateBase) };

    // The long name: one line of text, cut where the cell ends.
    const QModelIndex longCell = model->index(1, NameColumn);
    const QRect cell = table->visualRect(longCell);
    const QColor mark = longCell.data(Qt::DecorationRole).value<QColor>();
    const auto [top, bottom] = inkRows(image, cell.adjusted(0, 0, -1, -1), backgrounds + QList<QColor> { mark });
    QVERIFY(top >= 0);
    QVERIFY2(bottom - top < table->fontMetrics().height(),
             qPrintable(QStringLiteral("ink over rows %1-%2 of %3").arg(top).arg(bottom).arg(cell.height())));
    int rightmostInk = -1;
    for (int x = cell.right(); x > cell.left() && rightmostInk < 0; --x)
        for (int y = top; y <= bottom; ++y)
            if (!backgrounds.contains(image.pixelColor(x, y)))
                rightmostInk = x;
    QVERIFY2(rightmostInk > cell.right() - 3 * table->fontMetrics().averageCharWidth(),
             qPrintable(QString::number(cell.right() - rightmostInk)));

    // Its tool tip has the whole name.
    const QPoint position = cell.center();
    QHelpEvent event(QEvent::ToolTip, position, table->viewport()->mapToGlobal(position));
    QApplication::sendEvent(table->viewport(), &event);
    QLabel *tip = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = qobject_cast<QLabel *>(widget);
    QVERIFY(tip);
    QTextDocument document;
    document.setHtml(tip->text());
    QVERIFY(document.toPlainText().startsWith(longName + u'\n'));
    QToolTip::hideText();

    // A line break reads as a space: the two names draw alike, their marks aside.
    const auto nameImage = [&](int row) {
        const QModelIndex index = model->index(row, NameColumn);
        QImage drawn = image.copy(table->visualRect(index));
        const QColor own = index.data(Qt::DecorationRole).value<QColor>();
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) == own.rgb())
                    drawn.setPixelColor(x, y, Qt::magenta);
        return drawn;
    };
    QCOMPARE(nameImage(0), nameImage(2));
}

QTEST_MAIN(StatisticsTableTest)
#include "tst_statistics_table.moc"
