// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How long one window change takes, from BAMF's ActiveWindowChanged to the
// tracker's app_changed, beside the bare round trip of one method call to the
// same daemon. The daemon is the fake one, a process of its own on a private
// bus; the tracker runs here on a connection of its own.
//
// Then what a change costs the built program with its window, beside a bare
// client making the same calls (program_change.h).
//
//   window_change_bench [changes]     (default 10,000 per daemon shape)
//   window_change_bench 0 program     the program's part alone, with another
//                                     build of tamsivo, to compare one with another
//
// A change is timed from the return of the EmitSignal control call: the fake
// sends the signal before it answers that call, so from then on the signal is
// on its way to the tracker. What the tracker sends for a change is counted
// twice: in the fake's own call log, and on the wire with dbus-monitor.

#include "bench_report.h"
#include "child_process.h"
#include "example_desktop.h"
#include "fake_bamf_process.h"
#include "private_bus.h"
#include "program_change.h"
#include "sources/bamf_names.h"
#include "sources/bamf_source.h"
#include "test_apps.h"
#include "tracker.h"
#include "tracking_start.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using bench::Distribution;
using bench::SteadyClock;

namespace {

constexpr long DefaultChanges = 10000;
constexpr long WarmUpChanges = 200;
// Changes watched on the wire; dbus-monitor's own work would slow the timed ones.
constexpr long CountedChanges = 200;
// The ratio of a change to its round trips that the program aims to stay under.
constexpr double RatioAim = 1.2;
// A change that has not arrived by then is lost; the run is not worth going on.
constexpr int ChangeTimeoutMs = 5000;
constexpr std::chrono::milliseconds MonitorStartTimeout { 5000 };
constexpr int MonitorSettleMs = 200;

const QString BusDaemon = QStringLiteral("org.freedesktop.DBus");
using bamf::ViewInterface;
using bench::ExampleWindowCount;
using bench::ExampleWindows;

// How the daemon names a window's application: the real BAMF answers only
// Parents, so the tracker tries three methods in vain first; an older one
// answers the first method tried.
struct DaemonShape
{
    const char *description;
    QString lookup;
};

const DaemonShape Shapes[] = {
    { "as the real daemon (Parents, after 3 refused lookups)", bamf::Parents },
    { "answering Application", bamf::Application },
};

FakeScenario scenarioOf(const DaemonShape &shape)
{
    return bench::exampleDesktop(shape.lookup);
}

// Makes the fake announce window changes and waits for each to come out of
// the tracker as app_changed.
class ChangeDriver
{
public:
    ChangeDriver(FakeBamfProcess &fake, AppUsageTracker &tracker) : _fake(fake)
    {
        QObject::connect(&tracker, &AppUsageTracker::app_changed, &_loop, [this] {
            _arrived = SteadyClock::now();
            _loop.quit();
        });
        _timeout.setSingleShot(true);
        _timeout.setInterval(ChangeTimeoutMs);
        QObject::connect(&_timeout, &QTimer::timeout, &_loop, [this] { _loop.exit(1); });
    }

    // The microseconds from the signal's sending to app_changed, or a negative
    // number when the change was lost.
    double change()
    {
        const QString &from = ExampleWindows[_next % ExampleWindowCount].path;
        const QString &to = ExampleWindows[++_next % ExampleWindowCount].path;
        if (!_fake.emitActiveWindowChanged(from, to))
            return -1;
        const auto sent = SteadyClock::now();
        _timeout.start();
        const int outcome = _loop.exec();
        _timeout.stop();
        if (outcome != 0)
            return -1;
        return std::chrono::duration<double, std::micro>(_arrived - sent).count();
    }

    bool changes(long count)
    {
        for (long i = 0; i < count; ++i) {
            if (change() < 0)
                return false;
        }
        return true;
    }

private:
    FakeBamfProcess &_fake;
    QEventLoop _loop;
    QTimer _timeout;
    SteadyClock::time_point _arrived;
    long _next = 0;
};

// A plain method call to the daemon, without a proxy; its time in
// microseconds, or a negative number when it failed.
double bareRoundTrip(const QDBusConnection &connection)
{
    static const QDBusMessage call =
            QDBusMessage::createMethodCall(bamf::Service, ExampleWindows[0].application, ViewInterface, bamf::Name);
    const auto start = SteadyClock::now();
    const QDBusMessage reply = connection.call(call);
    const double time = bench::microsecondsSince(start);
    return reply.type() == QDBusMessage::ReplyMessage ? time : -1;
}

// Takes ActiveWindowChanged and does nothing with it: what the delivery of
// the signal costs by itself.
class BareListener : public QObject
{
    Q_OBJECT

public:
    bool listenOn(QDBusConnection &connection)
    {
        return connection.connect(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindowChanged,
                                  this, SLOT(onActiveWindowChanged(QString, QString)));
    }

Q_SIGNALS:
    void heard();

public Q_SLOTS:
    void onActiveWindowChanged(const QString &, const QString &) { Q_EMIT heard(); }
};

std::vector<double> bareDeliveries(FakeBamfProcess &fake, QDBusConnection &connection, long count)
{
    BareListener listener;
    if (!listener.listenOn(connection))
        return {};
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setInterval(ChangeTimeoutMs);
    SteadyClock::time_point heardAt;
    QObject::connect(&listener, &BareListener::heard, &loop, [&] {
        heardAt = SteadyClock::now();
        loop.quit();
    });
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    std::vector<double> times;
    for (long i = 0; i < count; ++i) {
        if (!fake.emitActiveWindowChanged(ExampleWindows[i % ExampleWindowCount].path,
                                          ExampleWindows[(i + 1) % ExampleWindowCount].path))
            return {};
        const auto sent = SteadyClock::now();
        timeout.start();
        if (loop.exec() != 0)
            return {};
        times.push_back(std::chrono::duration<double, std::micro>(heardAt - sent).count());
    }
    return times;
}

// Method calls one sender put on the bus while dbus-monitor watched, by
// "destination interface.member".
class WireCount
{
public:
    bool start(const PrivateBus &bus)
    {
        // Its first line is the column header, printed once it is monitoring.
        return _monitor.start(QStringLiteral("dbus-monitor"),
                              { QStringLiteral("--address"), bus.address(), QStringLiteral("--profile") })
                && _monitor.readLine(MonitorStartTimeout);
    }

    QMap<QString, long> stop(const QString &sender)
    {
        // dbus-monitor prints each message as it sees it; give the last ones time.
        QEventLoop settle;
        QTimer::singleShot(MonitorSettleMs, &settle, &QEventLoop::quit);
        settle.exec();
        _monitor.stop();
        QMap<QString, long> calls;
        for (const QByteArray &line : _monitor.process().readAll().split('\n')) {
            // mc  time  serial  sender  destination  path  interface  member
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() < 8 || fields[0] != "mc" || QString::fromUtf8(fields[3]) != sender)
                continue;
            ++calls[QStringLiteral("%1 %2.%3")
                            .arg(QString::fromUtf8(fields[4]), QString::fromUtf8(fields[6]),
                                 QString::fromUtf8(fields[7]))];
        }
        return calls;
    }

private:
    ChildProcess _monitor;
};

// One round of each: a change and a bare call, both on the tracker's
// connection, so that the two meet the same load on the machine.
struct Samples
{
    std::vector<double> change;
    std::vector<double> changeThreadCpu;
    std::vector<double> bareCall;
};

struct ShapeResult
{
    Distribution change;
    Distribution changeThreadCpu;
    Distribution bareCall;
    double callsPerChange = 0;
    double ratio = 0;
};

// The calls a change makes, from the fake's log and from the wire; returns
// those the tracker waits for, per change.
std::optional<double> countCalls(const DaemonShape &shape, PrivateBus &bus, FakeBamfProcess &fake, ChangeDriver &driver,
                                 const QString &sender)
{
    // Reloading the scenario clears the fake's log.
    if (!fake.loadScenario(scenarioOf(shape)))
        return std::nullopt;
    WireCount wire;
    if (!wire.start(bus))
        return std::nullopt;
    {
        const bench::SilencedStdout silenced;
        if (!driver.changes(CountedChanges))
            return std::nullopt;
    }
    const QMap<QString, long> onWire = wire.stop(sender);
    QMap<QString, long> atDaemon;
    for (const FakeCall &call : fake.calls())
        ++atDaemon[QStringLiteral("%1.%2").arg(call.interface, call.member)];

    const auto perChange = [](long count) { return static_cast<double>(count) / CountedChanges; };
    long awaited = 0;
    std::printf("  sent by the tracker per change (dbus-monitor, %ld changes):\n", CountedChanges);
    for (auto it = onWire.cbegin(); it != onWire.cend(); ++it) {
        std::printf("    %6.2f  %s\n", perChange(it.value()), qPrintable(it.key()));
        // Qt sends AddMatch and RemoveMatch without waiting for the answer.
        const bool toBusDaemon = it.key().startsWith(BusDaemon + QLatin1Char(' '));
        if (!toBusDaemon || it.key().endsWith(QLatin1String(".GetNameOwner")))
            awaited += it.value();
    }
    std::printf("  received by the daemon per change (its call log):\n");
    for (auto it = atDaemon.cbegin(); it != atDaemon.cend(); ++it)
        std::printf("    %6.2f  %s\n", perChange(it.value()), qPrintable(it.key()));
    return perChange(awaited);
}

double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

std::optional<ShapeResult> measureShape(const DaemonShape &shape, long changes, PrivateBus &bus, FakeBamfProcess &fake,
                                        const QString &connectionName)
{
    std::printf("\ndaemon %s\n", shape.description);
    if (!fake.loadScenario(scenarioOf(shape)))
        return std::nullopt;
    // A connection of its own per shape, so Qt's introspection cache starts empty.
    const QDBusConnection connection = bus.connect(connectionName);
    AppUsageTracker tracker(std::make_unique<BamfSource>(connection));
    ChangeDriver driver(fake, tracker);
    {
        const bench::SilencedStdout silenced;
        if (!startTracking(tracker) || !driver.changes(WarmUpChanges))
            return std::nullopt;
    }
    const std::optional<double> callsPerChange = countCalls(shape, bus, fake, driver, connection.baseService());
    if (!callsPerChange)
        return std::nullopt;

    Samples samples;
    {
        const bench::SilencedStdout silenced;
        for (long i = 0; i < changes; ++i) {
            const double cpuBefore = threadCpuMicroseconds();
            const double change = driver.change();
            const double cpu = threadCpuMicroseconds() - cpuBefore;
            const double bare = bareRoundTrip(connection);
            if (change < 0 || bare < 0)
                return std::nullopt;
            samples.change.push_back(change);
            samples.changeThreadCpu.push_back(cpu);
            samples.bareCall.push_back(bare);
        }
    }

    ShapeResult result;
    result.change = bench::distributionOf(samples.change);
    result.changeThreadCpu = bench::distributionOf(samples.changeThreadCpu);
    result.bareCall = bench::distributionOf(samples.bareCall);
    result.callsPerChange = *callsPerChange;
    result.ratio = result.change.median / (result.callsPerChange * result.bareCall.median);
    std::printf("  change            median %7.1f us  p99 %7.1f us  (%ld changes)\n", result.change.median,
                result.change.p99, changes);
    std::printf("  bare round trip   median %7.1f us  p99 %7.1f us  (one after each change)\n", result.bareCall.median,
                result.bareCall.p99);
    std::printf("  GUI thread CPU per change      median %7.1f us\n", result.changeThreadCpu.median);
    const double calls = result.callsPerChange * result.bareCall.median;
    std::printf("  split of the median: %.0f calls %.0f us, rest %.0f us\n", result.callsPerChange, calls,
                result.change.median - calls);
    std::printf("  change / (%.0f x bare round trip) = %.2f\n", result.callsPerChange, result.ratio);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const long changes = argc > 1 ? std::atol(argv[1]) : DefaultChanges;
    const QString bareClient = QStringLiteral(BARE_CHANGE_CLIENT_PATH);
    if (argc > 2)
        return bench::measureProgramChanges(QString::fromLocal8Bit(argv[2]), bareClient) ? 0 : 1;

    PrivateBus bus;
    FakeBamfProcess fake(bus);
    if (!bus.isRunning() || !fake.start()) {
        std::fprintf(stderr, "no private bus or fake daemon\n");
        return 1;
    }
    if (!fake.loadScenario(scenarioOf(Shapes[0])))
        return 1;

    QDBusConnection listening = bus.connect(QStringLiteral("bench-bare-listener"));
    const std::vector<double> deliveries = bareDeliveries(fake, listening, changes);
    if (deliveries.empty()) {
        std::fprintf(stderr, "the bare signal measurement failed\n");
        return 1;
    }
    const Distribution delivery = bench::distributionOf(deliveries);
    std::printf("signal delivered to a slot that does nothing: median %.1f us, p99 %.1f us (%ld signals)\n",
                delivery.median, delivery.p99, changes);

    int shapeNumber = 0;
    for (const DaemonShape &shape : Shapes) {
        const std::optional<ShapeResult> result =
                measureShape(shape, changes, bus, fake, QStringLiteral("bench-tracker-%1").arg(++shapeNumber));
        if (!result) {
            std::fprintf(stderr, "the change benchmark failed for the daemon %s\n", shape.description);
            return 1;
        }
        const QString where = QString::fromLatin1(shape.description);
        bench::printResult(QStringLiteral("window change, daemon %1").arg(where),
                           QStringLiteral("median %1 us, p99 %2 us")
                                   .arg(result->change.median, 0, 'f', 0)
                                   .arg(result->change.p99, 0, 'f', 0));
        bench::printResult(QStringLiteral("  change / (%1 calls x bare round trip, median %2 us)")
                                   .arg(result->callsPerChange, 0, 'f', 0)
                                   .arg(result->bareCall.median, 0, 'f', 0),
                           QString::number(result->ratio, 'f', 2), QStringLiteral("<= %1").arg(RatioAim),
                           result->ratio <= RatioAim);
    }
    return bench::measureProgramChanges(QStringLiteral(TAMSIVO_PROGRAM_PATH), bareClient) ? 0 : 1;
}

#include "window_change_bench.moc"
