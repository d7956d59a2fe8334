// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The whole window, frame included, on the screen it is shown on: off screen
// on the screen the platform is configured with, and as the built program
// under openbox, whose frame is known only once the window is up. Where the
// screen is small the table gives up rows; the buttons and the status line
// stay whole. On Xorg's dummy driver, whose screens xrandr changes under the
// running program, the window follows its screen as it shrinks or goes away.

#include "private_bus.h"
#include "program_run.h"
#include "scripted_tracker.h"
#include "ui/main_window.h"
#include "ui/squeezed_label.h"
#include "window_fixture.h"
#include "x_session.h"

#include <QApplication>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the window's fit along two routes. One builds MainWindow in this process over a scripted
// tracker and compares Qt's own geometry with the screen's free area, first as shown, then at
// minimum size, then maximized. The other starts an X session and a private bus for each data row,
// launches the built program there and measures its framed window through xwininfo and xprop,
// polling until the expected rectangle turns up. checkFits serves the first route, frameOnScreen
// and describe the second.
const QString TamsivoProgram = QStringLiteral(TAMSIVO_PROGRAM_PATH);
constexpr int ToolTimeoutMs = 5000;
// How long the window manager and the program may take to settle the window.
constexpr int SettleTimeoutMs = 5000;

// The window fits its screen's free area, and the widgets that must stay
// whole are as tall as they ask to be and inside the window.
void checkFits(MainWindow &window, const QList<QWidget *> &whole)
{
    const QRect available = window.screen()->availableGeometry();
    // A failed QVERIFY2 leaves only this function: the test is marked failed, but the caller
    // carries on with its next step.
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    for (const QWidget *widget : whole) {
        QVERIFY2(window.rect().contains(inWindow(widget)), qPrintable(widget->objectName()));
        // Only the height is held to the hint; a widget may be narrower than it asks and still
        // pass.
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(widget->objectName()));
    }
}

// What xwininfo and xprop tell of a top-level window and its frame.
std::optional<QRect> frameOnScreen(const QString &display, quint64 window)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    auto run = [&](const QString &program, const QStringList &arguments) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        if (!tool.waitForFinished(ToolTimeoutMs) || tool.exitCode() != 0)
            return QString();
        return QString::fromUtf8(tool.readAllStandardOutput());
    };
    const QString id = QString::number(window);
    const QString info = run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id });
    const QString extents =
            run(QStringLiteral("xprop"), { QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS") });
    auto field = [&](const QString &name) {
        const QRegularExpressionMatch match = QRegularExpression(name + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    const QRegularExpressionMatch frame =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    const std::optional<int> x = field(QStringLiteral("Absolute upper-left X"));
    const std::optional<int> y = field(QStringLiteral("Absolute upper-left Y"));
    const std::optional<int> width = field(QStringLiteral("Width"));
    const std::optional<int> height = field(QStringLiteral("Height"));
    if (!frame.hasMatch() || !x || !y || !width || !height)
        return std::nullopt;
    const int left = frame.captured(1).toInt();
    const int right = frame.captured(2).toInt();
    const int top = frame.captured(3).toInt();
    const int bottom = frame.captured(4).toInt();
    return QRect(*x - left, *y - top, *width + left + right, *height + top + bottom);
}

QString describe(const std::optional<QRect> &frame)
{
    if (!frame)
        return QStringLiteral("no frame known");
    return QStringLiteral("frame %1,%2 %3x%4").arg(frame->x()).arg(frame->y()).arg(frame->width()).arg(frame->height());
}

bool runWmctrl(const XSession &x, const QStringList &arguments)
{
    QProcess wmctrl;
    wmctrl.setProcessEnvironment(x.environment());
    wmctrl.start(QStringLiteral("wmctrl"), arguments);
    return wmctrl.waitForFinished(ToolTimeoutMs) && wmctrl.exitStatus() == QProcess::NormalExit
            && wmctrl.exitCode() == 0;
}

bool maximize(const XSession &x, quint64 window)
{
    return runWmctrl(x,
                     { QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window), QStringLiteral("-b"),
                       QStringLiteral("add,maximized_vert,maximized_horz") });
}

// Waits until the window's frame lies inside area, or is area when filling it.
enum class Frame { Inside, Filling };
bool waitForFrame(const XSession &x, quint64 window, const QRect &area, Frame wanted, std::optional<QRect> &frame)
{
    return QTest::qWaitFor(
            [&] {
                frame = frameOnScreen(x.display(), window);
                return frame && (wanted == Frame::Filling ? *frame == area : area.contains(*frame));
            },
            SettleTimeoutMs);
}

// The first output of the dummy driver, and the second one a test adds.
const QString FirstOutput = QStringLiteral("DUMMY0");
const QString SecondOutput = QStringLiteral("DUMMY1");
constexpr QSize LargeScreen(1920, 1080);
constexpr QSize SmallScreen(1024, 600);
// The second screen, beside the first; the driver has no such mode until given one.
constexpr QSize SecondScreen(1280, 800);
const QStringList SecondMode = { QStringLiteral("1280x800_60"), QStringLiteral("83.50"),  QStringLiteral("1280"),
                                 QStringLiteral("1352"),        QStringLiteral("1480"),   QStringLiteral("1680"),
                                 QStringLiteral("800"),         QStringLiteral("803"),    QStringLiteral("809"),
                                 QStringLiteral("831"),         QStringLiteral("-hsync"), QStringLiteral("+vsync") };

QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

enum class ScreenChange { Shrinks, ShrinksMaximized, GoesAway };

} // namespace

class WindowFitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitsTheScreen();
    void realFrameFits_data();
    void realFrameFits();
    void followsScreenChanges_data();
    void followsScreenChanges();
};

void WindowFitTest::fitsTheScreen()
{
    ManualClocks clocks;
    ScriptedTracker scripted(clocks);
    MainWindow window(scripted.tracker);
    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    QVERIFY(table);
    const QList<QWidget *> whole { window.findChild<QPushButton *>(QStringLiteral("export_btn")),
                                   window.findChild<QPushButton *>(QStringLiteral("clear_btn")),
                                   window.findChild<SqueezedLabel *>(QStringLiteral("status_label")),
                                   window.findChild<SqueezedLabel *>(QStringLiteral("current_app_label")) };
    QVERIFY(!whole.contains(nullptr));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    qInfo("available %dx%d at a scale of %.1f", available.width(), available.height(), window.devicePixelRatioF());
    window.move(available.topLeft());
    QTRY_VERIFY(available.contains(window.frameGeometry()));
    checkFits(window, whole);

    // At its smallest, what the screen lacks comes out of the table alone,
    // which still shows its header.
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    checkFits(window, whole);
    QVERIFY(table->isVisible());
    QVERIFY(table->height() > table->horizontalHeader()->height());

    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    QTRY_VERIFY(available.contains(window.frameGeometry()));
    checkFits(window, whole);
}

void WindowFitTest::realFrameFits_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");

    // The scale divides the room the layout has: 1366 x 768 at 2 leaves 683 x 384 units, less than
    // the 1024 x 600 row has.
    QTest::newRow("1366 x 768 at a scale of 2") << QSize(1366, 768) << QStringLiteral("2");
    QTest::newRow("1920 x 1080 at a scale of 2") << QSize(1920, 1080) << QStringLiteral("2");
    QTest::newRow("1024 x 600") << QSize(1024, 600) << QStringLiteral("1");
}

void WindowFitTest::realFrameFits()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);

    XSession x(screen);
    QVERIFY2(x.isRunning(), qPrintable(x.errorString()));
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    XSession::Client *tamsivo = ProgramRun::start(x, TamsivoProgram, workDirectory.path(), environment);
    QVERIFY2(tamsivo, qPrintable(x.errorString()));
    const QRect whole(QPoint(0, 0), screen);

    std::optional<QRect> frame;
    const bool fits = QTest::qWaitFor(
            [&] {
                frame = frameOnScreen(x.display(), tamsivo->window());
                return frame && whole.contains(*frame);
            },
            SettleTimeoutMs);
    QVERIFY2(fits, qPrintable(describe(frame)));

    QProcessEnvironment display = x.environment();
    QProcess maximize;
    maximize.setProcessEnvironment(display);
    maximize.start(QStringLiteral("wmctrl"),
                   { QStringLiteral("-i"), QStringLiteral("-r"), QString::number(tamsivo->window()),
                     QStringLiteral("-b"), QStringLiteral("add,maximized_vert,maximized_horz") });
    QVERIFY(maximize.waitForFinished(ToolTimeoutMs) && maximize.exitCode() == 0);
    // Maximized, the frame fills the screen and reaches no further.
    const bool filled = QTest::qWaitFor(
            [&] {
                frame = frameOnScreen(x.display(), tamsivo->window());
                return frame && *frame == whole;
            },
            SettleTimeoutMs);
    QVERIFY2(filled, qPrintable(describe(frame)));
}

Q_DECLARE_METATYPE(ScreenChange)

void WindowFitTest::followsScreenChanges_data()
{
    QTest::addColumn<ScreenChange>("change");
    QTest::addColumn<QString>("scale");

    QTest::newRow("1920 x 1080 to 1024 x 600") << ScreenChange::Shrinks << QStringLiteral("1");
    QTest::newRow("1920 x 1080 to 1024 x 600, maximized") << ScreenChange::ShrinksMaximized << QStringLiteral("1");
    QTest::newRow("1920 x 1080 to 1024 x 600 at a scale of 1.5") << ScreenChange::Shrinks << QStringLiteral("1.5");
    QTest::newRow("1920 x 1080 to 1024 x 600, maximized at a scale of 1.5")
            << ScreenChange::ShrinksMaximized << QStringLiteral("1.5");
    QTest::newRow("its screen goes away") << ScreenChange::GoesAway << QStringLiteral("1");
    QTest::newRow("its screen goes away at a scale of 1.5") << ScreenChange::GoesAway << QStringLiteral("1.5");
}

void WindowFitTest::followsScreenChanges()
{
    QFETCH(ScreenChange, change);
    QFETCH(QString, scale);

    XSession x(LargeScreen, XSession::Server::DummyXorg);
    QVERIFY2(x.isRunning(), qPrintable(x.errorString()));
    const QRect first(QPoint(0, 0), LargeScreen);
    const QRect second(first.topRight() + QPoint(1, 0), SecondScreen);
    if (change == ScreenChange::GoesAway) {
        QVERIFY2(x.changeScreens(QStringList { QStringLiteral("--newmode") } + SecondMode),
                 qPrintable(x.errorString()));
        QVERIFY2(x.changeScreens({ QStringLiteral("--addmode"), SecondOutput, SecondMode.first() }),
                 qPrintable(x.errorString()));
        QVERIFY2(x.changeScreens({ QStringLiteral("--output"), SecondOutput, QStringLiteral("--mode"),
                                   SecondMode.first(), QStringLiteral("--right-of"), FirstOutput }),
                 qPrintable(x.errorString()));
    }

    PrivateBus bus;
    QVERIFY(bus.isRunning());
    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    XSession::Client *tamsivo = ProgramRun::start(x, TamsivoProgram, workDirectory.path(), environment);
    QVERIFY2(tamsivo, qPrintable(x.errorString()));
    const quint64 window = tamsivo->window();
    std::optional<QRect> frame;
    QVERIFY2(waitForFrame(x, window, first, Frame::Inside, frame), qPrintable(describe(frame)));

    if (change == ScreenChange::GoesAway) {
        // Whole on the second screen, the frame placed (gravity 1), then that
        // screen is switched off.
        QVERIFY(runWmctrl(x,
                          { QStringLiteral("-i"), QStringLiteral("-r"), QString::number(window), QStringLiteral("-e"),
                            QStringLiteral("1,%1,%2,-1,-1").arg(second.x() + 20).arg(second.y()) }));
        QVERIFY2(waitForFrame(x, window, second, Frame::Inside, frame), qPrintable(describe(frame)));
        QVERIFY2(x.changeScreens({ QStringLiteral("--output"), SecondOutput, QStringLiteral("--off"),
                                   QStringLiteral("--fb"), sizeText(LargeScreen) }),
                 qPrintable(x.errorString()));
        QVERIFY2(waitForFrame(x, window, first, Frame::Inside, frame), qPrintable(describe(frame)));
        return;
    }

    const bool maximized = change == ScreenChange::ShrinksMaximized;
    if (maximized) {
        QVERIFY(maximize(x, window));
        QVERIFY2(waitForFrame(x, window, first, Frame::Filling, frame), qPrintable(describe(frame)));
    }
    QVERIFY2(x.changeScreens({ QStringLiteral("--output"), FirstOutput, QStringLiteral("--mode"), sizeText(SmallScreen),
                               QStringLiteral("--fb"), sizeText(SmallScreen) }),
             qPrintable(x.errorString()));
    // Maximized, the frame fills the smaller screen and reaches no further.
    const QRect small(QPoint(0, 0), SmallScreen);
    QVERIFY2(waitForFrame(x, window, small, maximized ? Frame::Filling : Frame::Inside, frame),
             qPrintable(describe(frame)));
}

QTEST_MAIN(WindowFitTest)
#include "tst_window_fit.moc"
