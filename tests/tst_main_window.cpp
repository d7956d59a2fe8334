// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window against a real tracker, driven with a clock the test sets.
// Message boxes are answered from inside their own event loops.

#include "fake_bamf_process.h"
#include "fake_desktop.h"
#include "message_boxes.h"
#include "models/usage_model.h"
#include "private_bus.h"
#include "qt_translation.h"
#include "scripted_tracker.h"
#include "sources/bamf_names.h"
#include "sources/bamf_source.h"
#include "stdout_capture.h"
#include "tracking_start.h"
#include "ui/main_window.h"
#include "ui/squeezed_label.h"
#include "ui/visible_text.h"
#include "window_fixture.h"
#include "working_directory.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Three times the refresh interval of 1000 ms, so a tick that comes late on a busy machine still
// counts.
constexpr int TimerRefreshTimeoutMs = 3000;

// Serves as the application's key in the tracker, and closeStopsTracking expects it back as the
// row's desktop_file.
const QString EditorFile = QStringLiteral("/usr/share/applications/org.gnome.gedit.desktop");

// Qt's own Simplified Chinese button texts, mnemonics included.
const QString YesText = QStringLiteral("是(&Y)");
const QString NoText = QStringLiteral("否(&N)");
const QString OkText = QStringLiteral("确定");

// A colour the window never draws, for the image that markup in a name names.
const QColor MarkupImageColour(0x01, 0xFE, 0x02);
// The side of the image file. The markup asks for it at 600 by 80, so it would cover a good part
// of a label if it were drawn.
constexpr int MarkupImageSide = 64;

// The local wall time of an instant, worked out independently of the program.
QString localText(double epochSeconds, const QString &pattern)
{
    // The cast drops the fraction, so 1700000000.25 is formatted as second 1700000000. For
    // instants after the epoch this is the second that has begun.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epochSeconds)).toString(pattern);
}

// Asks the table for a cell's tool tip, as resting the pointer on the cell
// does, and gives the tool tip's label.
QLabel *toolTipOf(QTableView *table, const QModelIndex &index)
{
    // The position is in viewport coordinates, as the view expects of a tool tip event, and the
    // event goes to the viewport for the same reason. sendEvent returns after the view has handled
    // it, so the tip can be looked for at once.
    const QPoint position = table->visualRect(index).center();
    QHelpEvent event(QEvent::ToolTip, position, table->viewport()->mapToGlobal(position));
    QApplication::sendEvent(table->viewport(), &event);
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    // Null when no tip is visible. The search goes by class name because QTipLabel is private to
    // Qt and has no public header.
    return nullptr;
}

// The tool tip a widget shows when the pointer rests on it, if any.
QLabel *toolTipOf(QWidget *widget)
{
    const QPoint position = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &event);
    for (QWidget *tip : QApplication::topLevelWidgets())
        if (tip->inherits("QTipLabel") && tip->isVisible())
            return qobject_cast<QLabel *>(tip);
    return nullptr;
}

// The text a rich-text label shows, as a plain string.
QString shownPlainText(const QLabel *label)
{
    // Reading the text back through a document undoes the escaping, so the result can be compared
    // with the plain name.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Gives -1 for a name without a row. Names are compared whole, and the first match wins.
int rowOf(const QAbstractItemModel *model, const QString &name)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, UsageTableModel::NameColumn).data().toString() == name)
            return row;
    return -1;
}

// BAMF as the tracker finds it at start-up: the editor's window is in front.
FakeScenario editorInFront()
{
    return FakeDesktop {
        { { QStringLiteral("/org/ayatana/bamf/window/1"), QStringLiteral("/org/ayatana/bamf/application/1"),
            QStringLiteral("Editor"), EditorFile } }
    }.scenario();
}

// The same, with the tracker following a fake BAMF daemon on a private bus;
// start() brings the daemon up and starts tracking.
struct TrackingWindowFixture
{
    bool start(const FakeScenario &scenario)
    {
        return bus.isRunning() && bamf.start() && bamf.loadScenario(scenario) && startTracking(f.tracker);
    }

    // Declared first because the daemon and the window fixture are both built from it. Members are
    // destroyed in reverse order, so the bus outlives the two that use it.
    PrivateBus bus;
    FakeBamfProcess bamf { bus };
    // The tracker side has a connection of its own, under its own name.
    WindowFixture f { bus.connect(QStringLiteral("tamsivo-test-tracker")) };
};

// The names in the selected rows, top down.
QStringList selectedNames(WindowFixture &f)
{
    QStringList names;
    // selectedRows promises no order, so the indexes are sorted; QModelIndex compares by row
    // first. A row counts as selected when all its columns are.
    QModelIndexList rows = f.table()->selectionModel()->selectedRows(UsageTableModel::NameColumn);
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex &index : rows)
        names << index.data().toString();
    return names;
}

// Puts an application of that name and key in front, with a finished session
// of its own so that it has a row, and fills the table. The console lines,
// which repeat the name, are left out of the test log.
void runTheNameInFront(WindowFixture &f, const QString &name)
{
    // The name has 30 s in a finished session when it returns to the front. It is then both in the
    // table and in the labels, which is where the callers look for it. The last call fills the
    // table directly, without waiting for the tracker's next statistics.
    consoleLinesOf([&] {
        f.inFront(name, name);
        f.wait(30);
        f.inFront(QStringLiteral("Editor"));
        f.wait(5);
        f.inFront(name, name);
        f.window.update_display();
    });
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void initialWidgets();
    void constructionFillsTheTableOnce();
    void runningSession_data();
    void runningSession();
    void noRunningSession();
    void statusSaysWhyNothingIsTracked();
    void timerRefreshesEverySecond();
    void statisticsReloadTheTable();
    void tableKeepsItsPlace();
    void exportSucceeds();
    void exportFails();
    void clear_data();
    void clear();
    void closeStopsTracking();
    void markupIsShownLiterally();
    void longNames_data();
    void longNames();
    void toolTipOnlyWhileCut();
    void lineBreaksStayOnOneLine();
    void tabLeavesTheTable();
    void keys_data();
    void keys();
    void headerClickSorts();
};

// Has to succeed before any box is opened: YesText, NoText and OkText are the translated texts,
// and the keys Y and N in clear() come from their mnemonics.
void MainWindowTest::initTestCase()
{
    // As the program does; the package with the translations is installed for the tests.
    QVERIFY(installQtChineseTranslation(*QCoreApplication::instance()));
}

void MainWindowTest::initialWidgets()
{
    WindowFixture f;
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Tamsivo"));
    QCOMPARE(f.window.minimumSize(), QSize(800, 600));

    QCOMPARE(f.appText(), AppSymbol + QStringLiteral("没有活动应用"));
    QCOMPARE(f.sessionText(), QString());
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("就绪"));
    QCOMPARE(f.exportButton()->text(), QStringLiteral("导出数据"));
    QCOMPARE(f.clearButton()->text(), QStringLiteral("清除数据"));
    // The window's keys (keys), named in the tool tips; Clear has none.
    QStringList keys;
    for (const QShortcut *shortcut : f.window.findChildren<QShortcut *>())
        keys << shortcut->key().toString(QKeySequence::PortableText);
    keys.sort();
    QCOMPARE(keys, (QStringList { QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+S") }));
    QVERIFY2(f.exportButton()->toolTip().contains(QLatin1String("Ctrl+S")), qPrintable(f.exportButton()->toolTip()));
    QVERIFY2(f.clearButton()->toolTip().contains(QStringLiteral("没有快捷键")), qPrintable(f.clearButton()->toolTip()));
    QVERIFY(f.clearButton()->shortcut().isEmpty());

    QTableView *table = f.table();
    QCOMPARE(table->model()->columnCount(), 4);
    QCOMPARE(table->model()->rowCount(), 0);
}

void MainWindowTest::constructionFillsTheTableOnce()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] {
        t.show(app(QStringLiteral("Editor")));
        clocks.advance(75);
        t.show(app(QStringLiteral("Terminal")));
        clocks.advance(25);
    });

    std::optional<MainWindow> window;
    // The labels wait for the first tick or the first change.
    QCOMPARE(consoleLinesOf([&] { window.emplace(t.tracker); }), QStringList { QStringLiteral("update_display") });

    const QAbstractItemModel *model = window->findChild<QTableView *>(QStringLiteral("tableView"))->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Editor"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("1m 15s"));
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("1"));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("75.0%"));
    QCOMPARE(window->findChild<SqueezedLabel *>(QStringLiteral("status_label"))->fullText(), QStringLiteral("就绪"));
}

// 3605.5 s is one hour and 5.5 s: the fraction is dropped, and once there are hours the minutes
// are shown even at zero. Hours do not roll over into days, so 26 * 3600 + 59 s reads 26 hours, 0
// minutes and 59 seconds.
void MainWindowTest::runningSession_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("durationText");

    QTest::newRow("an hour shows its zero minutes") << 1700000000.25 << 3605.5 << "1小时 0分钟 5秒";
    QTest::newRow("minutes without padding") << 1700003333.0 << 65.0 << "1分钟 5秒";
    QTest::newRow("seconds only") << 1700012345.9 << 5.0 << "5秒";
    QTest::newRow("just started") << 1700000000.0 << 0.0 << "0秒";
    QTest::newRow("a day and more stays in hours") << 1700000000.0 << 26 * 3600.0 + 59 << "26小时 0分钟 59秒";
}

void MainWindowTest::runningSession()
{
    QFETCH(double, start);
    QFETCH(double, elapsed);
    QFETCH(QString, durationText);

    WindowFixture f;
    f.refreshTimer()->stop();
    f.setTime(start);
    f.inFront(QStringLiteral("文本编辑器"), QStringLiteral("/a.desktop"));
    f.wait(elapsed);

    QCOMPARE(consoleLinesOf([&] { f.window.update_current_app_display(); }),
             QStringList { QStringLiteral("update_current_app_display") });

    QCOMPARE(f.appText(), AppSymbol + QStringLiteral("文本编辑器"));
    QCOMPARE(f.sessionText(),
             StopwatchSymbol + QStringLiteral("当前会话: ") + durationText + QStringLiteral(" | ") + ClockSymbol
                     + QStringLiteral("开始于: ") + localText(start, QStringLiteral("HH:mm:ss")));
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("正在跟踪: 文本编辑器"));
}

void MainWindowTest::noRunningSession()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    f.inFront(QStringLiteral("Editor"));
    f.wait(5);
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("正在跟踪: Editor"));

    // The change itself refreshes the labels, without waiting for the timer,
    // once nothing has replaced the application for a moment.
    QVERIFY(consoleLinesOf([&] { f.noneInFront(); }).contains(QStringLiteral("update_current_app_display")));
    QTRY_COMPARE(f.appText(), AppSymbol + QStringLiteral("没有活动应用"));
    QCOMPARE(f.sessionText(), QString());
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("等待应用活动..."));
}

void MainWindowTest::statusSaysWhyNothingIsTracked()
{
    // Nothing can follow the window: the box and the status line say why, and keep saying it.
    const QString problem = QStringLiteral("无法跟踪活动窗口: 没有X服务器");
    {
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.source->startSucceeds = false;
        f.source->unavailableReason = QStringLiteral("没有X服务器");
        consoleLinesOf([&] { f.tracker.start_tracking(); });
        QCOMPARE(f.statusLabel()->fullText(), problem);
        consoleLinesOf([&] { f.window.update_current_app_display(); });
        QCOMPARE(f.statusLabel()->fullText(), problem);
        QCOMPARE(f.appText(), QString());
        QVERIFY(f.problemLabel()->isVisible());
        QCOMPARE(f.problemLabel()->text(), problem);
        // Shown whole, however narrow the window, where a name would be cut.
        QVERIFY(f.problemLabel()->wordWrap());
        QVERIFY(f.problemLabel()->height() >= f.problemLabel()->heightForWidth(f.problemLabel()->width()));

        // Once the desktop comes up, the box waits for an application as usual.
        consoleLinesOf([&] { f.source->comeUp(); });
        QVERIFY(!f.problemLabel()->isVisible());
        QCOMPARE(f.appText(), AppSymbol + QStringLiteral("没有活动应用"));
        QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("等待应用活动..."));
    }
    // Following ends while an application is in front: what was recorded stays in the table.
    WindowFixture f;
    f.inFront(QStringLiteral("Editor"));
    consoleLinesOf([&] { f.tracker.start_tracking(); });
    f.wait(5);
    consoleLinesOf([&] { f.source->breakOff(QStringLiteral("连接已断开")); });
    QTRY_COMPARE(f.problemLabel()->text(), QStringLiteral("跟踪已停止: 连接已断开"));
    QCOMPARE(f.appText(), QString());
    QCOMPARE(f.sessionText(), QString());
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("跟踪已停止: 连接已断开"));
    QCOMPARE(f.tableColumn(0), QStringList { QStringLiteral("Editor") });
    QCOMPARE(f.tableColumn(1), QStringList { QStringLiteral("5s") });
}

void MainWindowTest::timerRefreshesEverySecond()
{
    WindowFixture f;
    f.inFront(QStringLiteral("Editor"));
    QVERIFY(f.sessionText().contains(QStringLiteral("当前会话: 0秒")));

    f.wait(65);
    QTRY_VERIFY_WITH_TIMEOUT(f.sessionText().contains(QStringLiteral("当前会话: 1分钟 5秒")), TimerRefreshTimeoutMs);
    f.wait(3600);
    QTRY_VERIFY_WITH_TIMEOUT(f.sessionText().contains(QStringLiteral("当前会话: 1小时 1分钟 5秒")),
                             TimerRefreshTimeoutMs);
}

void MainWindowTest::statisticsReloadTheTable()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    f.source->setFront(app(QStringLiteral("Editor"), EditorFile));
    consoleLinesOf([&] { QVERIFY(f.tracker.start_tracking()); });

    // The editor came to the front at start-up.
    f.wait(30);
    f.inFront(QStringLiteral("Terminal"));
    f.wait(10);
    f.inFront(QStringLiteral("Editor"), EditorFile);
    f.wait(20);
    // No event loop has run: only construction has filled the table so far.
    QCOMPARE(f.table()->model()->rowCount(), 0);

    f.pushStatistics();
    QCOMPARE(f.tableColumn(0), (QStringList { QStringLiteral("Editor"), QStringLiteral("Terminal") }));
    QCOMPARE(f.tableColumn(1), (QStringList { QStringLiteral("50s"), QStringLiteral("10s") }));
    QCOMPARE(f.tableColumn(2), (QStringList { QStringLiteral("1"), QStringLiteral("1") }));
    QCOMPARE(f.tableColumn(3), (QStringList { QStringLiteral("83.3%"), QStringLiteral("16.7%") }));

    // The next update changes the numbers and keeps the selection.
    f.table()->selectRow(1);
    f.wait(60);
    f.window.update_display();
    QCOMPARE(f.tableColumn(1), (QStringList { QStringLiteral("1m 50s"), QStringLiteral("10s") }));
    QCOMPARE(selectedNames(f), QStringList { QStringLiteral("Terminal") });
}

void MainWindowTest::tableKeepsItsPlace()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    const QStringList names { QStringLiteral("Editor"), QStringLiteral("Terminal"), QStringLiteral("Browser") };
    for (int i = 0; i < names.size(); ++i) {
        f.inFront(names[i]);
        // The times fall from 30 to 20 to 10 s, so the order by total time is the order of the
        // list.
        f.wait(30 - 10 * i);
    }
    // Ends the browser's session, which gives it a row. The new application has no finished
    // session yet and adds none.
    f.inFront(QStringLiteral("Files"));
    f.window.update_display();
    QCOMPARE(f.tableColumn(UsageTableModel::NameColumn), names);

    f.window.show();
    f.window.activateWindow();
    // Key events and focus need an active window, and the window system activates it in its own
    // time.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTableView *table = f.table();
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), table);
    // A cell outside the first column, so the checks further down can tell whether a refresh keeps
    // the column as well as the row.
    table->setCurrentIndex(table->model()->index(0, UsageTableModel::SessionCountColumn));
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    // Two steps down from row 0 lead to row 2. Moving by keyboard makes the selection follow the
    // current cell, as it does for a user.
    QCOMPARE(selectedNames(f), QStringList { QStringLiteral("Browser") });

    // Refreshes that change the numbers, then one that sorts the browser first.
    f.wait(5);
    f.window.update_display();
    f.wait(5);
    f.window.update_display();
    QCOMPARE(selectedNames(f), QStringList { QStringLiteral("Browser") });
    // The order has not changed so far, so the current cell must still be in row 2 and in the
    // column it was set in.
    QCOMPARE(table->currentIndex(), table->model()->index(2, UsageTableModel::SessionCountColumn));
    // Another 60 s bring the browser from 10 to 70 s, past the editor's 30, and its row moves from
    // 2 to 0. The selection and the current cell have to move with the application and not stay
    // with the row number.
    f.inFront(QStringLiteral("Browser"));
    f.wait(60);
    f.inFront(QStringLiteral("Files"));
    f.window.update_display();
    QCOMPARE(f.tableColumn(UsageTableModel::NameColumn).first(), QStringLiteral("Browser"));
    QCOMPARE(selectedNames(f), QStringList { QStringLiteral("Browser") });
    QCOMPARE(table->currentIndex(), table->model()->index(0, UsageTableModel::SessionCountColumn));
    // The keyboard goes on from there.
    QTest::keyClick(table, Qt::Key_Down);
    // One step down from row 0 is row 1, where the editor now stands. A current cell left behind
    // in row 2 would lead elsewhere.
    QCOMPARE(selectedNames(f), QStringList { QStringLiteral("Editor") });

    // A row that goes takes its selection with it.
    const QList<SeenBox> boxes = answerBoxes({ clickButton(QMessageBox::Yes), clickButton(QMessageBox::Ok) },
                                             [&] { f.clearButton()->click(); });
    // The question and then the notice that the data are gone. One box would mean that the
    // question was not answered with Yes.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(table->model()->rowCount(), 0);
    // Selection and current cell are separate in Qt, so both are checked. An index kept beyond its
    // row would point into an empty table.
    QVERIFY(!table->selectionModel()->hasSelection());
    QVERIFY(!table->currentIndex().isValid());
}

void MainWindowTest::exportSucceeds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WorkingDirectory cwd(dir.path());
    QVERIFY(cwd.entered());

    WindowFixture f;
    f.refreshTimer()->stop();
    f.inFront(QStringLiteral("Editor"));
    f.wait(12);
    f.noneInFront();

    const QString filename =
            QStringLiteral("app_usage_%1.json").arg(localText(f.now(), QStringLiteral("yyyyMMdd_HHmmss")));
    const QList<SeenBox> boxes = answerBoxes({ clickButton(QMessageBox::Ok) }, [&] { f.exportButton()->click(); });

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].title, QStringLiteral("导出成功"));
    // Both name the file by its absolute path.
    const QString boxHead = QStringLiteral("数据已导出到:\n");
    QVERIFY2(boxes[0].text.startsWith(boxHead), qPrintable(boxes[0].text));
    const QString shownPath = boxes[0].text.mid(boxHead.size());
    QVERIFY2(QFileInfo(shownPath).isAbsolute(), qPrintable(shownPath));
    QCOMPARE(QFileInfo(shownPath).canonicalFilePath(), QFileInfo(dir.filePath(filename)).canonicalFilePath());
    QCOMPARE(boxes[0].textFormat, Qt::PlainText);
    QCOMPARE(boxes[0].buttonTexts, (QMap<QMessageBox::StandardButton, QString> { { QMessageBox::Ok, OkText } }));
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("数据已导出到: ") + shownPath);
    QVERIFY(QFileInfo(dir.filePath(filename)).size() > 0);
}

void MainWindowTest::exportFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WorkingDirectory cwd(dir.path());
    QVERIFY(cwd.entered());
    QVERIFY(dir.remove());

    WindowFixture f;
    f.refreshTimer()->stop();
    const QList<SeenBox> boxes = answerBoxes({ clickButton(QMessageBox::Ok) }, [&] { f.exportButton()->click(); });

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].title, QStringLiteral("导出失败"));
    const QString boxHead = QStringLiteral("导出数据时出错:\n");
    QVERIFY2(boxes[0].text.startsWith(boxHead), qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].textFormat, Qt::PlainText);
    const QString description = boxes[0].text.mid(boxHead.size());
    QVERIFY(!description.isEmpty());
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("导出失败: ") + description);
}

void MainWindowTest::clear_data()
{
    QTest::addColumn<BoxAnswer>("answer");
    QTest::addColumn<bool>("cleared");

    QTest::newRow("yes") << clickButton(QMessageBox::Yes) << true;
    QTest::newRow("no") << clickButton(QMessageBox::No) << false;
    // Escape presses no button itself. Qt takes it as the rejecting one of the two, so it counts
    // as No.
    QTest::newRow("dismissed") << pressKey(Qt::Key_Escape) << false;
    // A message box accepts a mnemonic without Alt. The letter comes from the translated button
    // text "是(&Y)", so this row also depends on the translation.
    QTest::newRow("the Y key") << pressKey(Qt::Key_Y) << true;
    QTest::newRow("the N key") << pressKey(Qt::Key_N) << false;
    // The default button is No, so a hasty Enter keeps the data.
    QTest::newRow("Enter takes the default") << pressKey(Qt::Key_Return) << false;
}

void MainWindowTest::clear()
{
    QFETCH(BoxAnswer, answer);
    QFETCH(bool, cleared);

    WindowFixture f;
    f.refreshTimer()->stop();
    f.inFront(QStringLiteral("Editor"));
    f.wait(40);
    f.inFront(QStringLiteral("Terminal"));
    f.wait(10);
    f.window.update_display();
    QCOMPARE(f.table()->model()->rowCount(), 1);
    const QString statusBefore = f.statusLabel()->fullText();
    const QString sessionBefore = f.sessionText();

    const QList<SeenBox> boxes =
            answerBoxes({ answer, clickButton(QMessageBox::Ok) }, [&] { f.clearButton()->click(); });

    QVERIFY(!boxes.isEmpty());
    QCOMPARE(boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes[0].title, QStringLiteral("确认清除"));
    QCOMPARE(boxes[0].text, QStringLiteral("确定要清除所有使用数据吗？此操作不可撤销。"));
    QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes[0].defaultButton, QMessageBox::No);
    QCOMPARE(boxes[0].textFormat, Qt::PlainText);
    QCOMPARE(boxes[0].buttonTexts,
             (QMap<QMessageBox::StandardButton, QString> { { QMessageBox::Yes, YesText },
                                                           { QMessageBox::No, NoText } }));

    if (cleared) {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].icon, QMessageBox::Information);
        QCOMPARE(boxes[1].title, QStringLiteral("清除完成"));
        QCOMPARE(boxes[1].text, QStringLiteral("使用数据已清除"));
        QCOMPARE(boxes[1].buttonTexts, (QMap<QMessageBox::StandardButton, QString> { { QMessageBox::Ok, OkText } }));
        QCOMPARE(f.table()->model()->rowCount(), 0);
        QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("数据已清除"));
        QVERIFY(f.tracker.get_current_usage_stats().isEmpty());
        // No application counts as active until the next change.
        f.window.update_current_app_display();
        QCOMPARE(f.appText(), AppSymbol + QStringLiteral("没有活动应用"));
        QCOMPARE(f.sessionText(), QString());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(f.tableColumn(0), QStringList { QStringLiteral("Editor") });
        QCOMPARE(f.statusLabel()->fullText(), statusBefore);
        QCOMPARE(f.sessionText(), sessionBefore);
        QCOMPARE(f.tracker.get_current_usage_stats().size(), 1);
        QVERIFY(f.tracker.get_current_app());
    }
}

void MainWindowTest::closeStopsTracking()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WorkingDirectory cwd(dir.path());
    QVERIFY(cwd.entered());

    TrackingWindowFixture tracking;
    QVERIFY(tracking.start(editorInFront()));
    WindowFixture &f = tracking.f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCOMPARE(f.appText(), AppSymbol + QStringLiteral("Editor"));
    f.wait(42);

    bool closed = false;
    const QStringList lines = consoleLinesOf([&] { closed = f.window.close(); });
    QVERIFY(closed);
    QVERIFY2(lines.contains(QStringLiteral("结束应用会话: Editor, 时长: 42.0秒")), qPrintable(lines.join(u'\n')));
    QVERIFY(lines.contains(QStringLiteral("停止跟踪应用程序使用情况")));

    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("正在关闭..."));
    QCOMPARE(f.appText(), AppSymbol + QStringLiteral("没有活动应用"));
    // Tracking has stopped: stopping again says nothing.
    QVERIFY(consoleLinesOf([&] { f.tracker.stop_tracking(); }).isEmpty());
    const QList<UsageStat> rows = f.tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].desktop_file, EditorFile);
    QCOMPARE(rows[0].total_time, 42.0);
    QCOMPARE(rows[0].session_count, 1);
    // Nothing is saved on the way out.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void MainWindowTest::markupIsShownLiterally()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString imagePath = dir.filePath(QStringLiteral("one_colour.png"));
    QImage image(MarkupImageSide, MarkupImageSide, QImage::Format_RGB32);
    image.fill(MarkupImageColour);
    QVERIFY(image.save(imagePath));
    const QString markup =
            QStringLiteral("<img src=\"%1\" width=\"600\" height=\"80\"><h1>大  标题</h1>").arg(imagePath);

    // Wherever it is taken for rich text, the markup draws the image.
    QLabel richLabel(markup);
    QVERIFY(pixelsOf(MarkupImageColour, richLabel.grab().toImage()) > 0);

    WindowFixture f;
    f.refreshTimer()->stop();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    runTheNameInFront(f, markup);

    // The data stay exactly what the daemon gave.
    QCOMPARE(f.appText(), AppSymbol + markup);
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("正在跟踪: ") + markup);
    QTRY_VERIFY(f.currentAppLabel()->text().startsWith(QStringLiteral("<img src=\"")));
    QTableView *table = f.table();
    const int row = rowOf(table->model(), markup);
    QVERIFY(row >= 0);
    const QModelIndex nameCell = table->model()->index(row, UsageTableModel::NameColumn);
    QCOMPARE(nameCell.data(Qt::ToolTipRole).toString(), markup + QStringLiteral("\n桌面文件: ") + markup);

    QCOMPARE(pixelsOf(MarkupImageColour, f.window.grab().toImage()), 0);

    QLabel *tip = toolTipOf(table, nameCell);
    QVERIFY(tip);
    QCOMPARE(shownPlainText(tip), markup + QStringLiteral("\n桌面文件: ") + markup);
    QCOMPARE(pixelsOf(MarkupImageColour, tip->grab().toImage()), 0);
    QToolTip::hideText();
}

void MainWindowTest::longNames_data()
{
    QTest::addColumn<QString>("name");

    // The window title BAMF falls back to without a desktop file.
    QTest::newRow("a hundred characters") << QStringLiteral("季度报告草稿（第三版，含附录与参考文献）").repeated(5);
    // Two characters repeated 500000 times; the row above has twenty, repeated five times.
    QTest::newRow("a million characters") << QStringLiteral("窗口").repeated(500000);
}

void MainWindowTest::longNames()
{
    QFETCH(QString, name);

    WindowFixture f;
    f.refreshTimer()->stop();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QSize sizeBefore = f.window.size();

    QElapsedTimer timer;
    timer.start();
    runTheNameInFront(f, name);
    QApplication::processEvents();
    f.window.grab();
    qInfo("%s: three changes, a table update and a full repaint took %lld ms", QTest::currentDataTag(),
          static_cast<long long>(timer.elapsed()));

    QCOMPARE(f.window.size(), sizeBefore);
    QVERIFY(f.window.width() <= f.window.screen()->availableGeometry().width());
    for (QWidget *widget : { static_cast<QWidget *>(f.exportButton()), static_cast<QWidget *>(f.clearButton()),
                             static_cast<QWidget *>(f.statusLabel()) }) {
        QVERIFY(widget->isVisible());
        const QRect inWindow(widget->mapTo(&f.window, QPoint()), widget->size());
        QVERIFY2(f.window.rect().contains(inWindow), qPrintable(widget->objectName()));
    }

    const struct
    {
        SqueezedLabel *label;
        QString head;
    } labels[] = { { f.currentAppLabel(), QString() }, { f.statusLabel(), QStringLiteral("正在跟踪: ") } };
    for (const auto &[label, head] : labels) {
        QCOMPARE(label->fullText(), head + name);
        const QString shown = label->text();
        QVERIFY2(shown.startsWith(head + name.left(2)) && shown.endsWith(u'…'), qPrintable(shown.left(200)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        // The label asks its layout for no more room than the window gives it.
        QVERIFY(label->minimumSizeHint().width() <= label->width());
        // Measured as if only what a screen could show of the text existed.
        QVERIFY(shown.size() <= VisibleTextLimit + 1);
        SqueezedLabel visibleOnly(visiblePart(label->fullText()));
        visibleOnly.setFont(label->font());
        QCOMPARE(label->sizeHint(), visibleOnly.sizeHint());
        // The whole name, as far as a screen could show it, in the tool tip; a
        // screen reader reads all of it.
        QLabel *labelTip = toolTipOf(label);
        QVERIFY(labelTip);
        QCOMPARE(shownPlainText(labelTip), visiblePart(head + name));
        QToolTip::hideText();
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), head + name);
    }

    // The table measures and draws its cell the same way.
    QTableView *table = f.table();
    const int row = rowOf(table->model(), name);
    QVERIFY(row >= 0);
    const QModelIndex nameCell = table->model()->index(row, UsageTableModel::NameColumn);
    UsageStat visibleStat;
    visibleStat.app_name = visiblePart(name);
    const UsageTableModel visibleOnly({ visibleStat });
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    QCOMPARE(table->itemDelegate()->sizeHint(option, nameCell),
             table->itemDelegate()->sizeHint(option, visibleOnly.index(0, UsageTableModel::NameColumn)));

    QLabel *tip = toolTipOf(table, nameCell);
    QVERIFY(tip);
    QCOMPARE(shownPlainText(tip), visiblePart(name) + u'\n' + visiblePart(QStringLiteral("桌面文件: ") + name));
    QToolTip::hideText();

    // Export answers, with the name on screen and in the file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WorkingDirectory cwd(dir.path());
    QVERIFY(cwd.entered());
    timer.restart();
    const QList<SeenBox> boxes = answerBoxes({ clickButton(QMessageBox::Ok) }, [&] { f.exportButton()->click(); });
    qInfo("%s: Export answered with its box after %lld ms", QTest::currentDataTag(),
          static_cast<long long>(timer.elapsed()));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("导出成功"));
}

// The name's tool tip comes and goes with the cut: a name that fits again
// leaves no stale one behind. Markup in it is shown, not followed.
void MainWindowTest::toolTipOnlyWhileCut()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QString cut = QStringLiteral("<b>粗体</b> &amp; <i>斜体</i> ").repeated(20);
    const struct
    {
        QString name;
        bool isCut;
    } steps[] = { { QStringLiteral("Editor"), false }, { cut, true }, { QStringLiteral("Files"), false } };
    SqueezedLabel *label = f.currentAppLabel();
    for (const auto &[name, isCut] : steps) {
        consoleLinesOf([&] { f.inFront(name); });
        QTRY_COMPARE(label->text() != name, isCut);
        QCOMPARE(!label->toolTip().isEmpty(), isCut);
        if (!isCut)
            continue;
        QVERIFY2(label->text().endsWith(u'…'), qPrintable(label->text()));
        QLabel *tip = toolTipOf(label);
        QVERIFY(tip);
        QCOMPARE(shownPlainText(tip), name);
        QToolTip::hideText();
    }
}

void MainWindowTest::lineBreaksStayOnOneLine()
{
    const QSize size(400, 40);
    SqueezedLabel broken(QStringLiteral("第一行\n第二行\r\n第三行\u2028第四行"));
    SqueezedLabel spaced(QStringLiteral("第一行 第二行  第三行 第四行"));
    for (SqueezedLabel *label : { &broken, &spaced })
        label->resize(size);
    QCOMPARE(broken.fullText(), QStringLiteral("第一行\n第二行\r\n第三行\u2028第四行"));
    QCOMPARE(broken.sizeHint(), spaced.sizeHint());
    QCOMPARE(broken.grab().toImage(), spaced.grab().toImage());
}

void MainWindowTest::tabLeavesTheTable()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    for (const QString &name : { QStringLiteral("Editor"), QStringLiteral("Terminal"), QStringLiteral("Browser") }) {
        f.inFront(name);
        f.wait(10);
    }
    f.window.update_display();
    QTableView *table = f.table();
    QCOMPARE(table->model()->rowCount(), 2);

    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, UsageTableModel::NameColumn));
    QTRY_COMPARE(QApplication::focusWidget(), table);

    // The arrow keys still move between the rows.
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Up);
    QCOMPARE(table->currentIndex().row(), 0);

    const struct
    {
        Qt::KeyboardModifiers modifiers;
        QWidget *focusAfter;
    } steps[] = {
        { Qt::NoModifier, f.exportButton() },   { Qt::NoModifier, f.clearButton() },     { Qt::NoModifier, table },
        { Qt::ShiftModifier, f.clearButton() }, { Qt::ShiftModifier, f.exportButton() }, { Qt::ShiftModifier, table }
    };
    for (const auto &[modifiers, focusAfter] : steps) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        QCOMPARE(QApplication::focusWidget(), focusAfter);
    }
    QCOMPARE(table->currentIndex().row(), 0);

    // Clear, from the keyboard alone: Space on the button, Y to confirm, Enter for OK.
    QTest::keyClick(table, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.clearButton());
    const QList<SeenBox> boxes = answerBoxes({ pressKey(Qt::Key_Y), pressKey(Qt::Key_Return) },
                                             [&] { QTest::keyClick(f.clearButton(), Qt::Key_Space); });
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("清除完成"));
    QCOMPARE(table->model()->rowCount(), 0);
}

void MainWindowTest::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("outcome"); // the box's title, "closed" or nothing

    const QString exported = QStringLiteral("导出成功");
    const QString asked = QStringLiteral("确认清除");
    QTest::newRow("Return on Export") << "export_btn" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << exported;
    QTest::newRow("Enter on Export") << "export_btn" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                     << exported;
    QTest::newRow("Return on Clear") << "clear_btn" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << asked;
    // The focused button takes Return whatever the modifiers, as in Qt's own dialogs.
    QTest::newRow("Ctrl+Return on Export")
            << "export_btn" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << exported;
    QTest::newRow("Ctrl+S from the table")
            << "tableView" << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::ControlModifier) << exported;
    QTest::newRow("Ctrl+S from Clear") << "clear_btn" << int(Qt::Key_S) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                       << exported;
    QTest::newRow("Ctrl+Q closes") << "tableView" << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                   << "closed";
    QTest::newRow("Return in the table does nothing")
            << "tableView" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << QString();
}

void MainWindowTest::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WorkingDirectory cwd(dir.path());
    QVERIFY(cwd.entered());
    WindowFixture f;
    f.refreshTimer()->stop();
    f.inFront(QStringLiteral("Editor"));
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QWidget *target = f.child<QWidget>(focus.toLatin1().constData());
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    const QList<SeenBox> boxes = answerBoxes({ pressKey(Qt::Key_Escape) }, [&] {
        consoleLinesOf([&] { QTest::keyClick(target, Qt::Key(key), modifiers); });
    });

    if (outcome == QLatin1String("closed")) {
        QVERIFY(boxes.isEmpty());
        // Through closeEvent, as the close button goes (closeStopsTracking).
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("正在关闭..."));
    } else if (outcome.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        QVERIFY(f.window.isVisible());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, outcome);
    }
}

void MainWindowTest::headerClickSorts()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    // A: 30 s in one session, B: 20 s in three, C: 10 s in two.
    for (const auto &[name, seconds] :
         { std::pair { "A", 30 }, { "B", 5 }, { "C", 5 }, { "B", 5 }, { "C", 5 }, { "B", 10 } }) {
        f.inFront(QLatin1String(name));
        f.wait(seconds);
    }
    f.noneInFront();
    f.window.update_display();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    QTableView *table = f.table();
    QHeaderView *header = table->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(UsageTableModel::TotalTimeColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(f.tableColumn(UsageTableModel::NameColumn), (QStringList { "A", "B", "C" }));
    table->selectRow(2);

    const auto clickTitle = [&](int section) {
        const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    };
    // The first click on a count puts the largest first; the second turns it round.
    clickTitle(UsageTableModel::SessionCountColumn);
    QCOMPARE(header->sortIndicatorSection(), int(UsageTableModel::SessionCountColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(f.tableColumn(UsageTableModel::NameColumn), (QStringList { "B", "C", "A" }));
    QCOMPARE(table->selectionModel()->selectedRows(), (QModelIndexList { table->model()->index(1, 0) }));

    clickTitle(UsageTableModel::SessionCountColumn);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(f.tableColumn(UsageTableModel::NameColumn), (QStringList { "A", "C", "B" }));

    // The order holds through the next refresh, and the selection stays on C.
    f.inFront(QStringLiteral("A"));
    f.wait(100);
    f.window.update_display();
    QCOMPARE(f.tableColumn(UsageTableModel::NameColumn), (QStringList { "A", "C", "B" }));
    QCOMPARE(table->selectionModel()->selectedRows(), (QModelIndexList { table->model()->index(1, 0) }));
}

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
