// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The timeline of the run: where its spans and gaps are drawn, what its
// tool-tips and screen reader say, that a refresh draws what a full redraw
// would, and that the window refreshes it with the table.

#include "message_boxes.h"
#include "paint_counter.h"
#include "stdout_capture.h"
#include "time_zone_override.h"
#include "ui/app_colours.h"
#include "ui/timeline_view.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>

namespace {

// With the strip's least range, five minutes, a pixel of a strip 300 wide is a second.
constexpr int Width = 300;
constexpr int Height = 20;
const QByteArray Zone = QByteArrayLiteral("Asia/Shanghai");
// 09:00:00 in Shanghai.
const double RecordStart = double(QDateTime(QDate(2026, 12, 31), QTime(9, 0), QTimeZone(Zone)).toSecsSinceEpoch());

SessionSpan span(const QString &app, double from, double to)
{
    return { QStringLiteral("/usr/share/applications/%1.desktop").arg(app), app, RecordStart + from, RecordStart + to };
}

SessionLog logOf(const QList<SessionSpan> &sessions, double now, std::optional<SessionSpan> running = std::nullopt,
                 quint64 generation = 0, double recordStart = RecordStart)
{
    SessionLog log;
    log.generation = generation;
    log.recordStart = recordStart;
    log.now = RecordStart + now;
    log.sessions = sessions;
    log.running = std::move(running);
    return log;
}

// A, a gap, C narrower than a pixel, a gap, B, a gap, A running up to now,
// and the rest of the range still to come.
SessionLog morningLog()
{
    return logOf({ span(QStringLiteral("A"), 0, 100), span(QStringLiteral("C"), 120.2, 120.5),
                   span(QStringLiteral("B"), 150, 200) },
                 270, span(QStringLiteral("A"), 240, 270));
}

QColor pixelAt(QWidget &widget, int x)
{
    return widget.grab().toImage().pixelColor(x, Height / 2);
}

// Colours compared as the 8-bit pixels they are drawn with.
QColor asDrawn(const QColor &colour)
{
    return QColor(colour.rgb());
}

// A view of the strip's size, shown.
struct ViewFixture
{
    ViewFixture()
    {
        view.resize(Width, Height);
        view.show();
    }

    QColor colourOf(const QString &app)
    {
        return asDrawn(colours.colourOf(QStringLiteral("/usr/share/applications/%1.desktop").arg(app)));
    }
    // What an expected pixel names: an application, the run's "gap", or the "future".
    QColor expected(const QString &what)
    {
        if (what == QLatin1String("gap"))
            return asDrawn(view.palette().color(QPalette::Base));
        if (what == QLatin1String("future"))
            return asDrawn(view.palette().color(QPalette::Window));
        return colourOf(what);
    }

    AppColours colours;
    TimelineView view { colours };
};

} // namespace

class TimelineViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spansAndGaps_data();
    void spansAndGaps();
    void wholeRunFitsTheWidth_data();
    void wholeRunFitsTheWidth();
    void spanNarrowerThanAPixelShows();
    void toolTips_data();
    void toolTips();
    void accessibleText_data();
    void accessibleText();
    void refreshDrawsWhatAFullRedrawDraws();
    void clearReplacesEverything();
    void idleRefreshPaintsNothing();
    void windowRefreshesTimelineAndSummary();
};

void TimelineViewTest::spansAndGaps_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("what");

    const struct
    {
        const char *name;
        int x;
        const char *what;
    } points[] = {
        { "first session", 50, "A" },      { "its last pixel", 99, "A" },
        { "gap after it", 100, "gap" },    { "gap", 135, "gap" },
        { "second session", 175, "B" },    { "gap before the running session", 220, "gap" },
        { "running session", 255, "A" },   { "running session up to now", 269, "A" },
        { "not yet come", 285, "future" },
    };
    for (const bool mirrored : { false, true }) {
        for (const auto &point : points) {
            QTest::addRow("%s, %s", point.name, mirrored ? "right to left" : "left to right")
                    << (mirrored ? Width - 1 - point.x : point.x) << QString::fromLatin1(point.what);
        }
    }
}

void TimelineViewTest::spansAndGaps()
{
    QFETCH(int, x);
    QFETCH(QString, what);

    ViewFixture f;
    if (QByteArray(QTest::currentDataTag()).contains("right to left"))
        f.view.setLayoutDirection(Qt::RightToLeft);
    f.view.refresh(morningLog());
    QCOMPARE(pixelAt(f.view, x), f.expected(what));
}

void TimelineViewTest::wholeRunFitsTheWidth_data()
{
    QTest::addColumn<double>("length");

    QTest::newRow("half a minute") << 30.0;
    QTest::newRow("five minutes and a second") << 301.0;
    QTest::newRow("an hour") << 3600.0;
    QTest::newRow("an 8-hour day") << 8 * 3600.0;
    QTest::newRow("three days") << 3 * 86400.0;
}

void TimelineViewTest::wholeRunFitsTheWidth()
{
    QFETCH(double, length);

    // The first tenth is First's, the last fifth Last's, and A and B take
    // turns between, with no gap.
    QList<SessionSpan> sessions { span(QStringLiteral("First"), 0, length / 10) };
    constexpr int Turns = 14;
    for (int turn = 0; turn < Turns; ++turn) {
        const double from = length / 10 + turn * length * 0.7 / Turns;
        sessions << span(turn % 2 ? QStringLiteral("B") : QStringLiteral("A"), from, from + length * 0.7 / Turns);
    }
    sessions << span(QStringLiteral("Last"), length * 0.8, length);
    ViewFixture f;
    f.view.refresh(logOf(sessions, length));

    const QImage image = f.view.grab().toImage();
    int end = 0;
    while (end < Width && image.pixelColor(end, Height / 2) != f.expected(QStringLiteral("future")))
        ++end;
    QCOMPARE(image.pixelColor(0, Height / 2), f.colourOf(QStringLiteral("First")));
    QCOMPARE(image.pixelColor(end - 2, Height / 2), f.colourOf(QStringLiteral("Last")));
    // A run longer than the least range fills most of the width.
    if (length > 300)
        QVERIFY2(end >= Width * 8 / 10, qPrintable(QString::number(end)));
    else
        QCOMPARE(end, qRound(length / 300 * Width));
    // Every turn shows, in order: none was squeezed out.
    int turns = 0;
    QColor last;
    for (int x = 0; x < end; ++x) {
        const QColor colour = image.pixelColor(x, Height / 2);
        const bool turnColour = colour == f.colourOf(QStringLiteral("A")) || colour == f.colourOf(QStringLiteral("B"));
        if (turnColour && colour != last) {
            ++turns;
            last = colour;
        }
    }
    QCOMPARE(turns, Turns);
}

void TimelineViewTest::spanNarrowerThanAPixelShows()
{
    // Eight hours on 300 pixels: a pixel is about two minutes.
    ViewFixture f;
    f.view.refresh(logOf({ span(QStringLiteral("A"), 0, 4 * 3600), span(QStringLiteral("B"), 5 * 3600, 5 * 3600 + 1) },
                         8 * 3600));
    const QImage image = f.view.grab().toImage();
    const QColor base = f.expected(QStringLiteral("gap"));
    const QColor b = f.colourOf(QStringLiteral("B"));
    QList<int> marked;
    for (int x = Width / 2 + 2; x < Width; ++x) {
        const QColor colour = image.pixelColor(x, Height / 2);
        if (colour != base && colour != f.expected(QStringLiteral("future")))
            marked << x;
    }
    QCOMPARE(marked.size(), 1);
    // Lighter than B on a light strip, but of its hue.
    const QColor shown = image.pixelColor(marked.front(), Height / 2);
    QVERIFY2(qAbs(shown.hueF() - b.hueF()) < 0.02, qPrintable(shown.name() + QLatin1Char(' ') + b.name()));
}

void TimelineViewTest::toolTips_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QString>("expected");

    QTest::newRow("finished session") << 30 << false << QStringLiteral("A\n09:00:00 – 09:01:40");
    QTest::newRow("its last pixel") << 99 << false << QStringLiteral("A\n09:00:00 – 09:01:40");
    QTest::newRow("a session narrower than a pixel") << 120 << false << QStringLiteral("C\n09:02:00 – 09:02:00");
    QTest::newRow("gap") << 130 << false << QString();
    QTest::newRow("another session") << 180 << false << QStringLiteral("B\n09:02:30 – 09:03:20");
    QTest::newRow("running session") << 260 << false << QStringLiteral("A\n09:04:00 – 09:04:30（进行中）");
    QTest::newRow("not yet come") << 290 << false << QString();
    QTest::newRow("right to left, at the right end")
            << Width - 1 - 30 << true << QStringLiteral("A\n09:00:00 – 09:01:40");
    QTest::newRow("right to left, another session")
            << Width - 1 - 180 << true << QStringLiteral("B\n09:02:30 – 09:03:20");
    QTest::newRow("right to left, where left to right a session is") << 175 << true << QString();
}

void TimelineViewTest::toolTips()
{
    QFETCH(int, x);
    QFETCH(bool, mirrored);
    QFETCH(QString, expected);

    const TimeZoneOverride zone(Zone);
    ViewFixture f;
    if (mirrored)
        f.view.setLayoutDirection(Qt::RightToLeft);
    f.view.refresh(morningLog());
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    const QPoint at(x, Height / 2);
    QHelpEvent help(QEvent::ToolTip, at, f.view.mapToGlobal(at));
    QApplication::sendEvent(&f.view, &help);
    if (expected.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), expected);
    }
}

void TimelineViewTest::accessibleText_data()
{
    QTest::addColumn<SessionLog>("log");
    QTest::addColumn<QString>("description");

    QTest::newRow("nothing yet") << logOf({}, 10) << QStringLiteral("还没有会话 · 自 09:00 起");
    QTest::newRow("the longest finished") << morningLog() << QStringLiteral("4 个会话 · 自 09:00 起 · 最长: A 1分钟");
    QTest::newRow("the running one the longest")
            << logOf({ span(QStringLiteral("B"), 0, 50) }, 4000, span(QStringLiteral("C"), 60, 3900))
            << QStringLiteral("2 个会话 · 自 09:00 起 · 最长: C 1小时 4分钟");
}

void TimelineViewTest::accessibleText()
{
    QFETCH(SessionLog, log);
    QFETCH(QString, description);

    const TimeZoneOverride zone(Zone);
    ViewFixture f;
    f.view.refresh(log);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&f.view);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("时间线"));
    QCOMPARE(accessible->text(QAccessible::Description), description);
}

void TimelineViewTest::refreshDrawsWhatAFullRedrawDraws()
{
    // Sessions from a fifth of a second to seven minutes, some with gaps
    // between, among seven applications, over about six hours: the strip's
    // scale changes many times on the way.
    QList<SessionSpan> sessions;
    double at = 0;
    for (int i = 0; i < 3000; ++i) {
        const double length = 0.2 + (i * 7919 % 4200) / 10.0;
        sessions << span(QStringLiteral("App%1").arg(i * 5 % 7), at, at + length);
        at += length + (i % 3 == 0 ? (i * 31 % 60) : 0);
    }
    const SessionSpan running = span(QStringLiteral("App2"), at + 1, at + 30);

    // Both hand out the applications' colours in the same order.
    ViewFixture stepwise;
    ViewFixture whole;
    for (int app = 0; app < 7; ++app) {
        stepwise.colourOf(QStringLiteral("App%1").arg(app));
        whole.colourOf(QStringLiteral("App%1").arg(app));
    }
    qsizetype next = 0;
    for (int chunk = 1; next < sessions.size(); chunk = chunk * 3 % 97 + 1) {
        // Each refresh with a running session after the last finished one.
        const QList<SessionSpan> part = sessions.mid(next, chunk);
        const double lastEnd = part.back().end - RecordStart;
        SessionLog log = logOf(part, lastEnd + 0.5, span(QStringLiteral("App3"), lastEnd, lastEnd + 0.5));
        log.from = next;
        stepwise.view.refresh(log);
        next += part.size();
    }
    SessionLog last = logOf({}, at + 30, running);
    last.from = next;
    stepwise.view.refresh(last);

    whole.view.refresh(logOf(sessions, at + 30, running));
    QCOMPARE(stepwise.view.sessionCount(), sessions.size());
    QCOMPARE(stepwise.view.grab().toImage(), whole.view.grab().toImage());
}

void TimelineViewTest::clearReplacesEverything()
{
    ViewFixture f;
    f.view.refresh(morningLog());
    // Recording began anew at 400 s; C is the one session since.
    f.view.refresh(logOf({ span(QStringLiteral("C"), 410, 450) }, 500, std::nullopt, 1, RecordStart + 400));
    QCOMPARE(f.view.generation(), quint64(1));
    QCOMPARE(f.view.sessionCount(), qsizetype(1));
    QCOMPARE(pixelAt(f.view, 5), f.expected(QStringLiteral("gap")));
    QCOMPARE(pixelAt(f.view, 30), f.colourOf(QStringLiteral("C")));
    QCOMPARE(pixelAt(f.view, 60), f.expected(QStringLiteral("gap")));
    // Where A and B were before, the record has not come yet.
    QCOMPARE(pixelAt(f.view, 175), f.expected(QStringLiteral("future")));
    QCOMPARE(pixelAt(f.view, 255), f.expected(QStringLiteral("future")));
}

void TimelineViewTest::idleRefreshPaintsNothing()
{
    // Eight hours on 300 pixels: two seconds more move nothing that shows.
    ViewFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    const QList<SessionSpan> sessions { span(QStringLiteral("A"), 0, 4 * 3600) };
    f.view.refresh(logOf(sessions, 8 * 3600, span(QStringLiteral("B"), 7 * 3600, 8 * 3600)));
    QCoreApplication::processEvents();
    PaintCounter counter;
    f.view.installEventFilter(&counter);

    SessionLog idle = logOf({}, 8 * 3600 + 2, span(QStringLiteral("B"), 7 * 3600, 8 * 3600 + 2));
    idle.from = 1;
    f.view.refresh(idle);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);

    SessionLog changed = logOf({ span(QStringLiteral("B"), 7 * 3600, 8 * 3600 + 4) }, 8 * 3600 + 4);
    changed.from = 1;
    f.view.refresh(changed);
    QTRY_COMPARE(counter.paints, 1);
}

void TimelineViewTest::windowRefreshesTimelineAndSummary()
{
    const TimeZoneOverride zone(Zone);
    StdoutCapture console;
    WindowFixture f;
    auto *timeline = f.child<TimelineView>("timeline_view");
    auto *summary = f.child<QLabel>("summary_label");
    QVERIFY(timeline);
    QVERIFY(summary);
    // ManualClocks start at 2023-11-15 06:13:20 in Shanghai.
    QCOMPARE(summary->text(), QStringLiteral("共记录 0秒 · 0 个应用 · 自 06:13 起"));

    f.inFront(QStringLiteral("Editor"), QStringLiteral("editor.desktop"));
    f.wait(5);
    f.inFront(QStringLiteral("Terminal"), QStringLiteral("terminal.desktop"));
    f.wait(70);
    f.inFront(QStringLiteral("Editor"), QStringLiteral("editor.desktop"));
    f.wait(10);
    Q_EMIT f.tracker.stats_updated(f.tracker.get_current_usage_stats());
    QCOMPARE(summary->text(), QStringLiteral("共记录 1分钟 · 2 个应用 · 自 06:13 起"));
    QCOMPARE(timeline->sessionCount(), qsizetype(2));

    // Minimized, the window catches up when it comes back.
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.window.showMinimized();
    QTRY_VERIFY(f.window.isMinimized());
    f.inFront(QStringLiteral("Terminal"), QStringLiteral("terminal.desktop"));
    f.wait(60);
    Q_EMIT f.tracker.stats_updated(f.tracker.get_current_usage_stats());
    f.window.showNormal();
    QTRY_VERIFY(!f.window.isMinimized());
    QCOMPARE(summary->text(), QStringLiteral("共记录 2分钟 · 2 个应用 · 自 06:13 起"));
    QCOMPARE(timeline->sessionCount(), qsizetype(3));

    answerBoxes({ clickButton(QMessageBox::Yes), clickButton(QMessageBox::Ok) }, [&] { f.clearButton()->click(); });
    QCOMPARE(timeline->generation(), quint64(1));
    QCOMPARE(timeline->sessionCount(), qsizetype(0));
    QCOMPARE(summary->text(), QStringLiteral("共记录 0秒 · 0 个应用 · 自 06:15 起"));
}

QTEST_MAIN(TimelineViewTest)
#include "tst_timeline_view.moc"
