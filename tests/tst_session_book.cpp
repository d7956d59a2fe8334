// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sessions and the time they account, on two clocks the test moves.

#include "manual_clocks.h"
#include "session_book.h"
#include "test_apps.h"

#include <QTest>

namespace {

using Pause = SessionBook::Pause;

// One thing that happens to the book in a pause table row.
enum class Event { Show, None, Sleep, Wake, Lock, Unlock, Clear, Wait };
using Events = QList<Event>;

// Show in both table-driven tests puts this same application in front, so sessions before and
// after a pause share one ledger key.
const AppInfo Editor = app(QStringLiteral("Editor"), QStringLiteral("/usr/share/applications/editor.desktop"));
constexpr double WaitSeconds = 10;

// Every session of the ledger, in ledger order.
QList<SessionRecord> allSessions(const SessionBook &book)
{
    // The result is grouped by application, not by time: entries come in the order they were first
    // recorded, and an application's later sessions sit beside its first even when another ran in
    // between.
    QList<SessionRecord> sessions;
    for (const UsageLedger::Entry &entry : book.ledger().entries())
        sessions += entry.record.sessions;
    return sessions;
}

// Gives an integer to compare. QCOMPARE on doubles tolerates a relative error of about one in
// 10^12, which near a billion seconds is a whole millisecond, too coarse for a check to the
// microsecond.
qint64 wholeMicroseconds(double seconds)
{
    return ManualClocks::microseconds(seconds).count();
}

// One step of an unexported-time table row; seconds for Wait and StepWall.
struct BookStep
{
    enum Kind { Show, ShowOther, None, Wait, StepWall, Export, Clear, Sleep, Wake } kind;
    // The default lets a row write a step that takes no time as just its kind, such as { S::Show
    // }.
    double seconds = 0;
};
using BookSteps = QList<BookStep>;

// Its desktop file differs from Editor's, so ShowOther ends an Editor session and starts one under
// a second key.
const AppInfo Terminal = app(QStringLiteral("Terminal"), QStringLiteral("/usr/share/applications/terminal.desktop"));

// Runs one row step against the book. The clocks must be the ones the book was built on, or Wait
// and StepWall would have no effect on what it measures.
void apply(SessionBook &book, ManualClocks &clocks, const BookStep &step)
{
    switch (step.kind) {
    case BookStep::Show:
        book.switchTo(Editor);
        break;
    case BookStep::ShowOther:
        book.switchTo(Terminal);
        break;
    case BookStep::None:
        book.switchTo(std::nullopt);
        break;
    case BookStep::Wait:
        clocks.advance(step.seconds);
        break;
    case BookStep::StepWall:
        // Moves the wall clock alone, whereas advance() in Wait moves both clocks.
        clocks.stepWall(step.seconds);
        break;
    case BookStep::Export:
        book.markExported();
        break;
    case BookStep::Clear:
        book.clear();
        break;
    case BookStep::Sleep:
        book.pause(Pause::Sleep);
        break;
    case BookStep::Wake:
        // The pause ended the running session, so Editor is announced again after the resume, in
        // that order: a switch made while still paused would start nothing. Event::Wake in
        // pauses() only resumes, and its rows add the Show themselves.
        book.resume(Pause::Sleep);
        book.switchTo(Editor);
        break;
    }
}

// A log's sessions as "name start-end", in seconds since the clocks' start.
QStringList spanTexts(const QList<SessionSpan> &spans)
{
    QStringList texts;
    for (const SessionSpan &span : spans)
        texts << QStringLiteral("%1 %2-%3")
                         .arg(span.appName)
                         .arg(span.start - ManualClocks::StartWall)
                         .arg(span.end - ManualClocks::StartWall);
    return texts;
}

} // namespace

// QTest::addColumn and QFETCH pass table values through Qt's meta-type system, which has to know
// these list types. The macro specializes a Qt template, so it stands outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Events)
Q_DECLARE_METATYPE(BookSteps)

class SessionBookTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionsAreKeyedByDesktopFileOrName();
    void statisticsIncludeTheRunningSession();
    void statisticsOrder_data();
    void statisticsOrder();
    void percentagesAreZeroWithoutTime();
    void currentApp();
    void clearDropsEverything();
    void clockSteps_data();
    void clockSteps();
    void pauses_data();
    void pauses();
    void unexportedTime_data();
    void unexportedTime();
    void sessionLogFrom_data();
    void sessionLogFrom();
    void sessionLogAfterClear();
    void sessionLogGapsWhileAway();
};

// Five sessions run back to back and must fall into two records. Editor's file collects 10 + 5 +
// 1.5 = 16.5 seconds under two names, and xeyes, which has no desktop file, collects 2 + 0.25 =
// 2.25 under its name.
void SessionBookTest::sessionsAreKeyedByDesktopFileOrName()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    const QString editorFile = QStringLiteral("/usr/share/applications/editor.desktop");

    // switchTo() returns the session it closed; nothing was running yet, so the first call returns
    // nothing.
    QVERIFY(!book.switchTo(app(QStringLiteral("Editor"), editorFile)));
    clocks.advance(10);
    // The very same window again: a new session all the same.
    const std::optional<SessionBook::ClosedSession> closed = book.switchTo(app(QStringLiteral("Editor"), editorFile));
    QVERIFY(closed);
    QCOMPARE(closed->app, app(QStringLiteral("Editor"), editorFile));
    QCOMPARE(closed->record.duration, 10.0);
    clocks.advance(5);
    book.switchTo(app(QStringLiteral("xeyes")));
    clocks.advance(2);
    // Same desktop file, new name: one record, the latest name wins.
    book.switchTo(app(QStringLiteral("Editor 2"), editorFile));
    clocks.advance(1.5);
    // The third argument differs from the earlier xeyes, but without a desktop file the name is
    // the key, so this session joins the same record.
    book.switchTo(app(QStringLiteral("xeyes"), QString(), QStringLiteral("/w/2")));
    clocks.advance(0.25);
    // The ledger holds finished sessions only, so the last one must be ended before the entries
    // are read.
    book.switchTo(std::nullopt);

    const auto &entries = book.ledger().entries();
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[0].key, editorFile);
    QCOMPARE(entries[0].record.name, QStringLiteral("Editor 2"));
    QCOMPARE(entries[0].record.total_time, 16.5);
    QCOMPARE(entries[0].record.sessions.size(), 3);
    QCOMPARE(entries[1].key, QStringLiteral("xeyes"));
    QCOMPARE(entries[1].record.total_time, 2.25);
    QCOMPARE(entries[1].record.sessions.size(), 2);

    const SessionRecord &first = entries[0].record.sessions[0];
    QCOMPARE(first.start, ManualClocks::StartWall);
    QCOMPARE(first.end, ManualClocks::StartWall + 10);
    QCOMPARE(first.duration, 10.0);
    const SessionRecord &last = entries[1].record.sessions[1];
    // 18.5 is the sum of the four sessions before it: 10 + 5 + 2 + 1.5.
    QCOMPARE(last.start, ManualClocks::StartWall + 18.5);
    QCOMPARE(last.duration, 0.25);
}

// An application gets a row once it has a finished session; from then on its running time is added
// to that row's total, though not to its session count.
void SessionBookTest::statisticsIncludeTheRunningSession()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(app(QStringLiteral("A")));
    clocks.advance(30);
    // A's first session is still running: no row yet, but its time counts.
    QVERIFY(book.statistics().isEmpty());

    book.switchTo(app(QStringLiteral("B")));
    clocks.advance(10);
    book.switchTo(app(QStringLiteral("A")));
    clocks.advance(60);

    // A has 30 finished and 60 running seconds, B has 10 finished, so the whole is 100.
    QList<UsageStat> rows = book.statistics();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].app_name, QStringLiteral("A"));
    // Without a desktop file this field carries the ledger key, which is the name.
    QCOMPARE(rows[0].desktop_file, QStringLiteral("A"));
    QCOMPARE(rows[0].total_time, 90.0);
    // Only the finished 30-second session is counted; the running one adds its 60 seconds to the
    // total alone.
    QCOMPARE(rows[0].session_count, 1);
    QCOMPARE(rows[0].percentage, 90.0 / 100.0 * 100);
    QCOMPARE(rows[1].app_name, QStringLiteral("B"));
    QCOMPARE(rows[1].total_time, 10.0);
    QCOMPARE(rows[1].percentage, 10.0 / 100.0 * 100);

    // B runs now, but its first session has not finished: the shares fall short of 100.
    book.switchTo(app(QStringLiteral("C")));
    clocks.advance(100);
    rows = book.statistics();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].total_time, 90.0);
    // The whole is now 200: A's 90, B's 10 and the 100 seconds C has been running. C has no row
    // yet but still enlarges the divisor, so A's share drops to 45.
    QCOMPARE(rows[0].percentage, 90.0 / 200.0 * 100);
    // Switching to C finished A's second session: the count rises while the total stays at 90, so
    // the running time was not added twice.
    QCOMPARE(rows[0].session_count, 2);
}

void SessionBookTest::statisticsOrder_data()
{
    QTest::addColumn<QList<double>>("dwellTimes"); // one per app A, B, C... in that order
    QTest::addColumn<QStringList>("expectedOrder");

    QTest::newRow("largest first") << QList<double> { 1, 3, 2 } << QStringList { "B", "C", "A" };
    QTest::newRow("equal totals keep first-recorded order")
            << QList<double> { 2, 2, 2 } << QStringList { "A", "B", "C" };
    QTest::newRow("ties behind a larger one") << QList<double> { 1, 1, 5, 1 } << QStringList { "C", "A", "B", "D" };
}

void SessionBookTest::statisticsOrder()
{
    QFETCH(QList<double>, dwellTimes);
    QFETCH(QStringList, expectedOrder);

    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    for (qsizetype i = 0; i < dwellTimes.size(); ++i) {
        // The index becomes a letter, 0 giving A and 1 giving B, to match the names in
        // expectedOrder.
        book.switchTo(app(QString(QChar(char16_t(u'A' + i)))));
        clocks.advance(dwellTimes[i]);
    }
    // Ends the last application's session; while it was still running for the first time it would
    // have no row.
    book.switchTo(std::nullopt);

    QStringList order;
    for (const UsageStat &row : book.statistics())
        order << row.app_name;
    QCOMPARE(order, expectedOrder);
}

// The clocks never move, so both sessions have length zero and so does the whole. The shares must
// then be 0 and not the NaN that 0 / 0 would give.
void SessionBookTest::percentagesAreZeroWithoutTime()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(app(QStringLiteral("A")));
    book.switchTo(app(QStringLiteral("B")));
    book.switchTo(std::nullopt);

    const QList<UsageStat> rows = book.statistics();
    // A session of no length is still recorded and still earns its application a row.
    QCOMPARE(rows.size(), 2);
    for (const UsageStat &row : rows) {
        QCOMPARE(row.total_time, 0.0);
        QCOMPARE(row.percentage, 0.0);
    }
}

void SessionBookTest::currentApp()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    // Before the first switch there is no running session to describe.
    QVERIFY(!book.currentApp());

    const QString file = QStringLiteral("/usr/share/applications/a.desktop");
    book.switchTo(app(QStringLiteral("A"), file));
    clocks.advance(12.75);
    std::optional<CurrentAppInfo> current = book.currentApp();
    QVERIFY(current);
    QCOMPARE(current->name, QStringLiteral("A"));
    QCOMPARE(current->desktop_file, file);
    QCOMPARE(current->current_session_duration, 12.75);
    QCOMPARE(current->current_session_start, ManualClocks::StartWall);

    // The running session follows the monotonic clock too: a step of the
    // wall clock changes neither its length nor when it began.
    clocks.stepWall(-3600);
    current = book.currentApp();
    QCOMPARE(current->current_session_duration, 12.75);
    QCOMPARE(current->current_session_start, ManualClocks::StartWall);

    book.switchTo(std::nullopt);
    QVERIFY(!book.currentApp());
}

// The book is cleared while it holds both kinds of time: A's 5 finished seconds in the ledger and
// B's 5 running ones.
void SessionBookTest::clearDropsEverything()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(app(QStringLiteral("A")));
    clocks.advance(5);
    book.switchTo(app(QStringLiteral("B")));
    clocks.advance(5);

    book.clear();
    QVERIFY(book.statistics().isEmpty());
    QVERIFY(!book.currentApp());
    QVERIFY(!book.activeApp());

    // The dropped running session is recorded nowhere, not even at the next change.
    clocks.advance(5);
    // An empty result shows that no session was closed here, so B's time did not survive the
    // clear. C starts as it would in a new book.
    QVERIFY(!book.switchTo(app(QStringLiteral("C"))));
    // C is running and not yet finished, so the ledger stays empty although currentApp() has a
    // value.
    QVERIFY(book.ledger().entries().empty());
    QVERIFY(book.currentApp());
}

void SessionBookTest::clockSteps_data()
{
    // A session of one application runs from the first change to the
    // second, and one of another from the second to the end; the wall clock
    // is stepped during the first session or between the two.
    QTest::addColumn<double>("stepDuringFirst");
    QTest::addColumn<double>("stepBetween");
    QTest::addColumn<double>("firstLength");
    QTest::addColumn<double>("secondLength");

    // Subtracting wall clock readings would give 2.5 - 3600 = -3597.5 seconds; the monotonic clock
    // gives 2.5.
    QTest::newRow("an hour back during a session") << -3600.0 << 0.0 << 2.5 << 4.0;
    QTest::newRow("an hour forward during a session") << 3600.0 << 0.0 << 2.5 << 4.0;
    // The second session starts almost a day before the first one did, and lasts a single
    // microsecond, the finest step the book's times are compared in.
    QTest::newRow("a day back between sessions") << 0.0 << -86400.0 << 1.0 << 0.000001;
    QTest::newRow("a minute forward between sessions") << 0.0 << 60.0 << 30.0 << 0.5;
    // The machine slept without saying so: the wall clock went on, the
    // monotonic clock stood still.
    QTest::newRow("eight hours asleep unannounced") << 8 * 3600.0 << 0.0 << 3.0 << 12.0;
}

void SessionBookTest::clockSteps()
{
    QFETCH(double, stepDuringFirst);
    QFETCH(double, stepBetween);
    QFETCH(double, firstLength);
    QFETCH(double, secondLength);

    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(app(QStringLiteral("First")));
    clocks.advance(firstLength / 2);
    clocks.stepWall(stepDuringFirst);
    clocks.advance(firstLength / 2);
    book.switchTo(std::nullopt);
    clocks.stepWall(stepBetween);
    const double secondStart = clocks.wall;
    book.switchTo(app(QStringLiteral("Second")));
    clocks.advance(secondLength);

    // The running session is measured as the finished one will be.
    const std::optional<CurrentAppInfo> running = book.currentApp();
    QVERIFY(running);
    QCOMPARE(running->current_session_duration, secondLength);
    QCOMPARE(running->current_session_start, secondStart);
    for (const UsageStat &row : book.statistics()) {
        QVERIFY2(row.total_time >= 0, qPrintable(row.app_name));
        QVERIFY2(row.percentage >= 0 && row.percentage <= 100, qPrintable(row.app_name));
    }
    book.switchTo(std::nullopt);

    const QList<SessionRecord> sessions = allSessions(book);
    QCOMPARE(sessions.size(), 2);
    QCOMPARE(sessions[0].start, ManualClocks::StartWall);
    QCOMPARE(sessions[0].duration, firstLength);
    // The next session starts at the wall clock as it then reads.
    QCOMPARE(sessions[1].start, secondStart);
    QCOMPARE(sessions[1].duration, secondLength);
    // As written, to the microsecond: end is start plus duration.
    for (const SessionRecord &session : sessions)
        QCOMPARE(wholeMicroseconds(session.end),
                 wholeMicroseconds(session.start) + wholeMicroseconds(session.duration));
}

void SessionBookTest::pauses_data()
{
    // The events happen in order, each WaitSeconds after the one before
    // when it is Wait; Show puts Editor in front.
    QTest::addColumn<Events>("events");
    QTest::addColumn<bool>("runsAtTheEnd");
    // Finished sessions and the running one together.
    QTest::addColumn<double>("accounted");
    // Finished sessions only.
    QTest::addColumn<qsizetype>("sessions");

    using E = Event;
    QTest::newRow("sleep ends the running session")
            << Events { E::Show, E::Wait, E::Sleep, E::Wait } << false << WaitSeconds << qsizetype(1);
    QTest::newRow("lock ends the running session")
            << Events { E::Show, E::Wait, E::Lock, E::Wait } << false << WaitSeconds << qsizetype(1);
    QTest::newRow("sleep with no application")
            << Events { E::None, E::Sleep, E::Wait, E::Wake } << false << 0.0 << qsizetype(0);
    QTest::newRow("a window change while asleep starts nothing")
            << Events { E::Sleep, E::Show, E::Wait } << false << 0.0 << qsizetype(0);
    QTest::newRow("a window change while locked starts nothing")
            << Events { E::Lock, E::Show, E::Wait } << false << 0.0 << qsizetype(0);
    QTest::newRow("after waking the application in front starts again")
            << Events { E::Show, E::Wait, E::Sleep, E::Wait, E::Wake, E::Show, E::Wait } << true << 2 * WaitSeconds
            << qsizetype(1);
    QTest::newRow("sleep twice, wake once")
            << Events { E::Show, E::Wait, E::Sleep, E::Sleep, E::Wake, E::Show, E::Wait } << true << 2 * WaitSeconds
            << qsizetype(1);
    QTest::newRow("locked during sleep: waking starts nothing")
            << Events { E::Show, E::Wait, E::Sleep, E::Lock, E::Wake, E::Show, E::Wait } << false << WaitSeconds
            << qsizetype(1);
    QTest::newRow("locked during sleep, unlocked after waking")
            << Events { E::Sleep, E::Lock, E::Wake, E::Unlock, E::Show, E::Wait } << true << WaitSeconds
            << qsizetype(0);
    QTest::newRow("asleep while locked, unlocked before waking")
            << Events { E::Lock, E::Sleep, E::Unlock, E::Show, E::Wait } << false << 0.0 << qsizetype(0);
    QTest::newRow("clear while locked starts nothing")
            << Events { E::Show, E::Wait, E::Lock, E::Clear, E::Show, E::Wait } << false << 0.0 << qsizetype(0);
    QTest::newRow("clear while locked, then unlocked")
            << Events { E::Show, E::Wait, E::Lock, E::Clear, E::Unlock, E::Show, E::Wait } << true << WaitSeconds
            << qsizetype(0);
}

void SessionBookTest::pauses()
{
    QFETCH(Events, events);
    QFETCH(bool, runsAtTheEnd);
    QFETCH(double, accounted);
    QFETCH(qsizetype, sessions);

    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    for (const Event event : events) {
        switch (event) {
        case Event::Show:
            book.switchTo(Editor);
            break;
        case Event::None:
            book.switchTo(std::nullopt);
            break;
        case Event::Sleep:
            book.pause(Pause::Sleep);
            QVERIFY(book.isPaused());
            break;
        case Event::Wake:
            // Nothing is asserted about isPaused() here, since a lock may still hold after waking;
            // the same goes for Unlock during sleep.
            book.resume(Pause::Sleep);
            break;
        case Event::Lock:
            book.pause(Pause::Lock);
            QVERIFY(book.isPaused());
            break;
        case Event::Unlock:
            book.resume(Pause::Lock);
            break;
        case Event::Clear:
            book.clear();
            break;
        case Event::Wait:
            clocks.advance(WaitSeconds);
            break;
        }
        // Nothing runs while the user is away.
        if (book.isPaused())
            QVERIFY(!book.activeApp());
    }

    const std::optional<CurrentAppInfo> running = book.currentApp();
    QCOMPARE(bool(running), runsAtTheEnd);
    // Adding the running session to the finished ones shows that no time is lost or counted twice
    // when a pause splits it.
    double total = running ? running->current_session_duration : 0;
    for (const SessionRecord &session : allSessions(book))
        total += session.duration;
    QCOMPARE(total, accounted);
    QCOMPARE(allSessions(book).size(), sessions);
}

void SessionBookTest::unexportedTime_data()
{
    QTest::addColumn<BookSteps>("steps");
    QTest::addColumn<double>("unexported");

    using S = BookStep;
    QTest::newRow("nothing recorded") << BookSteps {} << 0.0;
    QTest::newRow("the running session") << BookSteps { { S::Show }, { S::Wait, 30 } } << 30.0;
    QTest::newRow("finished and running add up")
            << BookSteps { { S::Show }, { S::Wait, 40 }, { S::ShowOther }, { S::Wait, 25 } } << 65.0;
    QTest::newRow("no application in front adds nothing")
            << BookSteps { { S::Show }, { S::Wait, 40 }, { S::None }, { S::Wait, 600 } } << 40.0;
    QTest::newRow("an export takes everything finished")
            << BookSteps { { S::Show }, { S::Wait, 50 }, { S::None }, { S::Export }, { S::Wait, 100 } } << 0.0;
    QTest::newRow("a session across an export counts from it")
            << BookSteps { { S::Show },     { S::Wait, 50 },  { S::Export },
                           { S::Wait, 20 }, { S::ShowOther }, { S::Wait, 10 } }
            << 30.0;
    QTest::newRow("a clear forgets it all")
            << BookSteps { { S::Show }, { S::Wait, 90 }, { S::Clear }, { S::Wait, 10 } } << 0.0;
    QTest::newRow("a clear, then a new session")
            << BookSteps { { S::Show }, { S::Wait, 90 }, { S::Clear }, { S::ShowOther }, { S::Wait, 10 } } << 10.0;
    QTest::newRow("asleep counts nothing")
            << BookSteps { { S::Show }, { S::Wait, 30 }, { S::Sleep }, { S::Wait, 3600 }, { S::Wake }, { S::Wait, 5 } }
            << 35.0;
    QTest::newRow("a wall clock step counts nothing")
            << BookSteps { { S::Show }, { S::Wait, 10 }, { S::StepWall, 3600 }, { S::Wait, 2 } } << 12.0;
}

void SessionBookTest::unexportedTime()
{
    QFETCH(BookSteps, steps);
    QFETCH(double, unexported);

    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    for (const BookStep &step : steps)
        apply(book, clocks, step);
    // Both sides are in microseconds, so the comparison has no rounding tolerance.
    QCOMPARE(book.unexportedTime(), ManualClocks::microseconds(unexported));
}

void SessionBookTest::sessionLogFrom_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("expectedFrom");
    QTest::addColumn<QStringList>("expected");

    const QStringList all { QStringLiteral("Editor 0-10"), QStringLiteral("Terminal 10-15"),
                            QStringLiteral("Editor 15-18") };
    QTest::newRow("all of them") << qsizetype(0) << qsizetype(0) << all;
    QTest::newRow("after the first") << qsizetype(1) << qsizetype(1) << all.mid(1);
    QTest::newRow("nothing new") << qsizetype(3) << qsizetype(3) << QStringList();
    QTest::newRow("beyond the last") << qsizetype(7) << qsizetype(3) << QStringList();
    QTest::newRow("before the first") << qsizetype(-2) << qsizetype(0) << all;
}

void SessionBookTest::sessionLogFrom()
{
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, expectedFrom);
    QFETCH(QStringList, expected);

    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(Editor);
    clocks.advance(10);
    book.switchTo(Terminal);
    clocks.advance(5);
    book.switchTo(Editor);
    clocks.advance(3);
    book.switchTo(Terminal);
    clocks.advance(2.5);

    const SessionLog log = book.sessionLog(from);
    QCOMPARE(log.generation, quint64(0));
    QCOMPARE(log.recordStart, ManualClocks::StartWall);
    QCOMPARE(log.now, ManualClocks::StartWall + 20.5);
    QCOMPARE(log.from, expectedFrom);
    QCOMPARE(spanTexts(log.sessions), expected);
    // Keyed as the statistics are, by desktop file.
    for (const SessionSpan &span : log.sessions)
        QCOMPARE(span.appKey, span.appName == Editor.name ? Editor.desktop_file : Terminal.desktop_file);
    QVERIFY(log.running);
    QCOMPARE(spanTexts({ *log.running }), QStringList { QStringLiteral("Terminal 18-20.5") });
    QCOMPARE(log.running->appKey, Terminal.desktop_file);
}

void SessionBookTest::sessionLogAfterClear()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(Editor);
    clocks.advance(10);
    book.switchTo(Terminal);
    clocks.advance(5);
    book.clear();

    SessionLog log = book.sessionLog(1);
    QCOMPARE(log.generation, quint64(1));
    QCOMPARE(log.recordStart, ManualClocks::StartWall + 15);
    QCOMPARE(log.from, qsizetype(0));
    QVERIFY(log.sessions.isEmpty());
    QVERIFY(!log.running);

    clocks.advance(1);
    book.switchTo(Editor);
    clocks.advance(2);
    book.switchTo(std::nullopt);
    log = book.sessionLog(0);
    QCOMPARE(spanTexts(log.sessions), QStringList { QStringLiteral("Editor 16-18") });
    QVERIFY(!log.running);
}

void SessionBookTest::sessionLogGapsWhileAway()
{
    ManualClocks clocks;
    SessionBook book(clocks.clocks());
    book.switchTo(Editor);
    clocks.advance(10);
    // Asleep, the wall clock goes on and the monotonic clock stands still.
    book.pause(Pause::Sleep);
    clocks.stepWall(100);
    book.resume(Pause::Sleep);
    book.switchTo(Editor);
    clocks.advance(5);
    book.pause(Pause::Lock);
    clocks.advance(30);
    // A change behind the locked screen starts nothing.
    book.switchTo(Terminal);
    clocks.advance(1);
    book.resume(Pause::Lock);
    book.switchTo(Terminal);
    clocks.advance(2);
    book.switchTo(std::nullopt);
    clocks.advance(4);

    const SessionLog log = book.sessionLog(0);
    QCOMPARE(spanTexts(log.sessions),
             (QStringList { QStringLiteral("Editor 0-10"), QStringLiteral("Editor 110-115"),
                            QStringLiteral("Terminal 146-148") }));
    QCOMPARE(log.now, ManualClocks::StartWall + 152);
}

// Creates a QCoreApplication, so the test needs no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SessionBookTest)
#include "tst_session_book.moc"
