// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How soon the built program says "开始应用会话: NAME" after the focus moves,
// on each way it follows the window: BAMF and the X server under Xvfb with
// openbox, headless sway, headless KWin and headless GNOME Shell. Its
// standard output is a pipe read by a thread of its own that stamps each
// line as it arrives, so the commands that move the focus may block. Then the
// CPU a change costs the program on the X server's path, beside the program
// and bamfdaemon together on BAMF's.
//   source_latency_bench [bamf|x11|wlroots|kwin|gnome ...]   (all by default)

#include "bench_report.h"
#include "child_process.h"
#include "gnome_shell_session.h"
#include "headless_kwin.h"
#include "private_bus.h"
#include "process_watch.h"
#include "program_run.h"
#include "real_desktop.h"
#include "sources/bamf_names.h"
#include "sources/gnome_shell_names.h"
#include "sway_session.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using bench::SteadyClock;

namespace {

constexpr int Rounds = 3;
constexpr int ChangesPerRound = 50;
// Each window in front twice before anything is counted: the names are
// learnt, and start-up's first lookups and drawing are over.
constexpr int WarmUpChanges = 4;
// Between two changes, so that each change's work is over before the next.
constexpr int ChangeGapMs = 50;
// How long the console must stay quiet before a window's name is taken from it.
constexpr int LearnSettleMs = 500;
constexpr int LineTimeoutMs = 5000;
constexpr int StartTimeoutMs = 20000;
constexpr int PollMs = 1;
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t FailureLines = 30;
// The X server's path may cost a change at most this share of what BAMF's
// costs the program and bamfdaemon together.
constexpr double CpuShareAim = 0.5;
constexpr double MicrosecondsPerSecond = 1e6;

// Sway's events as swaymsg -r prints them, one a line.
const QByteArray SwayFocusEvent = QByteArrayLiteral("{ \"change\": \"focus\"");
constexpr int SubscribeAttempts = 10;
constexpr int SubscribeWaitMs = 500;

const QString Program = QStringLiteral("program");
const QString SourceLinePrefix = QStringLiteral("活动窗口来源: ");
const QByteArray SessionPrefix = ProgramRun::SessionStartedPrefix.toUtf8();

// Starts "$@" with its standard output on the pipe named first.
const QStringList ToPipe = { QStringLiteral("-c"), QStringLiteral("out=$1; shift; exec \"$@\" >\"$out\""),
                             QStringLiteral("sh") };

// One line a process wrote, stamped when the reader thread had it.
struct StampedLine
{
    SteadyClock::time_point at;
    QByteArray text;
};

// A named pipe that a process writes its standard output to, read by a
// thread of its own that stamps every line on arrival. The bench holds a
// write end too, so the pipe never reads as closed between writers.
class StampedPipe
{
public:
    StampedPipe()
    {
        _path = _dir.filePath(QStringLiteral("out"));
        const QByteArray path = QFile::encodeName(_path);
        if (!_dir.isValid() || ::mkfifo(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::pipe(_wake.data()) != 0)
            return;
        _fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        _heldWriter = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (_fd >= 0 && _heldWriter >= 0)
            _reader = std::thread([this] { _read(); });
    }
    ~StampedPipe()
    {
        if (_reader.joinable()) {
            const char stop = 0;
            [[maybe_unused]] const ssize_t written = ::write(_wake[1], &stop, 1);
            _reader.join();
        }
        for (const int fd : { _fd, _heldWriter, _wake[0], _wake[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    StampedPipe(const StampedPipe &) = delete;
    StampedPipe &operator=(const StampedPipe &) = delete;

    bool isOpen() const { return _reader.joinable(); }
    QString path() const { return _path; }

    // The first line from *from on that wanted accepts, once it has come;
    // *from moves past it. Events are handled while waiting.
    std::optional<StampedLine> waitFor(const std::function<bool(const QByteArray &)> &wanted, std::size_t *from,
                                       int timeoutMs = LineTimeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(_mutex);
                for (; *from < _lines.size(); ++*from) {
                    if (wanted(_lines[*from].text))
                        return _lines[(*from)++];
                }
            }
            if (deadline.hasExpired())
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents, PollMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
        }
    }

    // How many lines have come so far: where the next wait starts.
    std::size_t end()
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _lines.size();
    }

    // The last lines, for a failure's message.
    QByteArray tail(std::size_t count)
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        QByteArray text;
        for (std::size_t i = _lines.size() > count ? _lines.size() - count : 0; i < _lines.size(); ++i)
            text += _lines[i].text + '\n';
        return text;
    }

private:
    void _read()
    {
        std::array<pollfd, 2> fds = { { { _fd, POLLIN, 0 }, { _wake[0], POLLIN, 0 } } };
        std::array<char, ReadChunk> chunk {};
        QByteArray pending;
        while (::poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR) {
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;
            const ssize_t got = ::read(_fd, chunk.data(), chunk.size());
            const auto at = SteadyClock::now();
            if (got <= 0)
                continue;
            pending.append(chunk.data(), qsizetype(got));
            const std::lock_guard<std::mutex> lock(_mutex);
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                _lines.push_back({ at, pending.left(end) });
                pending.remove(0, end + 1);
            }
        }
    }

    QTemporaryDir _dir;
    QString _path;
    int _fd = -1;
    int _heldWriter = -1;
    std::array<int, 2> _wake = { -1, -1 };
    std::thread _reader;
    std::mutex _mutex;
    std::vector<StampedLine> _lines;
};

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QString distributionText(const std::vector<double> &milliseconds)
{
    const bench::Distribution d = bench::distributionOf(milliseconds);
    return QStringLiteral("median %1 ms, p99 %2 ms").arg(d.median, 0, 'f', 2).arg(d.p99, 0, 'f', 2);
}

// A window source under test: the built program on one desktop with two
// windows, the first of them in front when it starts, and how the focus
// moves between them.
struct Desktop
{
    QString label; // as the table names it
    QString sourceWord; // in the program's "活动窗口来源: " line
    QString command; // what moves the focus, for the table
    StampedPipe &console;
    std::function<bool(int window)> focus;
    // Where the desktop says it applied a change, when it says so cheaply:
    // its own announcements and the line that names window.
    QString appliedBy = {};
    StampedPipe *applied = nullptr;
    std::function<bool(const QByteArray &line, int window)> names = {};
    // The processes whose CPU a change costs, by name.
    QList<QPair<QString, qint64>> processes = {};

    QList<qint64> pids() const
    {
        QList<qint64> ids;
        for (const auto &[name, pid] : processes)
            ids << pid;
        return ids;
    }
};

// The CPU of the processes over one interval, seconds of all their threads.
class CpuSpan
{
public:
    explicit CpuSpan(const QList<qint64> &pids) : _pids(pids)
    {
        for (const qint64 pid : _pids)
            _before.push_back(bench::cpuOf(pid));
    }
    // Each process's seconds since the span began; nothing when one could not be read.
    std::optional<std::vector<double>> seconds() const
    {
        std::vector<double> spent;
        for (qsizetype i = 0; i < _pids.size(); ++i) {
            const std::optional<bench::CpuReading> &before = _before[std::size_t(i)];
            const std::optional<bench::CpuReading> after = bench::cpuOf(_pids[i]);
            if (!before || !after)
                return std::nullopt;
            spent.push_back(bench::threadSecondsBetween(*before, *after));
        }
        return spent;
    }

private:
    QList<qint64> _pids;
    std::vector<std::optional<bench::CpuReading>> _before;
};

struct Measured
{
    std::vector<double> fromCommand;
    std::vector<double> fromApplied;
    // Microseconds a change costs each process, its idle CPU over as long taken out.
    std::vector<double> cpuPerChange;
};

class Run
{
public:
    explicit Run(Desktop &desktop) : _d(desktop) { }

    // Why begin() or measure() failed.
    QString failure;

    // Waits for the program's choice and its first session.
    bool begin()
    {
        const auto chosen =
                _d.console.waitFor([](const QByteArray &line) { return line.startsWith(SourceLinePrefix.toUtf8()); },
                                   &_consoleAt, StartTimeoutMs);
        if (!chosen)
            return _fail(QStringLiteral("the program said no source"));
        std::printf("  %s\n", chosen->text.constData());
        if (!QString::fromUtf8(chosen->text).contains(_d.sourceWord))
            return _fail(QStringLiteral("the program chose another source than %1").arg(_d.sourceWord));
        // The session of what was in front at start-up, where there is one, comes before any change.
        _d.console.waitFor([](const QByteArray &line) { return line.startsWith(SessionPrefix); }, &_consoleAt);
        for (int i = 0; i < WarmUpChanges; ++i) {
            if (!_change(nullptr))
                return false;
        }
        std::printf("  windows: %s, %s\n", qPrintable(_names[0]), qPrintable(_names[1]));
        return _names[0] != _names[1] || _fail(QStringLiteral("both windows open sessions of %1").arg(_names[0]));
    }

    std::optional<Measured> measure()
    {
        Measured m;
        std::vector<double> busy(std::size_t(_d.processes.size()), 0);
        std::vector<double> idle(std::size_t(_d.processes.size()), 0);
        for (int round = 0; round < Rounds; ++round) {
            const auto start = SteadyClock::now();
            const CpuSpan changing(_d.pids());
            for (int i = 0; i < ChangesPerRound; ++i) {
                if (!_change(&m))
                    return std::nullopt;
            }
            const std::optional<std::vector<double>> spent = changing.seconds();
            const auto took = SteadyClock::now() - start;
            // The same processes as long again with nothing to do.
            const CpuSpan resting(_d.pids());
            QTest::qWait(int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            const std::optional<std::vector<double>> rested = resting.seconds();
            if (!spent || !rested) {
                _fail(QStringLiteral("the CPU of a process could not be read"));
                return std::nullopt;
            }
            std::printf("    round %d, CPU a change less idle:", round + 1);
            for (std::size_t p = 0; p < busy.size(); ++p) {
                busy[p] += (*spent)[p];
                idle[p] += (*rested)[p];
                std::printf(" %s %.0f us", qPrintable(_d.processes[qsizetype(p)].first),
                            ((*spent)[p] - (*rested)[p]) * MicrosecondsPerSecond / ChangesPerRound);
            }
            std::printf("\n");
        }
        for (std::size_t p = 0; p < busy.size(); ++p)
            m.cpuPerChange.push_back((busy[p] - idle[p]) * MicrosecondsPerSecond / (Rounds * ChangesPerRound));
        return m;
    }

private:
    // Moves the focus to the other window and waits for its session line;
    // the delays go into m when given, the names are learnt when not.
    bool _change(Measured *m)
    {
        const int to = 1 - _front;
        const std::size_t appliedFrom = _d.applied ? _d.applied->end() : 0;
        _appliedAt = appliedFrom;
        const auto commanded = SteadyClock::now();
        if (!_d.focus(to))
            return _fail(QStringLiteral("%1 did not move the focus").arg(_d.command));
        const QByteArray wanted = SessionPrefix + _names[to].toUtf8();
        const auto isSession = [](const QByteArray &text) { return text.startsWith(SessionPrefix); };
        std::optional<StampedLine> line;
        if (!_names[to].isEmpty()) {
            line = _d.console.waitFor([&](const QByteArray &text) { return text == wanted; }, &_consoleAt);
        } else {
            // Learnt from the last session once the console is quiet: the
            // program's own window may come in front while it starts.
            line = _d.console.waitFor(isSession, &_consoleAt);
            QTest::qWait(LearnSettleMs);
            while (const std::optional<StampedLine> later = _d.console.waitFor(isSession, &_consoleAt, 0))
                line = later;
            if (line)
                _names[to] = QString::fromUtf8(line->text.mid(SessionPrefix.size()));
        }
        if (!line)
            return _fail(QStringLiteral("no session line for window %1").arg(to));
        std::optional<StampedLine> applied;
        if (_d.applied) {
            applied = _d.applied->waitFor([&](const QByteArray &text) { return _d.names(text, to); }, &_appliedAt);
            if (!applied)
                return _fail(QStringLiteral("%1 did not report the change").arg(_d.appliedBy));
        }
        if (m) {
            m->fromCommand.push_back(millisecondsBetween(commanded, line->at));
            if (applied)
                m->fromApplied.push_back(millisecondsBetween(applied->at, line->at));
        }
        _front = to;
        QTest::qWait(ChangeGapMs);
        return true;
    }

    bool _fail(const QString &why)
    {
        failure = why;
        std::fprintf(stderr, "%s: %s\n--- the program's console, its last lines:\n%s\n", qPrintable(_d.label),
                     qPrintable(why), _d.console.tail(FailureLines).constData());
        return false;
    }

    Desktop &_d;
    std::size_t _consoleAt = 0;
    std::size_t _appliedAt = 0;
    int _front = 0;
    std::array<QString, 2> _names;
};

// The CPU figures of the two X11 paths, kept for the comparison at the end.
struct CpuFigures
{
    std::optional<double> bamfProgramAndDaemon;
    std::optional<double> x11Program;
};

void notMeasured(const QString &label, const QString &why)
{
    std::printf("  not measured: %s\n", qPrintable(why));
    bench::printResult(QStringLiteral("focus change to session line, %1").arg(label),
                       QStringLiteral("not measured: %1").arg(why));
}

std::optional<Measured> measure(Desktop &desktop)
{
    Run run(desktop);
    const std::optional<Measured> m = run.begin() ? run.measure() : std::nullopt;
    if (!m) {
        notMeasured(desktop.label, run.failure);
        return std::nullopt;
    }
    std::printf("  %d x %d changes, to the line \"%s\":\n    from %s: %s\n", Rounds, ChangesPerRound,
                SessionPrefix.constData(), qPrintable(desktop.command), qPrintable(distributionText(m->fromCommand)));
    bench::printResult(QStringLiteral("focus change to session line, %1, from %2").arg(desktop.label, desktop.command),
                       distributionText(m->fromCommand));
    if (!m->fromApplied.empty()) {
        std::printf("    from %s: %s\n", qPrintable(desktop.appliedBy), qPrintable(distributionText(m->fromApplied)));
        bench::printResult(QStringLiteral("  from %1").arg(desktop.appliedBy), distributionText(m->fromApplied));
    }
    return m;
}

// Starts the built program on x with its output on console.
XSession::Client *startOnX(XSession &x, StampedPipe &console, const QProcessEnvironment &environment)
{
    return x.startClient(QStringLiteral("/bin/sh"),
                         ToPipe + QStringList { console.path(), QStringLiteral(TAMSIVO_PROGRAM_PATH) },
                         { QStringLiteral("--name"), QStringLiteral("^Tamsivo$") }, environment);
}

// Starts the built program without a screen (Qt's offscreen platform) with its output on console.
bool startOffscreen(ChildProcess &program, StampedPipe &console, QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return program.start(QStringLiteral("/bin/sh"),
                         ToPipe + QStringList { console.path(), QStringLiteral(TAMSIVO_PROGRAM_PATH) }, environment);
}

// The two X11 paths on one display, xterm and xeyes as the two windows.
void measureX11(bool bamf, bool x11, CpuFigures &cpu)
{
    const QString missing = RealDesktop::missingParts();
    if (!missing.isEmpty()) {
        std::printf("\nX11\n");
        notMeasured(QStringLiteral("BAMF and X11"), missing);
        return;
    }
    XSession x;
    XSession::Client *xterm =
            x.startClient(QStringLiteral("xterm"), {}, { QStringLiteral("--class"), QStringLiteral("XTerm") });
    XSession::Client *xeyes =
            x.startClient(QStringLiteral("xeyes"), {}, { QStringLiteral("--class"), QStringLiteral("XEyes") });
    if (!x.isRunning() || !xterm || !xeyes) {
        std::printf("\nX11\n");
        notMeasured(QStringLiteral("BAMF and X11"), QStringLiteral("no X session: ") + x.errorString());
        return;
    }
    const std::array<quint64, 2> windows = { xterm->window(), xeyes->window() };
    // The window manager's _NET_ACTIVE_WINDOW, as xprop sees it change.
    StampedPipe activeWindow;
    ChildProcess spy;
    if (!activeWindow.isOpen()
        || !spy.start(QStringLiteral("/bin/sh"),
                      ToPipe
                              + QStringList { activeWindow.path(), QStringLiteral("stdbuf"), QStringLiteral("-oL"),
                                              QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("-spy"),
                                              QStringLiteral("_NET_ACTIVE_WINDOW") },
                      x.environment())) {
        notMeasured(QStringLiteral("BAMF and X11"), QStringLiteral("xprop did not start"));
        return;
    }
    const auto focus = [&](int window) { return x.focusWindow(windows[std::size_t(window)]); };
    const auto names = [&](const QByteArray &line, int window) {
        return line.endsWith("# 0x" + QByteArray::number(windows[std::size_t(window)], 16));
    };

    if (bamf) {
        std::printf("\nBAMF: bamfdaemon on a private bus, Xvfb + openbox\n");
        std::unique_ptr<PrivateBus> bus = RealDesktop::startBamfBus(x);
        QDBusConnection connection =
                bus ? bus->connect(QStringLiteral("source-latency-bench")) : QDBusConnection(QString());
        StampedPipe console;
        XSession::Client *program = nullptr;
        if (!bus || !x.focusWindow(windows[0])
            || !RealDesktop::startBamfOn(connection, RealDesktop::windowPath(windows[0]), StartTimeoutMs)) {
            notMeasured(QStringLiteral("BAMF"), QStringLiteral("bamfdaemon did not come up"));
        } else if (!(program = startOnX(x, console, bus->environment()))) {
            notMeasured(QStringLiteral("BAMF"), QStringLiteral("the program did not start: ") + x.errorString());
        } else {
            const qint64 daemon = qint64(connection.interface()->servicePid(bamf::Service).value());
            Desktop desktop { QStringLiteral("BAMF"),
                              QStringLiteral("BAMF"),
                              QStringLiteral("xdotool windowfocus"),
                              console,
                              focus,
                              QStringLiteral("_NET_ACTIVE_WINDOW set (xprop -spy)"),
                              &activeWindow,
                              names,
                              { { Program, program->process().processId() },
                                { QStringLiteral("bamfdaemon"), daemon } } };
            if (const std::optional<Measured> m = measure(desktop)) {
                std::printf("    CPU a change, idle taken out: program %.0f us, bamfdaemon %.0f us\n",
                            m->cpuPerChange[0], m->cpuPerChange[1]);
                cpu.bamfProgramAndDaemon = m->cpuPerChange[0] + m->cpuPerChange[1];
            }
            x.stopClient(program);
        }
    }
    if (x11) {
        std::printf("\nX11: the X server, a private bus without BAMF, Xvfb + openbox\n");
        PrivateBus bus;
        StampedPipe console;
        XSession::Client *program = nullptr;
        if (!bus.isRunning() || !x.focusWindow(windows[0])) {
            notMeasured(QStringLiteral("X11"), QStringLiteral("no private bus"));
        } else if (!(program = startOnX(x, console, bus.environment()))) {
            notMeasured(QStringLiteral("X11"), QStringLiteral("the program did not start: ") + x.errorString());
        } else {
            Desktop desktop { QStringLiteral("X11"),
                              QStringLiteral("X11"),
                              QStringLiteral("xdotool windowfocus"),
                              console,
                              focus,
                              QStringLiteral("_NET_ACTIVE_WINDOW set (xprop -spy)"),
                              &activeWindow,
                              names,
                              { { Program, program->process().processId() } } };
            if (const std::optional<Measured> m = measure(desktop)) {
                std::printf("    CPU a change, idle taken out: program %.0f us\n", m->cpuPerChange[0]);
                cpu.x11Program = m->cpuPerChange[0];
            }
            x.stopClient(program);
        }
    }
}

void measureWlroots()
{
    std::printf("\nwlroots: headless sway, two foot windows\n");
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty()) {
        notMeasured(QStringLiteral("wlroots (sway)"), QStringLiteral("sway or foot is not installed"));
        return;
    }
    SwaySession sway;
    const std::array<QString, 2> appIds = { QStringLiteral("org.tamsivo.BenchFirst"),
                                            QStringLiteral("org.tamsivo.BenchSecond") };
    if (!sway.isRunning() || !sway.startTerminal(appIds[0]) || !sway.startTerminal(appIds[1])) {
        notMeasured(QStringLiteral("wlroots (sway)"), QStringLiteral("sway did not come up: ") + sway.errorString());
        return;
    }
    const auto focus = [&](int window) {
        return sway.command(QStringLiteral("[app_id=\"%1\"] focus").arg(appIds[std::size_t(window)]));
    };
    // Sway's own word that the focus moved, from its event stream. Swaymsg
    // does not say when its subscription holds: a focus change seen does.
    StampedPipe events;
    ChildProcess subscriber;
    const auto subscribed = [&] {
        std::size_t eventsAt = 0;
        for (int attempt = 0; attempt < SubscribeAttempts; ++attempt) {
            if (!focus(attempt % 2))
                return false;
            if (events.waitFor([](const QByteArray &line) { return line.contains(SwayFocusEvent); }, &eventsAt,
                               SubscribeWaitMs))
                return true;
        }
        return false;
    };
    if (!events.isOpen()
        || !subscriber.start(QStringLiteral("/bin/sh"),
                             ToPipe
                                     + QStringList { events.path(), QStringLiteral("stdbuf"), QStringLiteral("-oL"),
                                                     QStringLiteral("swaymsg"), QStringLiteral("-s"), sway.swaySocket(),
                                                     QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("-t"),
                                                     QStringLiteral("subscribe"), QStringLiteral("[\"window\"]") })
        || !subscribed()) {
        notMeasured(QStringLiteral("wlroots (sway)"), QStringLiteral("sway's events could not be followed"));
        return;
    }
    // Whichever window the last attempt focused, the first is in front from here.
    if (!focus(0)) {
        notMeasured(QStringLiteral("wlroots (sway)"), QStringLiteral("the first window could not be focused"));
        return;
    }
    PrivateBus bus;
    QProcessEnvironment environment = sway.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    StampedPipe console;
    ChildProcess program;
    if (!bus.isRunning() || !startOffscreen(program, console, environment)) {
        notMeasured(QStringLiteral("wlroots (sway)"),
                    QStringLiteral("the program did not start: ") + program.errorString());
        return;
    }
    Desktop desktop { QStringLiteral("wlroots (sway)"),
                      QStringLiteral("zwlr_foreign_toplevel"),
                      QStringLiteral("swaymsg focus"),
                      console,
                      focus,
                      QStringLiteral("sway's focus event (swaymsg -m subscribe)"),
                      &events,
                      [&](const QByteArray &line, int window) {
                          return line.contains(SwayFocusEvent)
                                  && line.contains("\"app_id\": \"" + appIds[std::size_t(window)].toUtf8() + '"');
                      },
                      { { Program, program.process().processId() } } };
    measure(desktop);
}

void measureKWin()
{
    std::printf("\nKWin: headless kwin_wayland on a private bus, two GTK windows\n");
    if (const QString missing = HeadlessKWin::missingParts(); !missing.isEmpty()) {
        notMeasured(QStringLiteral("KWin"), missing);
        return;
    }
    PrivateBus bus;
    HeadlessKWin kwin(bus);
    const std::array<QString, 2> appIds = { QStringLiteral("org.tamsivo.BenchFirst"),
                                            QStringLiteral("org.tamsivo.BenchSecond") };
    ChildProcess first;
    ChildProcess second;
    if (!bus.isRunning() || !kwin.start() || !kwin.showWindow(first, appIds[0], QStringLiteral("first"))
        || !kwin.showWindow(second, appIds[1], QStringLiteral("second"))) {
        notMeasured(QStringLiteral("KWin"), QStringLiteral("KWin did not come up: ") + kwin.errorString());
        return;
    }
    // KWin gives the newest window the focus a moment after it is mapped.
    QTest::qWait(LearnSettleMs);
    if (!kwin.activate(appIds[0])) {
        notMeasured(QStringLiteral("KWin"), QStringLiteral("the first window could not be activated"));
        return;
    }
    StampedPipe console;
    ChildProcess program;
    if (!startOffscreen(program, console, kwin.clientEnvironment())) {
        notMeasured(QStringLiteral("KWin"), QStringLiteral("the program did not start: ") + program.errorString());
        return;
    }
    Desktop desktop { QStringLiteral("KWin"), QStringLiteral("KWin"),
                      QStringLiteral("the activating script's load and run"), console,
                      [&](int window) { return kwin.activate(appIds[std::size_t(window)]); } };
    desktop.processes = { { Program, program.process().processId() } };
    measure(desktop);
}

void measureGnomeShell()
{
    std::printf("\nGNOME Shell: headless gnome-shell with the program's extension, two GTK windows\n");
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty()) {
        notMeasured(QStringLiteral("GNOME Shell"), QStringLiteral("gnome-shell is not installed"));
        return;
    }
    GnomeShellSession shell({ QStringLiteral(TAMSIVO_EXTENSION_DATA_DIR) }, { gnomeshell::ExtensionUuid });
    const std::array<QString, 2> titles = { QStringLiteral("first"), QStringLiteral("second") };
    if (!shell.start({ gnomeshell::Service }) || !shell.openWindow(QStringLiteral("org.tamsivo.BenchFirst"), titles[0])
        || !shell.openWindow(QStringLiteral("org.tamsivo.BenchSecond"), titles[1]) || !shell.focus(titles[0])) {
        notMeasured(QStringLiteral("GNOME Shell"), QStringLiteral("the shell did not come up: ") + shell.errorString());
        return;
    }
    QProcessEnvironment environment = shell.sessionBus().environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    StampedPipe console;
    ChildProcess program;
    if (!startOffscreen(program, console, environment)) {
        notMeasured(QStringLiteral("GNOME Shell"),
                    QStringLiteral("the program did not start: ") + program.errorString());
        return;
    }
    Desktop desktop { QStringLiteral("GNOME Shell"), QStringLiteral("GNOME Shell"),
                      QStringLiteral("the shell's Eval that focuses"), console,
                      [&](int window) { return shell.focus(titles[std::size_t(window)]).has_value(); } };
    desktop.processes = { { Program, program.process().processId() } };
    measure(desktop);
}

void printCpuComparison(const CpuFigures &cpu)
{
    if (!cpu.bamfProgramAndDaemon || !cpu.x11Program) {
        bench::printResult(QStringLiteral("CPU a change, X11 source / (program + bamfdaemon on BAMF)"),
                           QStringLiteral("not measured"));
        return;
    }
    const double ratio = *cpu.x11Program / *cpu.bamfProgramAndDaemon;
    bench::printResult(QStringLiteral("CPU a change (all threads, idle taken out), BAMF: program + bamfdaemon"),
                       QStringLiteral("%1 us").arg(*cpu.bamfProgramAndDaemon, 0, 'f', 0));
    bench::printResult(QStringLiteral("  X11 source: program"),
                       QStringLiteral("%1 us").arg(*cpu.x11Program, 0, 'f', 0));
    bench::printResult(QStringLiteral("  X11 / BAMF"), QStringLiteral("%1 x").arg(ratio, 0, 'f', 2),
                       QStringLiteral("<= %1 x").arg(CpuShareAim), ratio <= CpuShareAim);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList wanted = app.arguments().mid(1);
    const QStringList known = { QStringLiteral("bamf"), QStringLiteral("x11"), QStringLiteral("wlroots"),
                                QStringLiteral("kwin"), QStringLiteral("gnome") };
    for (const QString &source : wanted) {
        if (!known.contains(source)) {
            std::fprintf(stderr, "usage: %s [%s ...]\n", argv[0], qPrintable(known.join(QLatin1Char('|'))));
            return 2;
        }
    }
    if (wanted.isEmpty())
        wanted = known;
    std::printf("focus change to the program's session line, %d x %d changes a source, %d ms apart\n"
                "  program: %s\n",
                Rounds, ChangesPerRound, ChangeGapMs, TAMSIVO_PROGRAM_PATH);
    CpuFigures cpu;
    if (wanted.contains(QStringLiteral("bamf")) || wanted.contains(QStringLiteral("x11")))
        measureX11(wanted.contains(QStringLiteral("bamf")), wanted.contains(QStringLiteral("x11")), cpu);
    if (wanted.contains(QStringLiteral("wlroots")))
        measureWlroots();
    if (wanted.contains(QStringLiteral("kwin")))
        measureKWin();
    if (wanted.contains(QStringLiteral("gnome")))
        measureGnomeShell();
    if (wanted.contains(QStringLiteral("bamf")) && wanted.contains(QStringLiteral("x11")))
        printCpuComparison(cpu);
    return 0;
}
