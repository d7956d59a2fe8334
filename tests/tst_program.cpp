// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The built program as a user runs it: tamsivo on an X display of the test's
// own with openbox and real clients, the real BAMF daemon on a private bus
// (or no BAMF, or no bus at all), its window closed through the window
// manager or the process interrupted, and its console read as it writes.

#include "console.h"
#include "console_desktop.h"
#include "expected_lines.h"
#include "fake_bamf_process.h"
#include "private_bus.h"
#include "program_run.h"
#include "real_desktop.h"
#include "x_session.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ProgramRun;

namespace {

const QString TamsivoProgram = QStringLiteral(TAMSIVO_PROGRAM_PATH);

// The applications as BAMF names them; tamsivo's own window is one of them.
const QString TamsivoName = QStringLiteral("Tamsivo");
const QString XTermName = QStringLiteral("XTerm");
const QString XEyesName = QStringLiteral("xeyes");

// The per-second refresh has ticked at least once within this.
constexpr int RefreshTimeoutMs = 3000;
// The console shows durations to a tenth of a second.
constexpr double DurationRounding = 0.05;

// One focus move of a tracked run: the client brought to the front and how
// long the test leaves it there.
struct Dwell
{
    QString name;
    int ms = 0;
};

// Why the events are not one session after the other, each ended under the
// name it started with before the next starts; empty when they are.
QString sessionOrderError(const QList<SessionEvent> &events)
{
    std::optional<QString> running;
    for (const SessionEvent &event : events) {
        switch (event.kind) {
        case SessionEvent::Started:
            if (running)
                return QStringLiteral("line %1: %2 started while %3 still runs")
                        .arg(event.line)
                        .arg(event.name, *running);
            running = event.name;
            break;
        case SessionEvent::Ended:
            if (running != event.name)
                return QStringLiteral("line %1: %2 ended while %3 runs")
                        .arg(event.line)
                        .arg(event.name, running.value_or(QStringLiteral("nothing")));
            running.reset();
            break;
        case SessionEvent::NoneActive:
            if (running)
                return QStringLiteral("line %1: no application while %2 still runs").arg(event.line).arg(*running);
            break;
        }
    }
    return {};
}

QStringList startedNames(const QList<SessionEvent> &events)
{
    QStringList names;
    for (const SessionEvent &event : events) {
        if (event.kind == SessionEvent::Started)
            names << event.name;
    }
    return names;
}

// True when every line is one of the expected, in their order, possibly
// with expected ones left out; otherwise false, with the first line that is
// not in *mismatch. The lines given by their start are session ends, whose
// duration must be there whole too.
bool isOrderedSelection(const QStringList &lines, const QList<ExpectedLine> &expected, QString *mismatch)
{
    const auto matches = [](const QString &line, const ExpectedLine &wanted) {
        return wanted.isPrefix ? line.startsWith(wanted.text) && SessionEnded.match(line).hasMatch()
                               : line == wanted.text;
    };
    qsizetype next = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        while (next < expected.size() && !matches(line, expected.at(next)))
            ++next;
        if (next == expected.size()) {
            *mismatch = QStringLiteral("line %1, '%2', is out of place or broken").arg(i).arg(line);
            return false;
        }
        ++next;
    }
    return true;
}

// Changes are sent in bursts of this many, each handled before the next.
constexpr int ChangeBurst = 100;
// The program handles the next change of a burst well within this, whatever
// its console does, also under the sanitizers.
constexpr int ChangeTimeoutMs = 10000;
constexpr int PollMs = 50;
// A reader that came back has taken all that waited once no line but the
// per-second trace has come for this long; taking it all takes far less.
constexpr int QuietMs = 1500;
constexpr int DrainTimeoutMs = 20000;
// A reader that takes the console in pieces of this size, one per poll, and
// now and then stops reading for a while.
constexpr qsizetype SlowReadBytes = 16 * 1024;
constexpr int SlowReadPolls = 30;
constexpr int SlowPausePolls = 12;
constexpr qsizetype ReadBufferBytes = 16 * 1024;

// Standard output of the program as a named pipe that the test reads at its
// own pace, or never, or closes.
class ConsoleFifo
{
public:
    ConsoleFifo()
    {
        if (!_directory.isValid() || ::mkfifo(QFile::encodeName(path()).constData(), S_IRUSR | S_IWUSR) != 0)
            return;
        // Non-blocking for the test's reads alone; the program's end is opened by its launcher.
        _fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ConsoleFifo() { close(); }
    ConsoleFifo(const ConsoleFifo &) = delete;
    ConsoleFifo &operator=(const ConsoleFifo &) = delete;

    bool isOpen() const { return _fd >= 0; }
    QString path() const { return _directory.filePath(QStringLiteral("console")); }
    // A launcher for ProgramTest::startTamsivo that sends the program's
    // standard output into the pipe: sh -c SCRIPT $0 $1.
    QStringList launcher() const
    {
        return { QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$1\" >\"$0\""), path() };
    }
    // How much the pipe itself holds before a writer has to wait.
    qsizetype capacity() const { return ::fcntl(_fd, F_GETPIPE_SZ); }

    // Takes up to maxBytes of what the pipe holds now.
    void read(qsizetype maxBytes = std::numeric_limits<qsizetype>::max())
    {
        char buffer[ReadBufferBytes];
        while (maxBytes > 0) {
            const ssize_t got = ::read(_fd, buffer, size_t(std::min<qsizetype>(maxBytes, sizeof buffer)));
            if (got <= 0)
                return;
            _bytes.append(buffer, got);
            maxBytes -= got;
        }
    }
    // Reads until the console holds the whole line, or false after timeoutMs.
    bool readUntil(const QString &line, int timeoutMs)
    {
        const QByteArray wanted = line.toUtf8() + '\n';
        return QTest::qWaitFor(
                [&] {
                    read();
                    return _bytes.startsWith(wanted) || _bytes.contains('\n' + wanted);
                },
                timeoutMs);
    }
    void close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

    const QByteArray &bytes() const { return _bytes; }
    // The lines received; a last one not yet ended is left out.
    QStringList lines() const
    {
        const qsizetype end = _bytes.lastIndexOf('\n');
        if (end < 0)
            return {};
        return QString::fromUtf8(_bytes.left(end)).split(QLatin1Char('\n'));
    }

private:
    QTemporaryDir _directory;
    int _fd = -1;
    QByteArray _bytes;
};

// The program on a fake desktop, its standard output a fifo the test reads.
struct ConsoleRun
{
    std::unique_ptr<FakeBamfProcess> fake;
    ConsoleFifo console;
    XSession::Client *tamsivo = nullptr;
    QString failure; // why it did not start
};

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void trackedRunEndsWhenTheWindowCloses_data();
    void trackedRunEndsWhenTheWindowCloses();
    void startsWithoutTracking_data();
    void startsWithoutTracking();
    void interruptEndsAtOnce_data();
    void interruptEndsAtOnce();

    void closedConsoleDoesNotEndTheRun();
    void stalledConsoleDoesNotStallTheRun_data();
    void stalledConsoleDoesNotStallTheRun();
    void slowConsoleLosesNothing();

private:
    // A private bus whose BAMF is already up and has announced the client in front.
    bool startBamfWith(const QString &frontClient);
    // Starts tamsivo in the work directory and waits for its window. A
    // launcher is a command that ends by exec'ing the program named as its
    // last argument, so the process is still tamsivo's.
    XSession::Client *startTamsivo(const QProcessEnvironment &environment, const QStringList &launcher = {});
    // Gives tamsivo's window the focus, which the window manager does not
    // always do for a new window, and waits until the program has started
    // and runs a session on it.
    bool bringTamsivoToFront(ConsoleLog &console);
    bool closeAndWaitForExit(XSession::Client *tamsivo);
    QStringList workDirectoryEntries() const;

    // A private bus whose fake BAMF serves the desktop.
    std::unique_ptr<FakeBamfProcess> startFakeBamf(const ConsoleDesktop &desktop);
    // The fake BAMF serving the desktop and tamsivo on it, its console into
    // run's fifo; false, with the reason in run, if a part did not start.
    bool startConsoleRun(const ConsoleDesktop &desktop, ConsoleRun &run);
    // Sends window changes first to last through the fake and waits until
    // the program has asked it about each window changed to, calling
    // whileWaiting at every look; false, with the reason, if it never does.
    bool makeWindowChanges(FakeBamfProcess &fake, const ConsoleDesktop &desktop, int first, int last,
                           const std::function<void()> &whileWaiting);

    std::unique_ptr<XSession> _x;
    QHash<QString, XSession::Client *> _clients;
    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QTemporaryDir> _workDirectory;
    XSession::Client *_tamsivo = nullptr;
};

void ProgramTest::initTestCase()
{
    const QString missing = RealDesktop::missingParts();
    if (!missing.isEmpty())
        QFAIL(qPrintable(missing));
    QVERIFY2(QFileInfo(TamsivoProgram).isExecutable(), qPrintable(TamsivoProgram));

    _x = std::make_unique<XSession>();
    QVERIFY2(_x->isRunning(), qPrintable(_x->errorString()));
    const struct
    {
        QString name;
        QString program;
        QString windowClass;
    } clients[] = { { XTermName, QStringLiteral("xterm"), QStringLiteral("XTerm") },
                    { XEyesName, QStringLiteral("xeyes"), QStringLiteral("XEyes") } };
    for (const auto &c : clients) {
        XSession::Client *client = _x->startClient(c.program, {}, { QStringLiteral("--class"), c.windowClass });
        QVERIFY2(client, qPrintable(_x->errorString()));
        _clients.insert(c.name, client);
    }
}

void ProgramTest::init()
{
    // Anything the program writes lands in its working directory: a fresh one per test.
    _workDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(_workDirectory->isValid());
}

void ProgramTest::cleanup()
{
    // Ends tamsivo if a failed check left it running, then its bus and BAMF.
    _x->stopClient(_tamsivo);
    _tamsivo = nullptr;
    _bus.reset();
    _workDirectory.reset();
}

bool ProgramTest::startBamfWith(const QString &frontClient)
{
    _bus = RealDesktop::startBamfBus(*_x);
    const quint64 front = _clients.value(frontClient)->window();
    if (!_bus || !_x->focusWindow(front))
        return false;
    return RealDesktop::startBamfOn(_bus->connect(QStringLiteral("program-test-probe")), RealDesktop::windowPath(front),
                                    LineTimeoutMs);
}

XSession::Client *ProgramTest::startTamsivo(const QProcessEnvironment &environment, const QStringList &launcher)
{
    _tamsivo = ProgramRun::start(*_x, TamsivoProgram, _workDirectory->path(), environment, launcher);
    return _tamsivo;
}

bool ProgramTest::bringTamsivoToFront(ConsoleLog &console)
{
    return _x->focusWindow(_tamsivo->window()) && console.waitFor(Banner)
            && QTest::qWaitFor(
                    [&] {
                        console.read();
                        const QList<SessionEvent> events = sessionEvents(console.lines());
                        return !events.isEmpty() && events.constLast().kind == SessionEvent::Started
                                && events.constLast().name == TamsivoName;
                    },
                    LineTimeoutMs);
}

bool ProgramTest::closeAndWaitForExit(XSession::Client *tamsivo)
{
    return ProgramRun::closeAndWaitForExit(*_x, tamsivo);
}

QStringList ProgramTest::workDirectoryEntries() const
{
    return QDir(_workDirectory->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void ProgramTest::trackedRunEndsWhenTheWindowCloses_data()
{
    QTest::addColumn<bool>("bamf");

    QTest::newRow("through BAMF") << true;
    // The same names, from the windows and their desktop files.
    QTest::newRow("through the X server, without BAMF") << false;
}

void ProgramTest::trackedRunEndsWhenTheWindowCloses()
{
    QFETCH(bool, bamf);
    // Distinct dwells, so a duration credited to the wrong session shows.
    const QList<Dwell> dwells = { { XTermName, 1500 }, { XEyesName, 700 }, { XTermName, 400 } };

    QString connected = Connected;
    if (bamf) {
        QVERIFY2(startBamfWith(XEyesName), "BAMF did not start and report xeyes in front");
    } else {
        // A bus that can activate nothing.
        _bus = std::make_unique<PrivateBus>();
        QVERIFY2(_bus->isRunning(), "dbus-daemon did not start");
        connected = QStringLiteral("成功连接到X显示 ") + _x->display();
    }
    XSession::Client *tamsivo = startTamsivo(_bus->environment());
    QVERIFY2(tamsivo, qPrintable(_x->errorString()));
    ConsoleLog console(tamsivo->process());
    QVERIFY2(bringTamsivoToFront(console), qPrintable(console.transcript()));

    // Where each moved-to session started on the console, and the times that bound it.
    struct Move
    {
        double requested = 0;
        qsizetype startedLine = 0;
    };
    QList<Move> moves;
    for (const Dwell &dwell : dwells) {
        Move move;
        move.requested = console.now();
        QVERIFY2(_x->focusWindow(_clients.value(dwell.name)->window()), qPrintable(_x->errorString()));
        const std::optional<qsizetype> started =
                console.waitFor(SessionStartedPrefix + dwell.name, console.lines().size());
        QVERIFY2(started, qPrintable(console.transcript()));
        move.startedLine = *started;
        moves << move;
        QTest::qWait(dwell.ms);
    }
    const double closeRequested = console.now();
    QVERIFY2(closeAndWaitForExit(tamsivo), qPrintable(console.transcript()));
    console.read();
    const QString transcript = console.transcript();

    QCOMPARE(tamsivo->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tamsivo->process().exitCode(), 0);
    // Closing records the running session in memory only.
    QVERIFY2(workDirectoryEntries().isEmpty(), qPrintable(workDirectoryEntries().join(QLatin1Char(' '))));

    const QStringList &lines = console.lines();
    const QStringList events = withoutCurrentAppTrace(lines);
    QVERIFY2(events.mid(0, 2) == (QStringList { WindowTrace, bamf ? BamfChosen : X11Chosen }), qPrintable(transcript));
    QCOMPARE(events.count(WindowTrace), qsizetype(1));
    QVERIFY2(lines.contains(CurrentAppTrace), qPrintable(transcript));
    // The first session opens while connecting; the banner follows the start.
    const qsizetype connectedLine = events.indexOf(connected);
    QVERIFY2(connectedLine > 0 && events.mid(connectedLine, 3) == (QStringList { connected, TrackingStarted, Banner }),
             qPrintable(transcript));

    const QList<SessionEvent> sessions = sessionEvents(lines);
    const QString orderError = sessionOrderError(sessions);
    QVERIFY2(orderError.isEmpty(), qPrintable(orderError + QLatin1Char('\n') + transcript));
    // Until tamsivo's own window is in front, the client focused before may
    // still be reported active.
    QStringList expectedStarts = { TamsivoName };
    for (const Dwell &dwell : dwells)
        expectedStarts << dwell.name;
    QStringList starts = startedNames(sessions);
    if (starts.value(0) != TamsivoName)
        starts.removeFirst();
    QCOMPARE(starts, expectedStarts);

    // Every switch refreshes the window at once.
    for (const SessionEvent &session : sessions) {
        if (session.kind != SessionEvent::Ended)
            QVERIFY2(lines.value(session.line + 1) == CurrentAppTrace,
                     qPrintable(QStringLiteral("no refresh after line %1\n%2").arg(session.line).arg(transcript)));
    }

    // Closing ends the last session, then tracking, and nothing follows.
    const QList<SessionEvent> lastTwo = sessions.mid(sessions.size() - 2);
    QVERIFY2(lastTwo.size() == 2 && lastTwo[0].kind == SessionEvent::Ended && lastTwo[0].name == XTermName
                     && lastTwo[1].kind == SessionEvent::NoneActive,
             qPrintable(transcript));
    QCOMPARE(events.mid(events.size() - 3), (QStringList { lines.at(lastTwo[0].line), NoActiveApp, TrackingStopped }));

    // A session runs from the program's handling of one focus move to that of
    // the next: at least from when the test saw it start until the next
    // request, at most from its own request until the test saw it end.
    for (qsizetype i = 0; i < moves.size(); ++i) {
        const auto ended = std::find_if(sessions.cbegin(), sessions.cend(), [&](const SessionEvent &e) {
            return e.kind == SessionEvent::Ended && e.line > moves[i].startedLine;
        });
        QVERIFY(ended != sessions.cend());
        const double nextRequested = i + 1 < moves.size() ? moves[i + 1].requested : closeRequested;
        const double shortest = nextRequested - console.readAt(moves[i].startedLine) - DurationRounding;
        const double longest = console.readAt(ended->line) - moves[i].requested + DurationRounding;
        QVERIFY2(ended->duration >= shortest && ended->duration <= longest,
                 qPrintable(QStringLiteral("%1 in front for %2 ms: session of %3 s outside [%4, %5]")
                                    .arg(dwells[i].name)
                                    .arg(dwells[i].ms)
                                    .arg(ended->duration)
                                    .arg(shortest)
                                    .arg(longest)
                            + QLatin1Char('\n') + transcript));
    }
}

void ProgramTest::startsWithoutTracking_data()
{
    QTest::addColumn<bool>("busRunning");
    QTest::addColumn<QStringList>("launcher");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QStringList>("reasons");

    const QString noDisplay =
            QStringLiteral("无法跟踪活动窗口: 没有找到图形会话（DISPLAY与WAYLAND_DISPLAY都未设置）；");
    QTest::newRow("no BAMF on the bus, no display session")
            << true << WithoutDisplaySession << QString()
            << QStringList { BamfChosen, QStringLiteral("BAMF匹配器接口无效"),
                             noDisplay
                                     + QStringLiteral("BAMF服务（org.ayatana.bamf）没有运行，会话DBus也无法启动它；"
                                                      "请安装bamfdaemon") };
    QTest::newRow("no session bus, no display session")
            << false << WithoutDisplaySession << QString()
            << QStringList { BamfChosen, QStringLiteral("无法连接到会话DBus"),
                             noDisplay + QStringLiteral("无法连接到会话DBus，BAMF服务无从询问") };
    // Its window on X all the same; the session says Wayland.
    QTest::newRow("Wayland without a compositor")
            << true << QStringList() << QStringLiteral("wayland")
            << QStringList { WlrChosen, QStringLiteral("无法跟踪活动窗口: 无法连接到Wayland合成器: wayland-0") };
}

void ProgramTest::startsWithoutTracking()
{
    QFETCH(bool, busRunning);
    QFETCH(QStringList, launcher);
    QFETCH(QString, sessionType);
    QFETCH(QStringList, reasons);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (busRunning) {
        // A bus that can activate nothing.
        _bus = std::make_unique<PrivateBus>();
        QVERIFY2(_bus->isRunning(), "dbus-daemon did not start");
        environment = _bus->environment();
    } else {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + _workDirectory->filePath(QStringLiteral("no-bus-here")));
    }

    // Where no compositor listens.
    const QTemporaryDir runtimeDirectory;
    if (!sessionType.isEmpty()) {
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory.path());
    }

    // The window maps, so the program is up and usable.
    XSession::Client *tamsivo = startTamsivo(environment, launcher);
    QVERIFY2(tamsivo, qPrintable(_x->errorString()));
    ConsoleLog console(tamsivo->process());
    // The event loop runs: the window refreshes its current-application box.
    QVERIFY2(QTest::qWaitFor(
                     [&] {
                         console.read();
                         return console.lines().contains(CurrentAppTrace);
                     },
                     RefreshTimeoutMs),
             qPrintable(console.transcript()));
    QVERIFY2(closeAndWaitForExit(tamsivo), qPrintable(console.transcript()));
    console.read();

    QCOMPARE(tamsivo->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tamsivo->process().exitCode(), 0);
    // No session, no stop: the whole console besides the per-second refresh.
    QCOMPARE(withoutCurrentAppTrace(console.lines()),
             QStringList { WindowTrace } << reasons << TrackingFailed << Banner);
    QVERIFY2(workDirectoryEntries().isEmpty(), qPrintable(workDirectoryEntries().join(QLatin1Char(' '))));
}

void ProgramTest::interruptEndsAtOnce_data()
{
    QTest::addColumn<QStringList>("launcher");
    QTest::addColumn<int>("signal");

    QTest::newRow("started with the default disposition") << QStringList() << SIGINT;
    // A shell starting a program in the background leaves interrupts
    // ignored; the program sets the default back itself.
    QTest::newRow("started with interrupts ignored") << QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                                                      QStringLiteral("trap '' INT; exec \"$0\"") }
                                                     << SIGINT;
    // Terminated, it ends the same way: nothing asked, nothing written.
    QTest::newRow("terminated") << QStringList() << SIGTERM;
}

void ProgramTest::interruptEndsAtOnce()
{
    QFETCH(QStringList, launcher);
    QFETCH(int, signal);

    QVERIFY2(startBamfWith(XTermName), "BAMF did not start and report xterm in front");
    XSession::Client *tamsivo = startTamsivo(_bus->environment(), launcher);
    QVERIFY2(tamsivo, qPrintable(_x->errorString()));
    ConsoleLog console(tamsivo->process());
    QVERIFY2(bringTamsivoToFront(console), qPrintable(console.transcript()));
    const qsizetype beforeInterrupt = console.lines().size();

    QCOMPARE(::kill(pid_t(tamsivo->process().processId()), signal), 0);
    QVERIFY2(tamsivo->process().waitForFinished(ExitTimeoutMs), qPrintable(console.transcript()));
    console.read();

    QCOMPARE(tamsivo->process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(tamsivo->process().exitCode(), signal);
    // No close handling: the running session is neither ended nor written.
    const QStringList afterInterrupt = withoutCurrentAppTrace(console.lines().mid(beforeInterrupt));
    QVERIFY2(afterInterrupt.isEmpty(), qPrintable(console.transcript()));
    QVERIFY2(!console.lines().contains(TrackingStopped), qPrintable(console.transcript()));
    QVERIFY2(workDirectoryEntries().isEmpty(), qPrintable(workDirectoryEntries().join(QLatin1Char(' '))));
}

std::unique_ptr<FakeBamfProcess> ProgramTest::startFakeBamf(const ConsoleDesktop &desktop)
{
    _bus = std::make_unique<PrivateBus>();
    if (!_bus->isRunning())
        return nullptr;
    auto fake = std::make_unique<FakeBamfProcess>(*_bus);
    if (!fake->start() || !fake->loadScenario(desktop.scenario()))
        return nullptr;
    return fake;
}

bool ProgramTest::startConsoleRun(const ConsoleDesktop &desktop, ConsoleRun &run)
{
    run.fake = startFakeBamf(desktop);
    if (!run.fake) {
        run.failure = QStringLiteral("no private bus with the fake BAMF daemon");
        return false;
    }
    if (!run.console.isOpen()) {
        run.failure = QStringLiteral("no fifo for the console");
        return false;
    }
    run.tamsivo = startTamsivo(_bus->environment(), run.console.launcher());
    if (!run.tamsivo)
        run.failure = _x->errorString();
    return run.tamsivo != nullptr;
}

bool ProgramTest::makeWindowChanges(FakeBamfProcess &fake, const ConsoleDesktop &desktop, int first, int last,
                                    const std::function<void()> &whileWaiting)
{
    for (int burstFirst = first; burstFirst <= last; burstFirst += ChangeBurst) {
        const int burstLast = std::min(burstFirst + ChangeBurst - 1, last);
        QList<std::pair<QString, QString>> changes;
        for (int change = burstFirst; change <= burstLast; ++change)
            changes.append({ desktop.windowAfter(change - 1).path, desktop.windowAfter(change).path });
        if (!fake.emitActiveWindowChanges(changes))
            return false;

        QDeadlineTimer deadline(ChangeTimeoutMs);
        qsizetype asked = 0;
        while (asked < changes.size()) {
            QProcess &program = _tamsivo->process();
            if (deadline.hasExpired() || program.state() != QProcess::Running) {
                const QString state = program.state() == QProcess::Running ? QStringLiteral("still runs")
                        : program.exitStatus() == QProcess::CrashExit
                        ? QStringLiteral("was ended by signal %1").arg(program.exitCode())
                        : QStringLiteral("exited with %1").arg(program.exitCode());
                qWarning("changes %d..%d: the program asked about %lld windows, then no more; it %s", burstFirst,
                         burstLast, static_cast<long long>(asked), qPrintable(state));
                return false;
            }
            QTest::qWait(PollMs);
            whileWaiting();
            const QList<FakeCall> calls = fake.calls();
            const qsizetype before = asked;
            asked = std::count_if(calls.cbegin(), calls.cend(),
                                  [](const FakeCall &call) { return call.member == QLatin1String("Parents"); });
            if (asked > before)
                deadline.setRemainingTime(ChangeTimeoutMs);
        }
        // Loading it again empties the daemon's call log for the next burst.
        if (!fake.loadScenario(desktop.scenario()))
            return false;
    }
    return true;
}

void ProgramTest::closedConsoleDoesNotEndTheRun()
{
    constexpr int Changes = 200;
    const ConsoleDesktop desktop;
    ConsoleRun run;
    QVERIFY2(startConsoleRun(desktop, run), qPrintable(run.failure));
    QVERIFY2(run.console.readUntil(Banner, LineTimeoutMs), run.console.bytes().constData());

    // Whatever the program writes from now on finds no reader.
    run.console.close();
    QVERIFY(makeWindowChanges(*run.fake, desktop, 1, Changes, [] {}));
    QCOMPARE(run.tamsivo->process().state(), QProcess::Running);

    QVERIFY2(closeAndWaitForExit(run.tamsivo), "the program did not end when its window closed");
    QCOMPARE(run.tamsivo->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.tamsivo->process().exitCode(), 0);
}

void ProgramTest::stalledConsoleDoesNotStallTheRun_data()
{
    QTest::addColumn<bool>("readerComesBack");

    QTest::newRow("closed while nobody reads") << false;
    QTest::newRow("the reader comes back") << true;
}

void ProgramTest::stalledConsoleDoesNotStallTheRun()
{
    QFETCH(bool, readerComesBack);

    // Window paths of ten kilobytes: the changes write far more than the pipe
    // and the program's queue together hold.
    constexpr qsizetype PathPadding = 10000;
    constexpr int Changes = 300;
    const ConsoleDesktop desktop(PathPadding);
    ConsoleRun run;
    QVERIFY2(startConsoleRun(desktop, run), qPrintable(run.failure));

    // The program handles every change while nobody reads its console.
    QElapsedTimer changing;
    changing.start();
    QVERIFY(makeWindowChanges(*run.fake, desktop, 1, Changes, [] {}));
    qInfo("%d changes handled in %lld ms with nobody reading", Changes, static_cast<long long>(changing.elapsed()));
    QCOMPARE(run.tamsivo->process().state(), QProcess::Running);

    const ConsoleDesktop::Window &last = desktop.windowAfter(Changes);
    const ConsoleDesktop::Window &newcomer = desktop.newcomer();
    if (readerComesBack) {
        // The reader comes back and takes everything that waited, until only
        // the per-second trace still arrives.
        const QDeadlineTimer deadline(DrainTimeoutMs);
        QElapsedTimer quiet;
        qsizetype received = -1;
        while (received < 0 || quiet.elapsed() < QuietMs) {
            QVERIFY2(!deadline.hasExpired(), "the lines that waited never stopped coming");
            QTest::qWait(PollMs);
            run.console.read();
            if (const qsizetype lines = withoutCurrentAppTrace(run.console.lines()).size(); lines != received) {
                received = lines;
                quiet.start();
            }
        }
        // Then one more change: its lines arrive after all that waited.
        QVERIFY(run.fake->emitActiveWindowChanged(last.path, newcomer.path));
        QVERIFY2(run.console.readUntil(SessionStartedPrefix + newcomer.name, LineTimeoutMs),
                 "the lines of a change made after the reader came back did not arrive");

        const QStringList lines = run.console.lines();
        const qsizetype resumedAt = lines.indexOf(ConsoleDesktop::changeLine(last, newcomer));
        QVERIFY(resumedAt > 0);
        const QStringList waited = withoutCurrentAppTrace(lines.first(resumedAt));
        // What waited is bounded: what the pipe holds and the program's queue.
        const qsizetype waitedBytes = waited.join(QLatin1Char('\n')).toUtf8().size() + 1;
        qInfo("%lld bytes waited for the reader", static_cast<long long>(waitedBytes));
        QVERIFY2(waitedBytes <= run.console.capacity() + qsizetype(console::QueueCapacityBytes),
                 qPrintable(QStringLiteral("%1 bytes waited").arg(waitedBytes)));
        // It came in whole lines and in order, and the rest was dropped whole.
        const qsizetype started = waited.indexOf(Banner);
        QVERIFY(started > 0);
        const QList<ExpectedLine> written = desktop.changeLines(1, Changes);
        QString mismatch;
        QVERIFY2(isOrderedSelection(waited.mid(started + 1), written, &mismatch), qPrintable(mismatch));
        QVERIFY2(waited.size() - started - 1 < written.size(), "the run did not fill the program's queue");
    }

    QVERIFY2(closeAndWaitForExit(run.tamsivo), "the program did not end when its window closed");
    QCOMPARE(run.tamsivo->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.tamsivo->process().exitCode(), 0);
    if (readerComesBack) {
        // The closing lines reach a reader that reads.
        run.console.read();
        const QStringList lines = withoutCurrentAppTrace(run.console.lines());
        QString mismatch;
        QVERIFY2(linesMatch(lines.mid(lines.size() - 3),
                            { ConsoleDesktop::sessionEnd(newcomer), ExpectedLine::exactly(NoActiveApp),
                              ExpectedLine::exactly(TrackingStopped) },
                            &mismatch),
                 qPrintable(mismatch));
    }
}

void ProgramTest::slowConsoleLosesNothing()
{
    // Over ten thousand lines, at times faster than the reader takes them.
    constexpr qsizetype PathPadding = 100;
    constexpr int Changes = 2000;
    const ConsoleDesktop desktop(PathPadding);
    ConsoleRun run;
    QVERIFY2(startConsoleRun(desktop, run), qPrintable(run.failure));
    QVERIFY2(run.console.readUntil(Banner, LineTimeoutMs), run.console.bytes().constData());

    int poll = 0;
    const auto slowReader = [&] {
        if (++poll % SlowReadPolls >= SlowPausePolls)
            run.console.read(SlowReadBytes);
    };
    QVERIFY(makeWindowChanges(*run.fake, desktop, 1, Changes, slowReader));
    // A last change the reader waits for, to be caught up before the close,
    // which the test waits for without reading.
    const ConsoleDesktop::Window &last = desktop.windowAfter(Changes);
    const ConsoleDesktop::Window &newcomer = desktop.newcomer();
    QVERIFY(run.fake->emitActiveWindowChanged(last.path, newcomer.path));
    QVERIFY(run.console.readUntil(SessionStartedPrefix + newcomer.name, LineTimeoutMs));
    QVERIFY2(closeAndWaitForExit(run.tamsivo), "the program did not end when its window closed");
    QCOMPARE(run.tamsivo->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.tamsivo->process().exitCode(), 0);
    run.console.read();

    // Everything after the banner, each line whole and in its place.
    QVERIFY2(run.console.bytes().endsWith('\n'), "the console ends in a broken line");
    const QStringList lines = withoutCurrentAppTrace(run.console.lines());
    const qsizetype started = lines.indexOf(Banner);
    QVERIFY(started > 0);
    const QList<ExpectedLine> expected = desktop.changeLines(1, Changes)
            << ConsoleDesktop::changeLines(last, newcomer) << ConsoleDesktop::sessionEnd(newcomer)
            << ExpectedLine::exactly(NoActiveApp) << ExpectedLine::exactly(TrackingStopped);
    QString mismatch;
    QVERIFY2(linesMatch(lines.mid(started + 1), expected, &mismatch), qPrintable(mismatch));
    qInfo("%lld lines besides the trace, %lld bytes in all, each in its place", static_cast<long long>(lines.size()),
          static_cast<long long>(run.console.bytes().size()));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
