// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Time that is not use, with the built program: the machine asleep, the
// screen locked (a stand-in logind on a private bus that stands for the
// system bus), the wall clock stepped under the program (libfaketime), and
// a window daemon that stops answering, goes away or comes late. The console
// is checked line by line, and an export made from the window afterwards.

#include "console_desktop.h"
#include "expected_lines.h"
#include "fake_bamf_process.h"
#include "fake_logind.h"
#include "private_bus.h"
#include "program_run.h"
#include "sources/logind_names.h"
#include "x_session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

using namespace ProgramRun;

namespace {

const QString TamsivoProgram = QStringLiteral(TAMSIVO_PROGRAM_PATH);
// Found where the system keeps it, whatever the architecture.
const QString FakeTimeLibrary = QStringLiteral(TAMSIVO_FAKETIME_LIBRARY);

const QString GoingToSleep = QStringLiteral("系统即将休眠");
const QString WokeUp = QStringLiteral("系统已唤醒");
const QString ScreenLocked = QStringLiteral("屏幕已锁定");
const QString ScreenUnlocked = QStringLiteral("屏幕已解锁");
const QString ExportedPrefix = QStringLiteral("数据已导出到: ");
const QString NoDaemon = QStringLiteral("BAMF匹配器接口无效");
const QString NoDaemonReason =
        QStringLiteral("无法跟踪活动窗口: 没有找到图形会话（DISPLAY与WAYLAND_DISPLAY都未设置）；"
                       "BAMF服务（org.ayatana.bamf）没有运行，会话DBus也无法启动它；请安装bamfdaemon");
const QString DaemonUnanswered = QStringLiteral("处理窗口变化时出错: BAMF服务没有应答");

// A look-alike needs no lines to be ignored; this long it has to show any.
constexpr int SettleMs = 300;
// The console shows durations to a tenth of a second.
constexpr double DurationRounding = 0.05;
// How far a session's length may stray from what the test saw of it: the
// test reads the console a little after the program writes it.
constexpr double ObservationSlack = 0.5;
// A daemon that stopped answering answers its calls this late, far beyond
// any bound the program sets itself.
constexpr int StalledReplyMs = 30000;
// How long the test watches the window while the daemon does not answer,
// and the longest pause between two refreshes it accepts; left alone, a
// stalled daemon held the window for 25 s per call.
constexpr int StallWatchMs = 4000;
constexpr double LongestRefreshGap = 3.0;
// The program asks a silent daemon again after 5 s at the most.
constexpr int RecoveryTimeoutMs = 10000;
constexpr int MicrosPerSecond = 1000000;

ExpectedLine exactly(const QString &line)
{
    return ExpectedLine::exactly(line);
}

// What the user does, or what logind or the window daemon reports.
enum class Event { Sleep, Wake, Lock, Unlock, LookAlikeSleep, LookAlikeLock, WindowChange };

struct Step
{
    Event event;
    QList<ExpectedLine> lines;
};
using Steps = QList<Step>;

// One session of an export, its instants in microseconds of local time.
struct ExportedSession
{
    QString key;
    qint64 start = 0;
    qint64 end = 0;
    double duration = 0;
};

// "2026-01-01T10:00:00.123456" (or without the fraction) as microseconds
// since the epoch, in the zone the program runs in (UTC in these tests).
std::optional<qint64> exportedMicros(const QString &timestamp)
{
    const qsizetype dot = timestamp.indexOf(QLatin1Char('.'));
    QDateTime whole = QDateTime::fromString(timestamp.left(dot), Qt::ISODate);
    whole.setTimeZone(QTimeZone::utc());
    if (!whole.isValid())
        return std::nullopt;
    qint64 fraction = 0;
    if (dot >= 0) {
        const QString digits = timestamp.mid(dot + 1);
        bool ok = false;
        fraction = digits.toLongLong(&ok);
        if (!ok || digits.size() != 6)
            return std::nullopt;
    }
    return whole.toSecsSinceEpoch() * MicrosPerSecond + fraction;
}

// The sessions of an exported file in the order they began, or why they
// cannot be read or do not add up: every end is its start plus its duration
// to the microsecond, nothing is negative, and each total is the sum of its
// sessions.
QString readExport(const QString &path, QList<ExportedSession> *sessions)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(path);
    const QJsonObject usage =
            QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("usage_data")).toObject();
    for (auto entry = usage.begin(); entry != usage.end(); ++entry) {
        const QJsonObject record = entry->toObject();
        double sum = 0;
        for (const QJsonValue &value : record.value(QLatin1String("sessions")).toArray()) {
            const QJsonObject session = value.toObject();
            const std::optional<qint64> start = exportedMicros(session.value(QLatin1String("start")).toString());
            const std::optional<qint64> end = exportedMicros(session.value(QLatin1String("end")).toString());
            const double duration = session.value(QLatin1String("duration")).toDouble(-1);
            if (!start || !end)
                return QStringLiteral("%1: a session without readable instants").arg(entry.key());
            if (duration < 0 || double(*end - *start) / MicrosPerSecond != duration)
                return QStringLiteral("%1: a session from %2 to %3 lasting %4 s")
                        .arg(entry.key(), session.value(QLatin1String("start")).toString(),
                             session.value(QLatin1String("end")).toString())
                        .arg(duration, 0, 'g', 17);
            sum += duration;
            sessions->append({ entry.key(), *start, *end, duration });
        }
        if (std::abs(record.value(QLatin1String("total_time")).toDouble() - sum) > 1e-6)
            return QStringLiteral("%1: total %2 for sessions of %3 s in all")
                    .arg(entry.key())
                    .arg(record.value(QLatin1String("total_time")).toDouble())
                    .arg(sum);
    }
    std::sort(sessions->begin(), sessions->end(),
              [](const ExportedSession &a, const ExportedSession &b) { return a.start < b.start; });
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class AwayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsAsBeforeWithoutLogind_data();
    void startsAsBeforeWithoutLogind();
    void awayTimeCountsForNobody_data();
    void awayTimeCountsForNobody();
    void steppedWallClock_data();
    void steppedWallClock();
    void unansweringWindowDaemon();
    void windowDaemonComesAndGoes();
    void sessionBusGoneEndsTracking_data();
    void sessionBusGoneEndsTracking();
    void logindStalledAtStartUp();
    void logindRestartedWhileLocked();
    void sessionUnknownToLogind();

private:
    enum class SystemBus { None, WithoutLogind, WithLogind };

    // The fake window daemon on a session bus of its own and, as asked, a
    // system bus with or without the stand-in logind.
    bool startDesktop(SystemBus systemBus, bool windowDaemonThere = true);
    QProcessEnvironment environment() const;
    bool startTamsivo(const QProcessEnvironment &environment, const QStringList &launcher = {});
    // The console lines besides the per-second trace, from line `from` on,
    // once there are at least count of them.
    bool waitForEvents(qsizetype from, qsizetype count, int timeoutMs = LineTimeoutMs);
    QString mismatchSince(qsizetype from, const QList<ExpectedLine> &expected);
    void perform(Event event);
    // Whether the program has taken that many delays on sleep and let go of
    // all, or holds on to the latest alone.
    bool delaysAre(qsizetype taken, bool latestHeld);
    // Presses Export in the window and confirms its message; the file's path.
    QString exportFromWindow();
    // Closes the window; the lines of the close, as expected, and the export.
    void closeAndCheck(const QList<ExpectedLine> &closingLines);
    static QList<ExpectedLine> startLines(const ConsoleDesktop::Window &front);

    std::unique_ptr<XSession> _x;
    std::unique_ptr<QTemporaryDir> _workDirectory;
    std::unique_ptr<PrivateBus> _sessionBus;
    std::unique_ptr<PrivateBus> _systemBus;
    std::unique_ptr<FakeBamfProcess> _bamf;
    std::unique_ptr<FakeServiceProcess> _logindProcess;
    FakeLogind _logind;
    QString _systemBusAddress;
    ConsoleDesktop _desktop;
    XSession::Client *_tamsivo = nullptr;
    std::unique_ptr<ConsoleLog> _console;
    QProcessEnvironment _extraEnvironment;
    bool _exportHasFocus = false;
};

void AwayTest::initTestCase()
{
    QVERIFY2(QFileInfo(TamsivoProgram).isExecutable(), qPrintable(TamsivoProgram));
    _x = std::make_unique<XSession>();
    QVERIFY2(_x->isRunning(), qPrintable(_x->errorString()));
}

void AwayTest::init()
{
    _workDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(_workDirectory->isValid());
    _logind = FakeLogind();
    _extraEnvironment = QProcessEnvironment();
    _exportHasFocus = false;
}

void AwayTest::cleanup()
{
    _console.reset();
    _x->stopClient(_tamsivo);
    _tamsivo = nullptr;
    _bamf.reset();
    _logindProcess.reset();
    _sessionBus.reset();
    _systemBus.reset();
    _workDirectory.reset();
}

bool AwayTest::startDesktop(SystemBus systemBus, bool windowDaemonThere)
{
    _sessionBus = std::make_unique<PrivateBus>();
    if (!_sessionBus->isRunning())
        return false;
    _bamf = std::make_unique<FakeBamfProcess>(*_sessionBus);
    if (windowDaemonThere && !_bamf->start(_desktop.scenario()))
        return false;

    if (systemBus == SystemBus::None) {
        _systemBusAddress = QStringLiteral("unix:path=") + _workDirectory->filePath(QStringLiteral("no-bus-here"));
        return true;
    }
    _systemBus = std::make_unique<PrivateBus>();
    if (!_systemBus->isRunning())
        return false;
    _systemBusAddress = _systemBus->address();
    if (systemBus == SystemBus::WithoutLogind)
        return true;
    _logindProcess = std::make_unique<FakeServiceProcess>(*_systemBus, logind::Service);
    return _logindProcess->start(_logind.scenario());
}

QProcessEnvironment AwayTest::environment() const
{
    QProcessEnvironment environment = _sessionBus->environment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), _systemBusAddress);
    environment.insert(QStringLiteral("XDG_SESSION_ID"), _logind.sessionId);
    // Exported instants read back without a zone to guess.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    environment.insert(_extraEnvironment);
    return environment;
}

bool AwayTest::startTamsivo(const QProcessEnvironment &environment, const QStringList &launcher)
{
    _tamsivo = ProgramRun::start(*_x, TamsivoProgram, _workDirectory->path(), environment, launcher);
    if (!_tamsivo)
        return false;
    _console = std::make_unique<ConsoleLog>(_tamsivo->process());
    return _console->waitFor(Banner).has_value();
}

bool AwayTest::waitForEvents(qsizetype from, qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor(
            [&] {
                _console->read();
                return withoutCurrentAppTrace(_console->lines().mid(from)).size() >= count;
            },
            timeoutMs);
}

QString AwayTest::mismatchSince(qsizetype from, const QList<ExpectedLine> &expected)
{
    if (!waitForEvents(from, expected.size()))
        return QStringLiteral("the lines did not come\n") + _console->transcript();
    QString mismatch;
    if (!linesMatch(withoutCurrentAppTrace(_console->lines().mid(from)), expected, &mismatch))
        return mismatch + QLatin1Char('\n') + _console->transcript();
    return {};
}

QList<ExpectedLine> AwayTest::startLines(const ConsoleDesktop::Window &front)
{
    return QList<ExpectedLine> { exactly(WindowTrace), exactly(BamfChosen) }
    << ConsoleDesktop::resolveLines(front) << exactly(SessionStartedPrefix + front.name) << exactly(Connected)
    << exactly(TrackingStarted) << exactly(Banner);
}

void AwayTest::perform(Event event)
{
    using Sender = FakeLogind::Sender;
    switch (event) {
    case Event::Sleep:
    case Event::Wake:
        QVERIFY(FakeLogind::emitPrepareForSleep(*_logindProcess, event == Event::Sleep));
        break;
    case Event::Lock:
    case Event::Unlock:
        QVERIFY(_logind.setLocked(*_logindProcess, event == Event::Lock));
        break;
    case Event::LookAlikeSleep:
        QVERIFY(FakeLogind::emitPrepareForSleep(*_logindProcess, true, Sender::LookAlike));
        break;
    case Event::LookAlikeLock:
        QVERIFY(_logind.setLocked(*_logindProcess, true, Sender::LookAlike));
        break;
    case Event::WindowChange:
        // Asked afterwards, the daemon names the new window.
        QVERIFY(_bamf->loadScenario(_desktop.scenario(_desktop.windowAfter(1))));
        QVERIFY(_bamf->emitActiveWindowChanged(_desktop.windowAfter(0).path, _desktop.windowAfter(1).path));
        break;
    }
}

bool AwayTest::delaysAre(qsizetype taken, bool latestHeld)
{
    return QTest::qWaitFor(
            [&] {
                const QList<FakeDescriptor> delays = _logindProcess->descriptors();
                if (delays.size() != taken)
                    return false;
                for (qsizetype i = 0; i < delays.size(); ++i) {
                    const bool held = latestHeld && i == taken - 1;
                    if (delays.at(i).call.member != logind::Inhibit || delays.at(i).open != held)
                        return false;
                }
                return true;
            },
            LineTimeoutMs);
}

QString AwayTest::exportFromWindow()
{
    const qsizetype from = _console->lines().size();
    // The table has the focus first and Tab leads to Export, which keeps it
    // once pressed; Space presses it, Return takes the message away.
    QStringList keys { QStringLiteral("space") };
    if (!_exportHasFocus)
        keys.prepend(QStringLiteral("Tab"));
    if (!_x->focusWindow(_tamsivo->window()) || !_x->pressKeys(keys))
        return {};
    _exportHasFocus = true;
    const bool exported = QTest::qWaitFor(
            [&] {
                _console->read();
                const QStringList lines = _console->lines().mid(from);
                return std::any_of(lines.cbegin(), lines.cend(),
                                   [](const QString &line) { return line.startsWith(ExportedPrefix); });
            },
            LineTimeoutMs);
    if (!exported)
        return {};
    QString name;
    for (const QString &line : _console->lines().mid(from)) {
        if (line.startsWith(ExportedPrefix))
            name = line.mid(ExportedPrefix.size());
    }
    // The message box is up once the file is written; wait for it to take the keys.
    QTest::qWait(SettleMs);
    if (!_x->pressKeys({ QStringLiteral("Return") }))
        return {};
    return QDir(_workDirectory->path()).filePath(name);
}

void AwayTest::closeAndCheck(const QList<ExpectedLine> &closingLines)
{
    const QString exported = exportFromWindow();
    QVERIFY2(!exported.isEmpty(), qPrintable(_x->errorString() + QLatin1Char('\n') + _console->transcript()));

    const qsizetype beforeClose = _console->lines().size();
    QVERIFY2(ProgramRun::closeAndWaitForExit(*_x, _tamsivo), qPrintable(_console->transcript()));
    _console->read();
    QCOMPARE(_tamsivo->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(_tamsivo->process().exitCode(), 0);
    const QString mismatch = mismatchSince(beforeClose, closingLines);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // The export holds the sessions the console ended before it, each as
    // long as the console said.
    QList<ExportedSession> sessions;
    const QString problem = readExport(exported, &sessions);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QList<double> ended;
    for (const SessionEvent &event : sessionEvents(_console->lines().first(beforeClose))) {
        if (event.kind == SessionEvent::Ended)
            ended << event.duration;
    }
    QCOMPARE(sessions.size(), ended.size());
    for (qsizetype i = 0; i < sessions.size(); ++i)
        QVERIFY2(std::abs(sessions.at(i).duration - ended.at(i)) <= DurationRounding + 1e-9,
                 qPrintable(QStringLiteral("session %1 of %2: %3 s exported, %4 s on the console")
                                    .arg(i)
                                    .arg(sessions.at(i).key)
                                    .arg(sessions.at(i).duration)
                                    .arg(ended.at(i))));
}

void AwayTest::startsAsBeforeWithoutLogind_data()
{
    QTest::addColumn<SystemBus>("systemBus");

    QTest::newRow("no system bus") << SystemBus::None;
    QTest::newRow("no logind on the system bus") << SystemBus::WithoutLogind;
    // logind with the session unlocked adds nothing to the console either.
    QTest::newRow("logind, the screen unlocked") << SystemBus::WithLogind;
}

void AwayTest::startsAsBeforeWithoutLogind()
{
    QFETCH(SystemBus, systemBus);

    QVERIFY(startDesktop(systemBus));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    const QString mismatch = mismatchSince(0, startLines(front));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    closeAndCheck({ ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp), exactly(TrackingStopped) });
}

void AwayTest::awayTimeCountsForNobody_data()
{
    QTest::addColumn<bool>("startLocked");
    QTest::addColumn<Steps>("steps");

    const ConsoleDesktop desktop;
    const ConsoleDesktop::Window &front = desktop.windowAfter(0);
    const ConsoleDesktop::Window &next = desktop.windowAfter(1);
    const QList<ExpectedLine> endFront = { ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp) };
    const QList<ExpectedLine> startFront = ConsoleDesktop::resolveLines(front)
            << exactly(SessionStartedPrefix + front.name);

    QTest::newRow("sleep and wake") << false
                                    << Steps { { Event::Sleep, QList { exactly(GoingToSleep) } << endFront },
                                               { Event::Wake, QList { exactly(WokeUp) } << startFront } };
    QTest::newRow("lock and unlock") << false
                                     << Steps { { Event::Lock, QList { exactly(ScreenLocked) } << endFront },
                                                { Event::Unlock, QList { exactly(ScreenUnlocked) } << startFront } };
    QTest::newRow("started behind a locked screen")
            << true << Steps { { Event::Unlock, QList { exactly(ScreenUnlocked) } << startFront } };
    QTest::newRow("waking into a locked screen")
            << false
            << Steps { { Event::Sleep, QList { exactly(GoingToSleep) } << endFront },
                       { Event::Lock, { exactly(ScreenLocked), exactly(NoActiveApp) } },
                       { Event::Wake, { exactly(WokeUp) } },
                       { Event::Unlock, QList { exactly(ScreenUnlocked) } << startFront } };
    QTest::newRow("locked and unlocked while asleep")
            << false
            << Steps { { Event::Sleep, QList { exactly(GoingToSleep) } << endFront },
                       { Event::Lock, { exactly(ScreenLocked), exactly(NoActiveApp) } },
                       { Event::Unlock, { exactly(ScreenUnlocked) } },
                       { Event::Wake, QList { exactly(WokeUp) } << startFront } };
    // The change is resolved, but starts nothing; waking asks again.
    QTest::newRow("a window change while asleep")
            << false
            << Steps { { Event::Sleep, QList { exactly(GoingToSleep) } << endFront },
                       { Event::WindowChange,
                         QList { exactly(ConsoleDesktop::changeLine(front, next)) }
                                 << ConsoleDesktop::resolveLines(next) },
                       { Event::Wake,
                         QList { exactly(WokeUp) } << ConsoleDesktop::resolveLines(next)
                                                   << exactly(SessionStartedPrefix + next.name) } };
    QTest::newRow("look-alike signals from another connection")
            << false
            << Steps { { Event::LookAlikeSleep, {} },
                       { Event::LookAlikeLock, {} },
                       { Event::Lock, QList { exactly(ScreenLocked) } << endFront },
                       { Event::Unlock, QList { exactly(ScreenUnlocked) } << startFront } };
}

void AwayTest::awayTimeCountsForNobody()
{
    QFETCH(bool, startLocked);
    QFETCH(Steps, steps);

    _logind.locked = startLocked;
    QVERIFY(startDesktop(SystemBus::WithLogind));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    // Behind a locked screen the window in front is found, and nothing starts.
    const QList<ExpectedLine> started = startLocked ? QList<ExpectedLine> { exactly(WindowTrace), exactly(ScreenLocked),
                                                                            exactly(NoActiveApp), exactly(BamfChosen) }
                    << ConsoleDesktop::resolveLines(front) << exactly(Connected) << exactly(TrackingStarted)
                    << exactly(Banner)
                                                    : startLines(front);
    QString mismatch = mismatchSince(0, started);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // A delay on sleep is held exactly while awake: let go before sleep,
    // taken anew on waking.
    qsizetype delaysTaken = 1;
    bool asleep = false;
    QVERIFY2(delaysAre(delaysTaken, true), "no delay on sleep held after the start");
    for (const Step &step : std::as_const(steps)) {
        const qsizetype from = _console->lines().size();
        perform(step.event);
        if (QTest::currentTestFailed())
            return;
        if (step.lines.isEmpty())
            QTest::qWait(SettleMs);
        mismatch = mismatchSince(from, step.lines);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

        if (step.event == Event::Sleep || step.event == Event::Wake) {
            asleep = step.event == Event::Sleep;
            delaysTaken += asleep ? 0 : 1;
        }
        QVERIFY2(delaysAre(delaysTaken, !asleep),
                 qPrintable(QStringLiteral("%1 delays on sleep taken, the last one expected %2")
                                    .arg(delaysTaken)
                                    .arg(asleep ? QStringLiteral("let go") : QStringLiteral("held"))));
    }

    const bool running = withoutCurrentAppTrace(_console->lines()).constLast().startsWith(SessionStartedPrefix);
    closeAndCheck(running ? QList<ExpectedLine> { ExpectedLine::startingWith(QStringLiteral("结束应用会话: ")),
                                                  exactly(NoActiveApp), exactly(TrackingStopped) }
                          : QList<ExpectedLine> { exactly(NoActiveApp), exactly(TrackingStopped) });
}

void AwayTest::steppedWallClock_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<qint64>("stepSeconds");

    QTest::newRow("back one hour") << QStringLiteral("-1h") << qint64(-3600);
    QTest::newRow("forward eight hours") << QStringLiteral("+8h") << qint64(8 * 3600);
}

void AwayTest::steppedWallClock()
{
    QFETCH(QString, step);
    QFETCH(qint64, stepSeconds);
    QVERIFY2(QFileInfo::exists(FakeTimeLibrary), qPrintable(FakeTimeLibrary));

    // The offset libfaketime puts on the wall clock, read again at every
    // reading; the monotonic clock stays the machine's.
    const QString offsetFile = _workDirectory->filePath(QStringLiteral("clock-offset"));
    const auto setOffset = [&](const QString &offset) {
        QSaveFile file(offsetFile);
        return file.open(QIODevice::WriteOnly) && file.write(offset.toUtf8() + '\n') > 0 && file.commit();
    };
    QVERIFY(setOffset(QStringLiteral("+0")));
    _extraEnvironment.insert(QStringLiteral("LD_PRELOAD"), FakeTimeLibrary);
    _extraEnvironment.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
    _extraEnvironment.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    _extraEnvironment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // Under the sanitizers, the preloaded library comes before their runtime.
    QStringList sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    sanitizerOptions << QStringLiteral("verify_asan_link_order=0");
    _extraEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizerOptions.join(QLatin1Char(':')));

    QVERIFY(startDesktop(SystemBus::None));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    const ConsoleDesktop::Window &next = _desktop.windowAfter(1);
    const std::optional<qsizetype> started = _console->waitFor(SessionStartedPrefix + front.name);
    QVERIFY(started);

    QTest::qWait(1000);
    QVERIFY(setOffset(step));
    QTest::qWait(1000);
    const qsizetype beforeChange = _console->lines().size();
    QVERIFY(_bamf->emitActiveWindowChanged(front.path, next.path));
    const QString mismatch = mismatchSince(beforeChange, ConsoleDesktop::changeLines(front, next));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // The session lasted as long as the test saw it run, the step left out.
    const QList<SessionEvent> events = sessionEvents(_console->lines());
    const auto ended = std::find_if(events.cbegin(), events.cend(),
                                    [](const SessionEvent &e) { return e.kind == SessionEvent::Ended; });
    QVERIFY(ended != events.cend());
    const double seen = _console->readAt(ended->line) - _console->readAt(*started);
    QVERIFY2(std::abs(ended->duration - seen) <= ObservationSlack,
             qPrintable(QStringLiteral("a session seen for %1 s lasted %2 s").arg(seen).arg(ended->duration)));
    const std::optional<qsizetype> nextStarted = _console->waitFor(SessionStartedPrefix + next.name);
    QVERIFY(nextStarted);
    const ConsoleDesktop::Window &third = _desktop.windowAfter(2);
    QVERIFY(_bamf->emitActiveWindowChanged(next.path, third.path));
    QVERIFY(_console->waitFor(SessionStartedPrefix + third.name));

    const QString exported = exportFromWindow();
    QVERIFY2(!exported.isEmpty(), qPrintable(_console->transcript()));
    QVERIFY2(ProgramRun::closeAndWaitForExit(*_x, _tamsivo), qPrintable(_console->transcript()));
    QList<ExportedSession> sessions;
    const QString problem = readExport(exported, &sessions);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(sessions.size(), 2);
    // The first began at the wall clock as it read before the step and ends
    // its length later; the next began at the clock as it read after it.
    const auto sessionOf = [&](const ConsoleDesktop::Window &window) {
        return *std::find_if(sessions.cbegin(), sessions.cend(),
                             [&](const ExportedSession &session) { return session.key == window.name; });
    };
    const auto micros = [](double seconds) { return qint64(std::llround(seconds * MicrosPerSecond)); };
    const qint64 slack = micros(ObservationSlack);
    QVERIFY2(std::abs(sessionOf(front).start - micros(_console->readAt(*started))) <= slack,
             "the first session does not begin when it was seen to");
    QVERIFY2(std::abs(sessionOf(next).start - micros(_console->readAt(*nextStarted) + double(stepSeconds))) <= slack,
             "the next session does not begin at the stepped clock");
}

void AwayTest::unansweringWindowDaemon()
{
    QVERIFY(startDesktop(SystemBus::None));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    const ConsoleDesktop::Window &next = _desktop.windowAfter(1);
    const ConsoleDesktop::Window &third = _desktop.windowAfter(2);

    // The daemon stops answering in the middle of a change.
    QVERIFY(_bamf->loadScenario(_desktop.scenario(third, StalledReplyMs)));
    qsizetype from = _console->lines().size();
    QVERIFY(_bamf->emitActiveWindowChanged(front.path, next.path));
    QString mismatch = mismatchSince(from,
                                     { exactly(ConsoleDesktop::changeLine(front, next)),
                                       exactly(QStringLiteral("窗口路径: ") + next.path), exactly(DaemonUnanswered),
                                       ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp) });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // A later change asks it nothing, and the window refreshes all along.
    const qsizetype stallSeen = _console->lines().size();
    from = stallSeen;
    QVERIFY(_bamf->emitActiveWindowChanged(next.path, third.path));
    mismatch = mismatchSince(from,
                             { exactly(ConsoleDesktop::changeLine(next, third)), exactly(DaemonUnanswered),
                               exactly(NoActiveApp) });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QTest::qWait(StallWatchMs);
    _console->read();
    QList<double> refreshes;
    for (qsizetype i = stallSeen; i < _console->lines().size(); ++i) {
        if (_console->lines().at(i) == CurrentAppTrace)
            refreshes << _console->readAt(i);
    }
    QVERIFY2(refreshes.size() >= 2, qPrintable(_console->transcript()));
    for (qsizetype i = 1; i < refreshes.size(); ++i)
        QVERIFY2(refreshes.at(i) - refreshes.at(i - 1) < LongestRefreshGap,
                 qPrintable(QStringLiteral("no refresh for %1 s").arg(refreshes.at(i) - refreshes.at(i - 1))));
    for (const FakeCall &call : _bamf->calls())
        QVERIFY2(call.path != third.path, "a change was resolved while the daemon did not answer");

    // Export answers; then the daemon answers again, and the window in front
    // is tracked, and the next change as usual.
    const QString exported = exportFromWindow();
    QVERIFY2(!exported.isEmpty(), qPrintable(_x->errorString()));
    QVERIFY(QFileInfo::exists(exported));
    from = _console->lines().size();
    QVERIFY(_bamf->loadScenario(_desktop.scenario(third)));
    QVERIFY2(waitForEvents(from, 3, RecoveryTimeoutMs), qPrintable(_console->transcript()));
    mismatch = mismatchSince(from, ConsoleDesktop::resolveLines(third) << exactly(SessionStartedPrefix + third.name));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    from = _console->lines().size();
    QVERIFY(_bamf->emitActiveWindowChanged(third.path, _desktop.newcomer().path));
    mismatch = mismatchSince(from, ConsoleDesktop::changeLines(third, _desktop.newcomer()));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    closeAndCheck({ ConsoleDesktop::sessionEnd(_desktop.newcomer()), exactly(NoActiveApp), exactly(TrackingStopped) });
}

void AwayTest::windowDaemonComesAndGoes()
{
    // Not there at start-up, in a session that is not X11's (where the X
    // server would follow the window instead): the start-up lines are those
    // of a failed start.
    QVERIFY(startDesktop(SystemBus::None, false));
    QVERIFY2(startTamsivo(environment(), WithoutDisplaySession), qPrintable(_x->errorString()));
    QString mismatch = mismatchSince(0,
                                     { exactly(WindowTrace), exactly(BamfChosen), exactly(NoDaemon),
                                       exactly(NoDaemonReason), exactly(TrackingFailed), exactly(Banner) });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);

    // It appears: tracking begins, with the lines of a successful start.
    qsizetype from = _console->lines().size();
    QVERIFY(_bamf->start(_desktop.scenario()));
    mismatch = mismatchSince(from,
                             ConsoleDesktop::resolveLines(front) << exactly(SessionStartedPrefix + front.name)
                                                                 << exactly(Connected) << exactly(TrackingStarted));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // It leaves: the session ends then. It comes back: it is asked at once.
    from = _console->lines().size();
    _bamf->stop();
    mismatch = mismatchSince(from, { ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp) });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    from = _console->lines().size();
    QVERIFY(_bamf->restart());
    mismatch = mismatchSince(from, ConsoleDesktop::resolveLines(front) << exactly(SessionStartedPrefix + front.name));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // And changes are followed as before.
    from = _console->lines().size();
    QVERIFY(_bamf->emitActiveWindowChanged(front.path, _desktop.windowAfter(1).path));
    mismatch = mismatchSince(from, ConsoleDesktop::changeLines(front, _desktop.windowAfter(1)));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    closeAndCheck(
            { ConsoleDesktop::sessionEnd(_desktop.windowAfter(1)), exactly(NoActiveApp), exactly(TrackingStopped) });
}

void AwayTest::sessionBusGoneEndsTracking_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("bus killed") << int(SIGKILL);
    QTest::newRow("bus shut down") << int(SIGTERM);
}

void AwayTest::sessionBusGoneEndsTracking()
{
    QFETCH(int, signal);

    QVERIFY(startDesktop(SystemBus::None));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    const std::optional<qsizetype> started = _console->waitFor(SessionStartedPrefix + front.name);
    QVERIFY(started);
    QTest::qWait(1000);

    // The session ends the moment the bus goes, and nothing is credited after it.
    const qsizetype from = _console->lines().size();
    const double gone = ConsoleLog::now();
    _sessionBus->end(signal);
    const QString mismatch = mismatchSince(from,
                                           { ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp),
                                             exactly(QStringLiteral("跟踪已停止: 与会话DBus的连接已断开")) });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    const QList<SessionEvent> events = sessionEvents(_console->lines());
    const auto ended = std::find_if(events.cbegin(), events.cend(),
                                    [](const SessionEvent &e) { return e.kind == SessionEvent::Ended; });
    QVERIFY(ended != events.cend());
    const double seen = gone - _console->readAt(*started);
    QVERIFY2(std::abs(ended->duration - seen) <= ObservationSlack,
             qPrintable(QStringLiteral("a session seen for %1 s until the bus went lasted %2 s")
                                .arg(seen)
                                .arg(ended->duration)));

    // The window goes on with what was recorded, and exports it.
    QTest::qWait(1500);
    closeAndCheck({});
}

void AwayTest::logindStalledAtStartUp()
{
    // As on a busy boot: logind answers nothing while the program starts.
    constexpr int StallMs = 2000;

    QVERIFY(startDesktop(SystemBus::WithLogind));
    QVERIFY(_logindProcess->pause());
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    QString mismatch = mismatchSince(0, startLines(front));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QTest::qWait(StallMs);
    QVERIFY(_logindProcess->resume());

    // Its late answers count: the delay on sleep is held, and the session
    // found late is followed.
    QVERIFY2(delaysAre(1, true), "the delay on sleep granted late is not held");
    const qsizetype from = _console->lines().size();
    perform(Event::Lock);
    mismatch = mismatchSince(from, { exactly(ScreenLocked), ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp) });
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    closeAndCheck({ exactly(NoActiveApp), exactly(TrackingStopped) });
}

void AwayTest::logindRestartedWhileLocked()
{
    _logind.locked = true;
    QVERIFY(startDesktop(SystemBus::WithLogind));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    QVERIFY(_console->waitFor(TrackingStarted));
    QVERIFY(delaysAre(1, true));

    // logind starts again, and its new instance has the session unlocked:
    // the pause ends without a signal, and a new delay on sleep is taken.
    const qsizetype from = _console->lines().size();
    _logindProcess->stop();
    _logind.locked = false;
    QVERIFY(_logindProcess->start(_logind.scenario()));
    const QString mismatch =
            mismatchSince(from,
                          QList { exactly(ScreenUnlocked) } << ConsoleDesktop::resolveLines(front)
                                                            << exactly(SessionStartedPrefix + front.name));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(delaysAre(1, true), "no delay on sleep taken from the new logind");
    closeAndCheck({ ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp), exactly(TrackingStopped) });
}

void AwayTest::sessionUnknownToLogind()
{
    _logind.sessionKnown = false;
    QVERIFY(startDesktop(SystemBus::WithLogind));
    QVERIFY2(startTamsivo(environment()), qPrintable(_x->errorString()));
    const ConsoleDesktop::Window &front = _desktop.windowAfter(0);
    // The console says the lock is not followed; everything else works.
    QList<ExpectedLine> lines = startLines(front);
    lines.insert(1, exactly(QStringLiteral("找不到登录会话，屏幕锁定不被跟踪")));
    const QString mismatch = mismatchSince(0, lines);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(delaysAre(1, true));
    closeAndCheck({ ConsoleDesktop::sessionEnd(front), exactly(NoActiveApp), exactly(TrackingStopped) });
}

QTEST_GUILESS_MAIN(AwayTest)
#include "tst_away.moc"
