// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the window does on a window change: a focus change arrives as two
// reports (the old window to none, then none to the new one), and the moment
// in between is never drawn; a change draws the box and the status line, and
// the seconds that tick draw the duration alone and lay nothing out.

#include "stdout_capture.h"
#include "ui/main_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString NoAppText = AppSymbol + QStringLiteral("没有活动应用");
// Longer than the window waits before it shows that nothing is in front.
constexpr int BeyondNoAppDelayMs = 300;
constexpr int BoxPollMs = 10;

// The texts each label showed whenever it painted, and what else painted
// or was laid out meanwhile.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget &window)
    {
        for (QWidget *widget : window.findChildren<QWidget *>())
            widget->installEventFilter(this);
    }

    QStringList painted; // "object name: text" per paint of a label
    QStringList otherPaints; // object or class names of other widgets painted
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        if (event->type() != QEvent::Paint)
            return false;
        if (const auto *label = qobject_cast<QLabel *>(watched))
            painted << label->objectName() + QStringLiteral(": ") + label->text();
        else
            otherPaints << (watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                            : watched->objectName());
        return false;
    }
};

// The scripted tracker's window, shown, refreshed only when the test says so.
struct ShownWindow : WindowFixture
{
    ShownWindow()
    {
        refreshTimer()->stop();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was not shown");
    }

    // Lets the window do what a pass of the event loop has it do: lay out and paint.
    static void drawn()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

class WindowChangeDisplayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inBetweenIsNeverDrawn();
    void noApplicationShownAfterAMoment();
    void ownMessagesStay_data();
    void ownMessagesStay();
    void changeDrawsOnlyTheLabels();
    void secondsRepaintTheDurationAlone();
};

void WindowChangeDisplayTest::inBetweenIsNeverDrawn()
{
    ShownWindow w;
    w.show(app(QStringLiteral("Editor")));
    w.clocks.advance(5);
    ShownWindow::drawn();

    PaintLog log(w.window);
    QStringList lines;
    {
        StdoutCapture console;
        w.show(std::nullopt);
        // The event loop runs between the two reports, as it does between the daemon's two signals.
        ShownWindow::drawn();
        w.show(app(QStringLiteral("Terminal")));
        ShownWindow::drawn();
        lines = console.take();
    }

    // The console tells both halves, each followed by the window's line, as ever.
    QCOMPARE(lines,
             (QStringList { QStringLiteral("结束应用会话: Editor, 时长: 5.0秒"), QStringLiteral("没有活动应用"),
                            QStringLiteral("update_current_app_display"), QStringLiteral("开始应用会话: Terminal"),
                            QStringLiteral("update_current_app_display") }));
    for (const QString &paint : std::as_const(log.painted)) {
        QVERIFY2(!paint.contains(QStringLiteral("没有活动应用")) && !paint.contains(QStringLiteral("等待应用活动")),
                 qPrintable(log.painted.join(u'\n')));
    }
    QVERIFY2(log.painted.contains(QStringLiteral("current_app_label: Terminal")), qPrintable(log.painted.join(u'\n')));
    QCOMPARE(w.statusLabel()->fullText(), QStringLiteral("正在跟踪: Terminal"));

    // Nothing that comes later draws it either.
    QTest::qWait(BeyondNoAppDelayMs);
    QCOMPARE(w.appText(), AppSymbol + QStringLiteral("Terminal"));
}

void WindowChangeDisplayTest::noApplicationShownAfterAMoment()
{
    ShownWindow w;
    w.show(app(QStringLiteral("Editor")));
    ShownWindow::drawn();

    w.show(std::nullopt);
    // The second's refresh while it waits does not show it early.
    QCOMPARE(consoleLinesOf([&] { w.window.update_current_app_display(); }),
             QStringList { QStringLiteral("update_current_app_display") });
    QCOMPARE(w.appText(), AppSymbol + QStringLiteral("Editor"));

    PaintLog log(w.window);
    QStringList lines;
    {
        StdoutCapture console;
        QTRY_COMPARE(w.appText(), NoAppText);
        ShownWindow::drawn();
        lines = console.take();
    }
    QCOMPARE(w.sessionText(), QString());
    QCOMPARE(w.statusLabel()->fullText(), QStringLiteral("等待应用活动..."));
    QVERIFY2(log.painted.contains(QStringLiteral("current_app_label: 没有活动应用")),
             qPrintable(log.painted.join(u'\n')));
    // Showing it late adds no line to the console.
    QCOMPARE(lines, QStringList());

    // What comes next is shown at once.
    w.show(app(QStringLiteral("Terminal")));
    QCOMPARE(w.appText(), AppSymbol + QStringLiteral("Terminal"));
}

void WindowChangeDisplayTest::ownMessagesStay_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("statusStart");

    QTest::newRow("export") << "export"
                            << "数据已导出到: ";
    QTest::newRow("close") << "close"
                           << "正在关闭...";
}

// A message of the window's own, written while no application waits to be
// shown, is not overwritten by it a moment later.
void WindowChangeDisplayTest::ownMessagesStay()
{
    QFETCH(QString, action);
    QFETCH(QString, statusStart);

    ShownWindow w;
    w.show(app(QStringLiteral("Editor")));
    w.show(std::nullopt);
    if (action == QLatin1String("export")) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The box that tells of the export is closed as soon as it is open.
        QTimer closeBox;
        closeBox.setInterval(BoxPollMs);
        QObject::connect(&closeBox, &QTimer::timeout, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        closeBox.start();
        QMetaObject::invokeMethod(&w.window, "export_data");
        QDir::setCurrent(before);
    } else {
        QVERIFY(w.window.close());
    }
    QCOMPARE(w.appText(), NoAppText);
    QVERIFY2(w.statusLabel()->fullText().startsWith(statusStart), qPrintable(w.statusLabel()->fullText()));
    QTest::qWait(BeyondNoAppDelayMs);
    QVERIFY2(w.statusLabel()->fullText().startsWith(statusStart), qPrintable(w.statusLabel()->fullText()));
}

// A change paints what is in the box and the status line: the table, the
// buttons and the fixed words with their emoji stay as they were, whatever
// script the names are in.
void WindowChangeDisplayTest::changeDrawsOnlyTheLabels()
{
    const QStringList names = { QStringLiteral("Text Editor"), QStringLiteral("文件"), QStringLiteral("Terminal"),
                                QStringLiteral("متصفح الويب") };
    ShownWindow w;
    for (const QString &name : names) {
        w.show(app(name));
        ShownWindow::drawn();
    }

    PaintLog log(w.window);
    for (const QString &name : names) {
        w.clocks.advance(1);
        w.show(std::nullopt);
        ShownWindow::drawn();
        w.show(app(name));
        ShownWindow::drawn();
    }
    for (const QString &other : std::as_const(log.otherPaints))
        QVERIFY2(!QStringList({ QStringLiteral("tableView"), QStringLiteral("qt_scrollarea_viewport"),
                                QStringLiteral("QHeaderView"), QStringLiteral("export_btn"),
                                QStringLiteral("clear_btn") })
                          .contains(other),
                 qPrintable(log.otherPaints.join(u' ')));
    QVERIFY2(log.painted.contains(QStringLiteral("status_label: 正在跟踪: ") + names.last()),
             qPrintable(log.painted.join(u'\n')));
    QVERIFY2(log.painted.contains(QStringLiteral("current_app_label: ") + names.last()),
             qPrintable(log.painted.join(u'\n')));
    for (const QString &paint : std::as_const(log.painted))
        QVERIFY2(!paint.contains(AppSymbol) && !paint.contains(StopwatchSymbol) && !paint.contains(ClockSymbol),
                 qPrintable(log.painted.join(u'\n')));
}

// As the seconds tick, the duration's label paints its new text and nothing
// else does: the start, the fixed words and the name are not drawn again, and
// nothing is laid out, the duration keeping its size while its digits do.
void WindowChangeDisplayTest::secondsRepaintTheDurationAlone()
{
    ShownWindow w;
    w.show(app(QStringLiteral("Editor")));
    w.clocks.advance(1);
    consoleLinesOf([&] { w.window.update_current_app_display(); });
    // Whatever the first show left to draw is drawn.
    QTest::qWait(BeyondNoAppDelayMs);
    auto *duration = w.child<QLabel>("session_duration_label");
    const QRect durationPlace = inWindow(duration);

    PaintLog log(w.window);
    QStringList lines;
    for (int second = 2; second <= 9; ++second) {
        w.clocks.advance(1);
        lines << consoleLinesOf([&] { w.window.update_current_app_display(); });
        ShownWindow::drawn();
        QCOMPARE(duration->text(), QStringLiteral("%1秒").arg(second));
    }
    QCOMPARE(lines, QStringList(8, QStringLiteral("update_current_app_display")));
    QCOMPARE(log.layoutRequests, 0);
    QCOMPARE(inWindow(duration), durationPlace);
    QStringList expected;
    for (int second = 2; second <= 9; ++second)
        expected << QStringLiteral("session_duration_label: %1秒").arg(second);
    QVERIFY2(log.painted == expected, qPrintable(log.painted.join(u'\n')));
    // What paints besides is only what lies behind the label, the box and the window.
    for (const QString &other : std::as_const(log.otherPaints))
        QVERIFY2(other == QLatin1String("session_line") || other == QLatin1String("QGroupBox")
                         || other == QLatin1String("QWidget") || other == QLatin1String("MainWindow"),
                 qPrintable(log.otherPaints.join(u' ')));

    // A text that needs more room gets it, and the line says all of it.
    w.clocks.advance(60);
    consoleLinesOf([&] { w.window.update_current_app_display(); });
    ShownWindow::drawn();
    QVERIFY(duration->width() >= duration->sizeHint().width());
    QVERIFY2(w.sessionText().contains(QStringLiteral("当前会话: 1分钟 9秒 | ")), qPrintable(w.sessionText()));
}

QTEST_MAIN(WindowChangeDisplayTest)
#include "tst_window_change_display.moc"
