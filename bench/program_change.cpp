// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "program_change.h"

#include "bench_report.h"
#include "child_process.h"
#include "example_desktop.h"
#include "fake_bamf_process.h"
#include "private_bus.h"
#include "process_watch.h"
#include "x_session.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

namespace {

constexpr int Rounds = 3;
constexpr int ChangesPerRound = 200;
// Lets start-up, its first drawing and Qt's first use of each font end.
constexpr int WarmUpChanges = 20;
constexpr int StartSettleMs = 2000;
// The real daemon's two signals of one focus change come 0.5-0.75 ms apart.
constexpr auto SignalGap = std::chrono::microseconds(600);
// Between two changes, so that each change's drawing is over before the next.
constexpr int ChangeGapMs = 20;
constexpr int StartTimeoutMs = 20000;
constexpr int ChangeTimeoutMs = 5000;
constexpr std::chrono::milliseconds MonitorStartTimeout { 5000 };
constexpr int MonitorSettleMs = 200;
// A change may cost the program 1.5 x what it costs the bare client, and its
// first call may come this long after the second signal.
constexpr double CpuRatioAim = 1.5;
constexpr double FirstCallAimUs = 500;
constexpr double MicrosecondsPerSecond = 1e6;

const QByteArray StartedLine = QByteArrayLiteral("Tamsivo已启动...");
const QByteArray ProgramChanged = QByteArrayLiteral("开始应用会话: ");
const QByteArray BareReady = QByteArrayLiteral("ready ");
const QByteArray BareChanged = QByteArrayLiteral("changed ");
const QString BamfInterfaces = QStringLiteral("org.ayatana.bamf.");

// A process that announces each change it has handled with a line.
struct Listener
{
    QProcess &process;
    QByteArray announcement;
    QByteArray seen = {};

    bool handled(const QString &name)
    {
        // The newline is part of the match, so a name that is only the beginning of the announced
        // one does not count.
        const bool found = waitForOutput(process, announcement + name.toUtf8() + '\n', seen, ChangeTimeoutMs);
        // The windows come round again, so an old line left here would pass for the announcement
        // of a later change to the same window.
        seen.clear();
        return found;
    }
};

// When signals and method calls passed the bus, from dbus-monitor --profile.
class WireTimes
{
public:
    bool start(const PrivateBus &bus)
    {
        // Its first line is the column header, printed once it is monitoring.
        return _monitor.start(QStringLiteral("dbus-monitor"),
                              { QStringLiteral("--address"), bus.address(), QStringLiteral("--profile") })
                && _monitor.readLine(MonitorStartTimeout);
    }

    // The seconds of every ActiveWindowChanged from signaller, and of every
    // call to the daemon by each sender.
    void stop(const QString &signaller)
    {
        // Gives the monitor time to print the last messages before it is stopped; its output is
        // parsed only after that.
        QTest::qWait(MonitorSettleMs);
        _monitor.stop();
        for (const QByteArray &line : _monitor.process().readAll().split('\n')) {
            // type  time  serial  sender  destination  path  interface  member
            const QList<QByteArray> fields = line.split('\t');
            // Skips the empty piece after the last newline and any record too short to have a
            // member column, which is read as fields[7] below.
            if (fields.size() < 8)
                continue;
            const double time = fields[1].toDouble();
            const QString sender = QString::fromUtf8(fields[3]);
            if (fields[0] == "sig" && sender == signaller && fields[7] == "ActiveWindowChanged")
                signalTimes << time;
            else if (fields[0] == "mc" && QString::fromUtf8(fields[6]).startsWith(BamfInterfaces))
                calls[sender] << time;
        }
    }

    // Microseconds from the second signal of each change to the sender's
    // first call after it.
    std::vector<double> firstCallDelays(const QString &sender) const
    {
        const QList<double> made = calls.value(sender);
        std::vector<double> delays;
        // Signals come in pairs, so the odd indexes 1, 3, 5 are the second ones. This holds only
        // if the monitor started between two changes, not inside one.
        for (qsizetype second = 1; second < signalTimes.size(); second += 2) {
            // The search needs ascending times, which the monitor's output order gives. With a
            // second signal at 10.0006 s and calls at 10.0002 and 10.0009 s, it finds 10.0009, a
            // delay of 300 us.
            const auto first = std::lower_bound(made.cbegin(), made.cend(), signalTimes[second]);
            // A signal with no call after it adds no entry, so the result can be shorter than the
            // number of changes.
            if (first != made.cend())
                delays.push_back((*first - signalTimes[second]) * MicrosecondsPerSecond);
        }
        return delays;
    }

    // In seconds and in the order the monitor printed them, two for each change.
    QList<double> signalTimes;
    // Keyed by the sender's name on the bus, as the monitor prints it.
    QHash<QString, QList<double>> calls;

private:
    ChildProcess _monitor;
};

class FocusChanges
{
public:
    FocusChanges(FakeBamfProcess &fake, Listener &program, Listener &bare) : _fake(fake), _program(program), _bare(bare)
    { }

    // One focus change, as the real daemon sends it, handled by both.
    bool change()
    {
        const FakeDesktop::Window &from = ExampleWindows[_next % ExampleWindowCount];
        const FakeDesktop::Window &to = ExampleWindows[++_next % ExampleWindowCount];
        if (!_fake.emitActiveWindowChanged(from.path, QString()))
            return false;
        const auto firstSent = SteadyClock::now();
        while (SteadyClock::now() - firstSent < SignalGap) {
        }
        if (!_fake.emitActiveWindowChanged(QString(), to.path))
            return false;
        if (!_program.handled(to.name) || !_bare.handled(to.name))
            return false;
        QTest::qWait(ChangeGapMs);
        return true;
    }

    bool changes(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!change())
                return false;
        }
        return true;
    }

private:
    FakeBamfProcess &_fake;
    Listener &_program;
    Listener &_bare;
    long _next = 0;
};

// The CPU of one process over one round, in microseconds per change, and
// its context switches.
struct RoundCpu
{
    qint64 pid = 0;
    CpuReading before;
    QHash<QString, long> switchesBefore = {};

    bool begin()
    {
        const std::optional<CpuReading> now = cpuOf(pid);
        before = now.value_or(CpuReading {});
        switchesBefore = contextSwitchesOf(pid);
        return now.has_value();
    }
    // Per change, by thread name, busiest first, and their sum.
    QString switchesPerChange() const
    {
        const QHash<QString, long> after = contextSwitchesOf(pid);
        QList<std::pair<double, QString>> byThread;
        double total = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const double perChange = double(it.value() - switchesBefore.value(it.key(), 0)) / ChangesPerRound;
            total += perChange;
            if (perChange > 0)
                byThread.append({ perChange, it.key() });
        }
        std::sort(byThread.begin(), byThread.end(), std::greater<>());
        QStringList parts;
        for (const auto &[perChange, name] : byThread)
            parts << QStringLiteral("%1 %2").arg(name).arg(perChange, 0, 'f', 1);
        return QStringLiteral("%1 (%2)").arg(total, 0, 'f', 1).arg(parts.join(QStringLiteral(", ")));
    }
    std::optional<double> perChange() const
    {
        const std::optional<CpuReading> after = cpuOf(pid);
        if (!after)
            return std::nullopt;
        return threadSecondsBetween(before, *after) * MicrosecondsPerSecond / ChangesPerRound;
    }
};

} // namespace

bool measureProgramChanges(const QString &program, const QString &bareClient)
{
    std::printf("\nthe program with its window, %d x %d focus changes of two signals %lld us apart, beside the "
                "bare client\n  program: %s\n",
                Rounds, ChangesPerRound, static_cast<long long>(SignalGap.count()), qPrintable(program));
    XSession x;
    if (!x.isRunning()) {
        std::fprintf(stderr, "no X session: %s\n", qPrintable(x.errorString()));
        return false;
    }
    PrivateBus bus;
    FakeBamfProcess fake(bus);
    if (!bus.isRunning() || !fake.start() || !fake.loadScenario(exampleDesktop())) {
        std::fprintf(stderr, "no private bus or fake daemon\n");
        return false;
    }
    XSession::Client *tamsivo =
            x.startClient(program, {}, { QStringLiteral("--name"), QStringLiteral("^Tamsivo$") }, bus.environment());
    QByteArray console;
    if (!tamsivo || !waitForOutput(tamsivo->process(), StartedLine, console, StartTimeoutMs)) {
        std::fprintf(stderr, "tamsivo did not come up: %s\n", qPrintable(x.errorString()));
        return false;
    }
    ChildProcess bare;
    const bool bareStarted = bare.start(bareClient, {}, bus.environment());
    const QByteArray ready = bareStarted ? bare.readLine().value_or(QByteArray()) : QByteArray();
    if (!ready.startsWith(BareReady)) {
        std::fprintf(stderr, "the bare client did not come up: %s\n", qPrintable(bare.errorString()));
        return false;
    }
    const QString bareName = QString::fromUtf8(ready.mid(BareReady.size()));

    Listener programListener { tamsivo->process(), ProgramChanged };
    Listener bareListener { bare.process(), BareChanged };
    FocusChanges focus(fake, programListener, bareListener);
    QTest::qWait(StartSettleMs);
    if (!focus.changes(WarmUpChanges)) {
        std::fprintf(stderr, "a warm-up change was not handled\n");
        return false;
    }

    WireTimes wire;
    if (!wire.start(bus))
        return false;
    std::vector<double> programCpu;
    std::vector<double> bareCpu;
    RoundCpu programRound { tamsivo->process().processId(), {} };
    RoundCpu bareRound { bare.process().processId(), {} };
    for (int round = 0; round < Rounds; ++round) {
        if (!programRound.begin() || !bareRound.begin() || !focus.changes(ChangesPerRound)) {
            std::fprintf(stderr, "round %d failed\n", round + 1);
            return false;
        }
        const std::optional<double> programUs = programRound.perChange();
        const std::optional<double> bareUs = bareRound.perChange();
        if (!programUs || !bareUs)
            return false;
        programCpu.push_back(*programUs);
        bareCpu.push_back(*bareUs);
        std::printf("  round %d: CPU per change, all threads: tamsivo %7.1f us, bare client %7.1f us, %.2f x\n",
                    round + 1, *programUs, *bareUs, *programUs / *bareUs);
        std::printf("           context switches per change: tamsivo %s; bare client %s\n",
                    qPrintable(programRound.switchesPerChange()), qPrintable(bareRound.switchesPerChange()));
    }
    wire.stop(fake.uniqueName());
    const QString programName = [&] {
        for (auto it = wire.calls.cbegin(); it != wire.calls.cend(); ++it) {
            if (it.key() != bareName)
                return it.key();
        }
        return QString();
    }();
    const std::vector<double> programDelays = wire.firstCallDelays(programName);
    const std::vector<double> bareDelays = wire.firstCallDelays(bareName);
    if (programDelays.empty() || bareDelays.empty()) {
        std::fprintf(stderr, "no calls seen on the wire after the second signals\n");
        return false;
    }

    const Distribution programPerChange = distributionOf(programCpu);
    const Distribution anchor = distributionOf(bareCpu);
    const Distribution programDelay = distributionOf(programDelays);
    const Distribution bareDelay = distributionOf(bareDelays);
    const double ratio = programPerChange.median / anchor.median;
    std::printf("  first call after the second signal (dbus-monitor, %zu changes): tamsivo median %.0f us p99 %.0f us,"
                " bare client median %.0f us p99 %.0f us\n",
                programDelays.size(), programDelay.median, programDelay.p99, bareDelay.median, bareDelay.p99);
    printResult(QStringLiteral("window change, program with its window (Xvfb), %1 x %2 changes of two signals")
                        .arg(Rounds)
                        .arg(ChangesPerRound),
                QStringLiteral("CPU median %1 us a change").arg(programPerChange.median, 0, 'f', 0));
    printResult(QStringLiteral("  / bare QtDBus client, same calls, same bus (median %1 us)")
                        .arg(anchor.median, 0, 'f', 0),
                QStringLiteral("%1 x").arg(ratio, 0, 'f', 2), QStringLiteral("<= %1 x").arg(CpuRatioAim),
                ratio <= CpuRatioAim);
    printResult(QStringLiteral("  first call after the second signal (bare client median %1 us)")
                        .arg(bareDelay.median, 0, 'f', 0),
                QStringLiteral("median %1 us, p99 %2 us")
                        .arg(programDelay.median, 0, 'f', 0)
                        .arg(programDelay.p99, 0, 'f', 0),
                QStringLiteral("<= %1 us").arg(FirstCallAimUs), programDelay.median <= FirstCallAimUs);
    return true;
}

} // namespace bench
