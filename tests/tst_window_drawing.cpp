// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How the main window draws: its colours on a light and a dark palette and
// their contrast, the focus ring, columns fitted to their cells, and no
// drawing or layout while it is minimized. Driven with a clock the test sets.

#include "look_override.h"
#include "main_window_drawing.h"
#include "message_boxes.h"
#include "models/usage_model.h"
#include "stdout_capture.h"
#include "ui/contrast.h"
#include "ui/main_window.h"
#include "ui/statistics_delegate.h"
#include "window_fixture.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

// The size and drawing tests of the base class run here too.
class WindowDrawingTest : public MainWindowDrawingTest
{
    Q_OBJECT

private Q_SLOTS:
    void columnsFitTheirCells();
    void minimizedWindowDoesNoWork();
    void colours_data();
    void colours();
    void focusIsMarked();
};

namespace {

// Counts how often cells are measured.
class CountingDelegate : public StatisticsDelegate
{
public:
    using StatisticsDelegate::StatisticsDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++measured;
        return StatisticsDelegate::sizeHint(option, index);
    }

    mutable int measured = 0;
};

} // namespace

void WindowDrawingTest::columnsFitTheirCells()
{
    constexpr int Applications = 20;
    WindowFixture f;
    f.refreshTimer()->stop();
    QTableView *table = f.table();
    auto *counting = new CountingDelegate(table);
    table->setItemDelegate(counting);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    // The same rows in a view that Qt fits itself.
    QTableView reference;
    reference.setModel(table->model());
    reference.setItemDelegate(new StatisticsDelegate(&reference));
    reference.setStyleSheet(table->styleSheet());
    reference.horizontalHeader()->setSectionResizeMode(UsageTableModel::NameColumn, QHeaderView::Stretch);
    for (int column = 1; column < UsageTableModel::ColumnCount; ++column)
        reference.horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Titles leave room for the sort indicator, as the window's do.
    reference.horizontalHeader()->setSortIndicator(UsageTableModel::TotalTimeColumn, Qt::DescendingOrder);
    reference.horizontalHeader()->setSortIndicatorShown(true);
    reference.resize(table->size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    // Qt fits its columns on the next pass of the event loop.
    const auto widths = [](QTableView *view) {
        QCoreApplication::processEvents();
        QList<int> sizes;
        for (int column = 1; column < UsageTableModel::ColumnCount; ++column)
            sizes << view->horizontalHeader()->sectionSize(column);
        return sizes;
    };
    QCOMPARE(widths(table), widths(&reference));

    for (int i = 1; i <= Applications; ++i) {
        f.inFront(QStringLiteral("App %1").arg(i));
        f.wait(i);
    }
    f.inFront(QStringLiteral("App 1"));
    f.window.update_display();
    QCOMPARE(table->model()->rowCount(), Applications);
    QCOMPARE(widths(table), widths(&reference));

    // One refresh measures the fitted cells that changed and nothing else,
    // as the model under the sorting proxy reports them.
    f.wait(1);
    counting->measured = 0;
    auto *sorted = qobject_cast<QAbstractProxyModel *>(table->model());
    QVERIFY(sorted);
    QSignalSpy changed(sorted->sourceModel(), &QAbstractItemModel::dataChanged);
    f.window.update_display();
    QVERIFY(!changed.isEmpty());
    int changedCells = 0;
    for (const QList<QVariant> &signal : std::as_const(changed)) {
        const QModelIndex topLeft = signal.at(0).toModelIndex();
        const QModelIndex bottomRight = signal.at(1).toModelIndex();
        const int fittedColumns = bottomRight.column() - qMax(topLeft.column(), 1) + 1;
        changedCells += (bottomRight.row() - topLeft.row() + 1) * qMax(fittedColumns, 0);
    }
    QVERIFY2(counting->measured <= changedCells,
             qPrintable(QStringLiteral("%1 of %2").arg(counting->measured).arg(changedCells)));
    // A sort moves rows and changes no cell: nothing is measured, and the widths stay Qt's.
    counting->measured = 0;
    table->sortByColumn(UsageTableModel::NameColumn, Qt::AscendingOrder);
    QCOMPARE(counting->measured, 0);
    QCOMPARE(widths(table), widths(&reference));
    table->sortByColumn(UsageTableModel::TotalTimeColumn, Qt::DescendingOrder);

    // Wider cells widen their column: an hour, ten sessions.
    f.wait(3600);
    for (int i = 0; i < 10; ++i) {
        f.inFront(QStringLiteral("App 2"));
        f.inFront(QStringLiteral("App 1"));
    }
    f.window.update_display();
    QCOMPARE(widths(table), widths(&reference));
    const QList<int> wide = widths(table);

    // And once they are gone, the columns narrow again.
    const QList<SeenBox> boxes = answerBoxes({ clickButton(QMessageBox::Yes), clickButton(QMessageBox::Ok) },
                                             [&] { f.clearButton()->click(); });
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(widths(table), widths(&reference));
    QVERIFY(widths(table) != wide);
}

namespace {

// Counts the events of some types that reach a window's widgets.
class EventCounter : public QObject
{
public:
    EventCounter(QWidget *window, const QList<QEvent::Type> &types) : _types(types)
    {
        window->installEventFilter(this);
        for (QWidget *widget : window->findChildren<QWidget *>())
            widget->installEventFilter(this);
    }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (_types.contains(event->type()))
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QEvent::Type> _types;
};

} // namespace

void WindowDrawingTest::minimizedWindowDoesNoWork()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    auto *counting = new CountingDelegate(f.table());
    f.table()->setItemDelegate(counting);
    for (const QString &name : { QStringLiteral("Editor"), QStringLiteral("Terminal") }) {
        f.inFront(name);
        f.wait(30);
    }
    f.inFront(QStringLiteral("Editor"));
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.window.update_display();
    f.window.update_current_app_display();
    // A new text's relayout climbs the nested layouts, one pass of the event loop each.
    QTest::qWait(50);

    f.window.showMinimized();
    QTRY_VERIFY(f.window.isMinimized());
    QCoreApplication::processEvents();
    EventCounter work(&f.window, { QEvent::Paint, QEvent::LayoutRequest });
    counting->measured = 0;
    QStringList lines;
    for (int tick = 0; tick < 3; ++tick) {
        f.wait(1);
        lines << consoleLinesOf([&] {
            f.window.update_current_app_display();
            f.window.update_display();
            QCoreApplication::processEvents();
        });
    }
    // The console goes on as ever; the window draws and lays out nothing.
    QCOMPARE(lines.count(QStringLiteral("update_current_app_display")), 3);
    QCOMPARE(lines.count(QStringLiteral("update_display")), 3);
    QCOMPARE(work.count, 0);
    QCOMPARE(counting->measured, 0);

    // Shown again, it shows the latest at once.
    f.window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCoreApplication::processEvents();
    QWidget *line = f.sessionLine();
    QVERIFY(f.sessionText().contains(QStringLiteral("当前会话: 3秒")));
    const QRect onScreen(line->mapTo(&f.window, QPoint()), line->size());
    QCOMPARE(f.window.screen()
                     ->grabWindow(f.window.winId())
                     .toImage()
                     .copy(onScreen)
                     .convertToFormat(QImage::Format_RGB32),
             f.window.grab(onScreen).toImage().convertToFormat(QImage::Format_RGB32));
    QVERIFY(counting->measured > 0);
    QCOMPARE(f.tableColumn(UsageTableModel::TotalTimeColumn).first(), QStringLiteral("33s"));
}

namespace {

struct DrawnText
{
    QColor background;
    QColor text;
};

// The most frequent colour of a region is what the text is drawn on; the
// pixel that differs from it most is the text's own colour.
DrawnText drawnText(const QImage &image, const QRect &region)
{
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    DrawnText drawn;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            drawn.background = QColor::fromRgb(it.key());
        }
    }
    drawn.text = drawn.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrastRatio(QColor::fromRgb(it.key()), drawn.background) > contrastRatio(drawn.text, drawn.background))
            drawn.text = QColor::fromRgb(it.key());
    return drawn;
}

// A point inside the first cell of a row, away from the grid and the text, in window's coordinates.
QPoint cellPoint(const QTableView *table, int row, const QWidget *window)
{
    return table->viewport()->mapTo(window,
                                    QPoint(table->columnViewportPosition(0) + 2, table->rowViewportPosition(row) + 2));
}

int hueDistance(const QColor &a, const QColor &b)
{
    const int distance = std::abs(a.toHsl().hslHue() - b.toHsl().hslHue());
    return std::min(distance, 360 - distance);
}

} // namespace

void WindowDrawingTest::colours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light, as ever") << false;
    QTest::newRow("dark") << true;
}

void WindowDrawingTest::colours()
{
    QFETCH(bool, dark);

    WindowFixture f;
    f.refreshTimer()->stop();
    const QString name = QStringLiteral("Text Editor Application");
    for (const QString &other : { QStringLiteral("Terminal"), QStringLiteral("Files"), QStringLiteral("Browser") }) {
        f.inFront(other);
        f.wait(20);
    }
    f.inFront(name);
    f.wait(5);
    f.window.update_display();
    f.window.update_current_app_display();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // Changed while the window is open, as a desktop switches its theme.
    const LookOverride look(dark ? std::optional(darkPalette()) : std::nullopt, QApplication::layoutDirection());
    QCoreApplication::processEvents();
    const QImage grab = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    const struct
    {
        const char *what;
        QRect region;
        QColor light;
        double minimumRatio;
    } texts[] = {
        { "application", inWindow(f.currentAppLabel()), QColor(0x2E, 0x86, 0xAB), LargeTextContrast },
        { "session", inWindow(f.child<QLabel>("session_duration_label")), QColor(0xA2, 0x3B, 0x72), TextContrast },
        { "status", inWindow(f.statusLabel()), QColor(0x66, 0x66, 0x66), TextContrast },
    };
    for (const auto &[what, region, light, minimumRatio] : texts) {
        const DrawnText drawn = drawnText(grab, region);
        const QByteArray report = QByteArray(what) + ": " + drawn.text.name().toLatin1() + " on "
                + drawn.background.name().toLatin1() + ", "
                + QByteArray::number(contrastRatio(drawn.text, drawn.background), 'f', 2) + ":1";
        if (!dark) {
            QVERIFY2(drawn.text == light, report.constData());
            continue;
        }
        QVERIFY2(contrastRatio(drawn.text, drawn.background) >= minimumRatio, report.constData());
        QVERIFY2(relativeLuminance(drawn.text) > relativeLuminance(light), report.constData());
        if (light.toHsl().hslSaturation() > 0)
            QVERIFY2(hueDistance(drawn.text, light) <= 4, report.constData());
        else
            QVERIFY2(drawn.text.toHsl().hslSaturation() < 8, report.constData());
    }

    // The grid between the first two cells of the first row, and the cell beside it.
    QTableView *table = f.table();
    QVERIFY(table->model()->rowCount() > 0);
    const QPoint gridPoint =
            table->viewport()->mapTo(&f.window,
                                     QPoint(table->columnViewportPosition(1) - 1, table->rowViewportPosition(0) + 2));
    const QColor grid = grab.pixelColor(gridPoint);
    const QColor cell = grab.pixelColor(gridPoint + QPoint(3, 0));
    const double lightGrid = contrastRatio(QColor(0xD0, 0xD0, 0xD0), Qt::white);
    QVERIFY2(grid != cell, qPrintable(grid.name()));
    if (dark)
        QVERIFY2(contrastRatio(grid, cell) <= lightGrid + 0.05,
                 qPrintable(QStringLiteral("%1 on %2").arg(grid.name(), cell.name())));
    else
        QCOMPARE(grid, QColor(0xD0, 0xD0, 0xD0));

    // Rows alternate as plainly as Qt's white and #f7f7f7, on either palette
    // (the first row, the current one, aside).
    QVERIFY(table->model()->rowCount() > 2);
    const QColor firstRow = grab.pixelColor(cellPoint(table, 1, &f.window));
    const QColor secondRow = grab.pixelColor(cellPoint(table, 2, &f.window));
    QVERIFY2(contrastRatio(firstRow, secondRow) >= contrastRatio(Qt::white, QColor(0xF7, 0xF7, 0xF7)) - 0.005,
             qPrintable(QStringLiteral("%1 and %2").arg(firstRow.name(), secondRow.name())));
    if (dark)
        QVERIFY(isDark(firstRow) && isDark(secondRow));

    // White on green and on red reads as normal text must, at rest and under the pointer.
    for (const auto &[button, hue] : { std::pair { f.exportButton(), QColor(0x4C, 0xAF, 0x50) },
                                       std::pair { f.clearButton(), QColor(0xF4, 0x43, 0x36) } }) {
        const DrawnText drawn = drawnText(grab, inWindow(button).adjusted(3, 3, -3, -3));
        QCOMPARE(drawn.text, QColor(Qt::white));
        QVERIFY2(contrastRatio(drawn.text, drawn.background) >= TextContrast, qPrintable(drawn.background.name()));
        QVERIFY2(hueDistance(drawn.background, hue) <= 4, qPrintable(drawn.background.name()));

        QTest::mouseMove(button);
        QTRY_VERIFY(button->underMouse());
        QCoreApplication::processEvents();
        const QImage hovered = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const DrawnText underPointer = drawnText(hovered, hovered.rect().adjusted(3, 3, -3, -3));
        QVERIFY2(underPointer.background != drawn.background, qPrintable(underPointer.background.name()));
        QVERIFY2(contrastRatio(underPointer.text, underPointer.background) >= TextContrast,
                 qPrintable(underPointer.background.name()));
    }
}

void WindowDrawingTest::focusIsMarked()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    for (QPushButton *button : { f.exportButton(), f.clearButton() }) {
        f.table()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), f.table());
        const QImage before = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        const QImage after = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(after.size(), before.size());
        // The ring lies along the edge; the middle of the left side is part of it.
        const QPoint onRing(1, before.height() / 2);
        QVERIFY2(contrastRatio(before.pixelColor(onRing), after.pixelColor(onRing)) >= GraphicalContrast,
                 qPrintable(QStringLiteral("%1 against %2")
                                    .arg(after.pixelColor(onRing).name(), before.pixelColor(onRing).name())));
    }
}

QTEST_MAIN(WindowDrawingTest)
#include "tst_window_drawing.moc"
