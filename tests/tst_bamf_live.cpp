// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tracker against the real BAMF daemon: an X display of the test's own
// with openbox and real clients, a private bus that starts bamfdaemon on
// demand, and the focus moved between the clients with xdotool.

#include "export_check.h"
#include "local_time.h"
#include "private_bus.h"
#include "real_desktop.h"
#include "sources/bamf_names.h"
#include "sources/bamf_source.h"
#include "stdout_capture.h"
#include "test_apps.h"
#include "tracker.h"
#include "tracking_start.h"
#include "x_session.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString XTermDesktopFile = QStringLiteral("/usr/share/applications/debian-xterm.desktop");
const QString XTermName = QStringLiteral("XTerm");
// xeyes comes without a desktop file, so BAMF knows it by name only.
const QString XEyesName = QStringLiteral("xeyes");

// The clients the X session runs, by the names test rows use for them.
const QString XTermRole = QStringLiteral("xterm");
const QString SecondXTermRole = QStringLiteral("second xterm");
const QString XEyesRole = QStringLiteral("xeyes");

// How long a focus change may take to reach the tracker before the test gives up.
constexpr int SwitchTimeoutMs = 5000;
// How long a newly started daemon takes at most to announce the window in front.
constexpr int AnnouncementWaitMs = 1000;
// Time the test leaves a client in front before a stop.
constexpr int ShortDwellMs = 300;

// One app_changed, stamped with the wall-clock time it reached the test.
struct Switch
{
    double at = 0;
    AppInfo app;
};

// One focus change as the test saw it, in wall-clock seconds.
struct FocusChange
{
    double requested = 0; // before xdotool was run
    double focused = 0; // when xdotool reported the focus moved
    double arrived = 0; // when the tracker announced the window's application
};

// A client of the X session in the role a test row names it by.
struct ClientRole
{
    XSession::Client *client = nullptr;
    QString key;
    QString name;
};

} // namespace

class BamfLiveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startActivatesBamf();
    void initialActiveWindowOpensTheFirstSession();
    void focusChangesBecomeSessions_data();
    void focusChangesBecomeSessions();
    void consoleLinesOfAChange();
    void stopTrackingRecordsTheRunningSession();
    void exportMatchesTheLedger();

private:
    quint64 window(const QString &role) const { return _roles.value(role).client->window(); }
    QDBusConnection probe() const { return *_probe; }
    QString applicationPathOf(const QString &windowPath) const;

    // Focuses the client's window, starts BAMF and then tracking, which opens
    // the first session on it.
    std::optional<FocusChange> startTrackingOn(const QString &role);
    // Focuses the client's window and waits until the tracker has opened a
    // session on it.
    std::optional<FocusChange> moveFocus(const QString &role);
    QString failureOf(const QString &role) const;

    std::unique_ptr<XSession> _x;
    QHash<QString, ClientRole> _roles;
    std::unique_ptr<PrivateBus> _bus;
    std::optional<QDBusConnection> _probe;
    std::unique_ptr<AppUsageTracker> _tracker;
    QList<Switch> _switches;
};

void BamfLiveTest::initTestCase()
{
    const QString missing = RealDesktop::missingParts();
    if (!missing.isEmpty())
        QFAIL(qPrintable(missing));

    _x = std::make_unique<XSession>();
    QVERIFY2(_x->isRunning(), qPrintable(_x->errorString()));

    const QStringList xtermSearch = { QStringLiteral("--class"), QStringLiteral("XTerm") };
    const QStringList xeyesSearch = { QStringLiteral("--class"), QStringLiteral("XEyes") };
    const struct
    {
        QString role;
        QString program;
        QStringList search;
        QString key;
        QString name;
    } clients[] = {
        { XTermRole, QStringLiteral("xterm"), xtermSearch, XTermDesktopFile, XTermName },
        { SecondXTermRole, QStringLiteral("xterm"), xtermSearch, XTermDesktopFile, XTermName },
        { XEyesRole, QStringLiteral("xeyes"), xeyesSearch, XEyesName, XEyesName },
    };
    for (const auto &c : clients) {
        XSession::Client *client = _x->startClient(c.program, {}, c.search);
        QVERIFY2(client, qPrintable(_x->errorString()));
        _roles.insert(c.role, { client, c.key, c.name });
    }
}

// Each test gets a bus and a bamfdaemon of its own, so none inherits
// another's sessions or signals.
void BamfLiveTest::init()
{
    _bus = RealDesktop::startBamfBus(*_x);
    QVERIFY2(_bus, "dbus-daemon did not start");

    _probe = _bus->connect(QStringLiteral("bamf-live-probe"));
    _tracker = std::make_unique<AppUsageTracker>(
            std::make_unique<BamfSource>(_bus->connect(QStringLiteral("bamf-live-tracker"))));
    _switches.clear();
    connect(_tracker.get(), &AppUsageTracker::app_changed, this, [this](const AppInfo &app) {
        _switches.append({ wallClockSeconds(), app });
    });
}

void BamfLiveTest::cleanup()
{
    _tracker.reset();
    _probe.reset();
    _bus.reset();
}

QString BamfLiveTest::applicationPathOf(const QString &windowPath) const
{
    const QDBusMessage reply =
            probe().call(QDBusMessage::createMethodCall(bamf::Service, windowPath, bamf::ViewInterface, bamf::Parents));
    const QStringList parents = reply.arguments().value(0).toStringList();
    return parents.value(0);
}

std::optional<FocusChange> BamfLiveTest::startTrackingOn(const QString &role)
{
    const QString path = RealDesktop::windowPath(window(role));
    FocusChange change;
    change.requested = wallClockSeconds();
    if (!_x->focusWindow(window(role)))
        return std::nullopt;
    change.focused = wallClockSeconds();
    if (!RealDesktop::startBamfOn(probe(), path, SwitchTimeoutMs) || !startTracking(*_tracker) || _switches.isEmpty()
        || _switches.constLast().app.window_path != path)
        return std::nullopt;
    change.arrived = _switches.constLast().at;
    return change;
}

std::optional<FocusChange> BamfLiveTest::moveFocus(const QString &role)
{
    const QString path = RealDesktop::windowPath(window(role));
    const qsizetype from = _switches.size();
    QSignalSpy switchSignals(_tracker.get(), &AppUsageTracker::app_changed);
    FocusChange change;
    change.requested = wallClockSeconds();
    if (!_x->focusWindow(window(role)))
        return std::nullopt;
    change.focused = wallClockSeconds();

    // Woken by each switch rather than polled, so the arrival times are the
    // switches' own.
    const QDeadlineTimer deadline(SwitchTimeoutMs);
    const auto opened = [&] {
        return std::find_if(_switches.cbegin() + from, _switches.cend(),
                            [&](const Switch &s) { return s.app.window_path == path; });
    };
    while (opened() == _switches.cend()) {
        if (deadline.hasExpired() || !switchSignals.wait(int(deadline.remainingTime())))
            return std::nullopt;
    }
    change.arrived = opened()->at;
    return change;
}

QString BamfLiveTest::failureOf(const QString &role) const
{
    return QStringLiteral("no session opened on %1 (%2) within %3 ms; X session: %4")
            .arg(role, RealDesktop::windowPath(window(role)), QString::number(SwitchTimeoutMs), _x->errorString());
}

void BamfLiveTest::startActivatesBamf()
{
    // Qt's complaint about a name owner it thought it knew, among others.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QDBusConnection")));
    QVERIFY(_x->focusWindow(window(XTermRole)));
    QVERIFY(!probe().interface()->isServiceRegistered(bamf::Service).value());

    bool started = false;
    const QStringList lines = consoleLinesOf([&] { started = startTracking(*_tracker); });
    QVERIFY(started);
    QVERIFY(probe().interface()->isServiceRegistered(bamf::Service).value());
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList { QStringLiteral("成功连接到BAMF DBus服务"), QStringLiteral("开始跟踪应用程序使用情况") }));
    // The first session opens from the ActiveWindow answer or from the new
    // daemon's announcement of the window in front, whichever comes first.
    QTRY_COMPARE_WITH_TIMEOUT(_tracker->get_current_app().value_or(CurrentAppInfo {}).name, XTermName, SwitchTimeoutMs);
    // The new daemon's own first announcement of the same window is no
    // change: no session of no length.
    QTest::qWait(AnnouncementWaitMs);
    QVERIFY(_tracker->get_current_usage_stats().isEmpty());
}

void BamfLiveTest::initialActiveWindowOpensTheFirstSession()
{
    const QString xeyesPath = RealDesktop::windowPath(window(XEyesRole));
    QVERIFY(_x->focusWindow(window(XEyesRole)));
    QVERIFY2(RealDesktop::startBamfOn(probe(), xeyesPath, SwitchTimeoutMs), "BAMF did not report xeyes in front");
    const QString applicationPath = applicationPathOf(xeyesPath);
    QVERIFY(!applicationPath.isEmpty());

    bool started = false;
    const QStringList lines = consoleLinesOf([&] { started = startTracking(*_tracker); });
    QVERIFY(started);
    QCOMPARE(lines,
             (QStringList { QStringLiteral("窗口路径: ") + xeyesPath,
                            QStringLiteral("通过Parents方法获取应用路径: ") + applicationPath,
                            QStringLiteral("开始应用会话: xeyes"), QStringLiteral("成功连接到BAMF DBus服务"),
                            QStringLiteral("开始跟踪应用程序使用情况") }));
    QCOMPARE(_switches.size(), 1);
    QCOMPARE(_switches[0].app, (AppInfo { XEyesName, QString(), xeyesPath }));
    const std::optional<CurrentAppInfo> current = _tracker->get_current_app();
    QVERIFY(current);
    QCOMPARE(current->name, XEyesName);
    QVERIFY(current->desktop_file.isEmpty());
    // Nothing has finished yet.
    QVERIFY(_tracker->get_current_usage_stats().isEmpty());
}

void BamfLiveTest::focusChangesBecomeSessions_data()
{
    QTest::addColumn<QStringList>("clients"); // brought to the front one after the other
    QTest::addColumn<QList<int>>("dwellMs"); // how long each stays there
    QTest::addColumn<QStringList>("expectedKeys"); // in ledger order: first finished first
    QTest::addColumn<QList<int>>("expectedSessionCounts");

    QTest::newRow("two applications back and forth")
            << QStringList { XTermRole, XEyesRole, XTermRole, XEyesRole } << QList<int> { 1500, 700, 700, 500 }
            << QStringList { XTermDesktopFile, XEyesName } << QList<int> { 2, 2 };
    QTest::newRow("two windows of one application")
            << QStringList { XEyesRole, XTermRole, SecondXTermRole } << QList<int> { 500, 700, 300 }
            << QStringList { XEyesName, XTermDesktopFile } << QList<int> { 1, 2 };
}

void BamfLiveTest::focusChangesBecomeSessions()
{
    QFETCH(QStringList, clients);
    QFETCH(QList<int>, dwellMs);
    QFETCH(QStringList, expectedKeys);
    QFETCH(QList<int>, expectedSessionCounts);

    QList<FocusChange> changes;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        const std::optional<FocusChange> change = i == 0 ? startTrackingOn(clients[i]) : moveFocus(clients[i]);
        QVERIFY2(change, qPrintable(failureOf(clients[i])));
        changes << *change;
        QTest::qWait(dwellMs[i]);
    }
    const double stopRequested = wallClockSeconds();
    _tracker->stop_tracking(); // closes the session of the last client
    const double stopped = wallClockSeconds();

    const std::optional<std::vector<UsageLedger::Entry>> ledger = exportedLedger(*_tracker);
    QVERIFY(ledger);
    const std::vector<UsageLedger::Entry> &entries = *ledger;
    QStringList keys;
    QList<int> sessionCounts;
    for (const UsageLedger::Entry &entry : entries) {
        keys << entry.key;
        sessionCounts << int(entry.record.sessions.size());
    }
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(sessionCounts, expectedSessionCounts);
    for (const UsageLedger::Entry &entry : entries) {
        const auto role =
                std::find_if(_roles.cbegin(), _roles.cend(), [&](const ClientRole &r) { return r.key == entry.key; });
        QCOMPARE(entry.record.name, role->name);
    }

    // A session runs from the tracker's handling of one change to that of the
    // next, so it lasts at least as long as the test left its client in front
    // and at most that plus the time both changes took to arrive.
    QHash<QString, qsizetype> nextSessionOfKey;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        const QString key = _roles.value(clients[i]).key;
        const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const UsageLedger::Entry &e) { return e.key == key; });
        const SessionRecord &session = entry->record.sessions.at(nextSessionOfKey[key]++);
        const bool last = i + 1 == clients.size();
        const double shortest = (last ? stopRequested : changes[i + 1].requested) - changes[i].arrived;
        const double longest = (last ? stopped : changes[i + 1].arrived) - changes[i].requested;
        QVERIFY2(session.duration >= shortest && session.duration <= longest,
                 qPrintable(QStringLiteral("%1, dwell %2 ms: session of %3 s outside [%4, %5]")
                                    .arg(clients[i], QString::number(dwellMs[i]), QString::number(session.duration),
                                         QString::number(shortest), QString::number(longest))));
    }

    // What a change costs here: from the focus request to the session switch,
    // and the part of it after xdotool saw the focus move.
    double quickest = SwitchTimeoutMs;
    double slowest = 0;
    double slowestAfterFocus = 0;
    for (qsizetype i = 1; i < changes.size(); ++i) {
        const double latencyMs = (changes[i].arrived - changes[i].requested) * 1000;
        quickest = std::min(quickest, latencyMs);
        slowest = std::max(slowest, latencyMs);
        slowestAfterFocus = std::max(slowestAfterFocus, (changes[i].arrived - changes[i].focused) * 1000);
    }
    qInfo("focus request to session switch: %.1f to %.1f ms over %lld changes, of which at most "
          "%.1f ms after xdotool returned",
          quickest, slowest, static_cast<long long>(changes.size() - 1), slowestAfterFocus);
}

void BamfLiveTest::consoleLinesOfAChange()
{
    const QString xtermPath = RealDesktop::windowPath(window(XTermRole));
    const QString xeyesPath = RealDesktop::windowPath(window(XEyesRole));
    QVERIFY2(startTrackingOn(XTermRole), qPrintable(failureOf(XTermRole)));

    std::optional<FocusChange> change;
    const QStringList lines = consoleLinesOf([&] { change = moveFocus(XEyesRole); });
    QVERIFY2(change, qPrintable(failureOf(XEyesRole)));

    const std::optional<std::vector<UsageLedger::Entry>> ledger = exportedLedger(*_tracker);
    QVERIFY(ledger);
    const std::vector<UsageLedger::Entry> &entries = *ledger;
    QCOMPARE(entries.size(), size_t(1));
    const QString ended = QStringLiteral("结束应用会话: XTerm, 时长: %1秒")
                                  .arg(QString::number(entries[0].record.sessions.at(0).duration, 'f', 1));
    const QString applicationPath = applicationPathOf(xeyesPath);
    QVERIFY(!applicationPath.isEmpty());
    const QStringList resolved = { QStringLiteral("窗口路径: ") + xeyesPath,
                                   QStringLiteral("通过Parents方法获取应用路径: ") + applicationPath };
    const QString started = QStringLiteral("开始应用会话: xeyes");

    // BAMF reports a focus change either in one step or through a moment
    // without an active window; both are spelt out in full.
    const QString directChange = QStringLiteral("窗口变化: %1 -> %2").arg(xtermPath, xeyesPath);
    const QStringList direct = QStringList { directChange } + resolved + QStringList { ended, started };
    const QStringList throughNoWindow =
            QStringList { QStringLiteral("窗口变化: %1 -> ").arg(xtermPath), ended, QStringLiteral("没有活动应用"),
                          QStringLiteral("窗口变化:  -> ") + xeyesPath }
            + resolved + QStringList { started };
    QCOMPARE(lines, lines.value(0) == directChange ? direct : throughNoWindow);
}

void BamfLiveTest::stopTrackingRecordsTheRunningSession()
{
    QVERIFY2(startTrackingOn(XEyesRole), qPrintable(failureOf(XEyesRole)));
    QTest::qWait(ShortDwellMs);

    const QStringList lines = consoleLinesOf([&] { _tracker->stop_tracking(); });
    const std::optional<std::vector<UsageLedger::Entry>> ledger = exportedLedger(*_tracker);
    QVERIFY(ledger);
    const std::vector<UsageLedger::Entry> &entries = *ledger;
    QCOMPARE(entries.size(), size_t(1));
    QCOMPARE(entries[0].key, XEyesName);
    QCOMPARE(entries[0].record.sessions.size(), 1);
    const double duration = entries[0].record.sessions[0].duration;
    QVERIFY2(duration >= ShortDwellMs / 1000.0, qPrintable(QString::number(duration)));
    QCOMPARE(lines,
             (QStringList { QStringLiteral("结束应用会话: xeyes, 时长: %1秒").arg(QString::number(duration, 'f', 1)),
                            QStringLiteral("没有活动应用"), QStringLiteral("停止跟踪应用程序使用情况") }));
    QVERIFY(isNoApp(_switches.constLast().app));
    QVERIFY(!_tracker->get_current_app());
    // Stopped: a second stop says nothing.
    QVERIFY(consoleLinesOf([&] { _tracker->stop_tracking(); }).isEmpty());

    // The subscription outlives the stop: the next change still opens a session.
    QVERIFY2(moveFocus(XTermRole), qPrintable(failureOf(XTermRole)));
    QCOMPARE(_tracker->get_current_app().value_or(CurrentAppInfo {}).name, XTermName);
}

void BamfLiveTest::exportMatchesTheLedger()
{
    // Two windows of xterm and xeyes twice: the last xeyes session still runs
    // when the file is written, so it is in neither the ledger nor the file.
    const QStringList clients = { XTermRole, XEyesRole, SecondXTermRole, XEyesRole };
    for (qsizetype i = 0; i < clients.size(); ++i) {
        const std::optional<FocusChange> change = i == 0 ? startTrackingOn(clients[i]) : moveFocus(clients[i]);
        QVERIFY2(change, qPrintable(failureOf(clients[i])));
        QTest::qWait(ShortDwellMs);
    }
    // What the statistics show of the finished sessions, to hold the file against.
    const QList<UsageStat> rows = _tracker->get_current_usage_stats();

    // The file lands in the working directory under a name of its own making.
    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    const QString testDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDirectory.path()));
    ExportResult result;
    const QStringList lines = consoleLinesOf([&] { result = _tracker->export_data(); });
    QDir::setCurrent(testDirectory);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(lines, QStringList { QStringLiteral("数据已导出到: ") + result.filename });
    QCOMPARE(QDir(workDirectory.path()).entryList(QDir::Files), QStringList { result.filename });

    QFile file(workDirectory.filePath(result.filename));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();

    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!text.contains('\r'));
    QVERIFY(text.endsWith('}'));
    // Each line stands two spaces deeper than the bracket that opened its level.
    int depth = 0;
    const QList<QByteArray> textLines = text.split('\n');
    for (qsizetype i = 0; i < textLines.size(); ++i) {
        const QByteArray content = textLines[i].trimmed();
        if (content.startsWith('}') || content.startsWith(']'))
            --depth;
        const qsizetype indentation = textLines[i].size() - textLines[i].trimmed().size();
        QVERIFY2(indentation == 2 * depth && textLines[i].startsWith(QByteArray(indentation, ' ')),
                 qPrintable(QStringLiteral("line %1 at depth %2: %3")
                                    .arg(i + 1)
                                    .arg(depth)
                                    .arg(QString::fromUtf8(textLines[i]))));
        if (content.endsWith('{') || content.endsWith('['))
            ++depth;
    }
    QCOMPARE(depth, 0);

    const std::optional<std::vector<UsageLedger::Entry>> ledger = readExport(text);
    QVERIFY(ledger);
    const std::vector<UsageLedger::Entry> &entries = *ledger;
    QCOMPARE(entries.size(), size_t(2));
    QCOMPARE(entries[0].key, XTermDesktopFile);
    QCOMPARE(entries[0].record.sessions.size(), 2);
    QCOMPARE(entries[1].key, XEyesName);
    QCOMPARE(entries[1].record.sessions.size(), 1);
    for (const UsageLedger::Entry &entry : entries) {
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                      [&](const UsageStat &r) { return r.desktop_file == entry.key; });
        QVERIFY2(row != rows.cend(), qPrintable(entry.key));
        QCOMPARE(row->app_name, entry.record.name);
        QCOMPARE(row->session_count, entry.record.sessions.size());
        double sum = 0;
        for (const SessionRecord &session : entry.record.sessions) {
            // Written to the microsecond: the end is the start plus the duration.
            QVERIFY2(qAbs(session.end - session.start - session.duration) < 1e-6,
                     qPrintable(QStringLiteral("%1: %2 s from %3 to %4")
                                        .arg(entry.key, QString::number(session.duration, 'g', 17),
                                             QString::number(session.start, 'f', 6),
                                             QString::number(session.end, 'f', 6))));
            sum += session.duration;
        }
        QCOMPARE(entry.record.total_time, sum);
        // The xeyes session still running counts in the statistics, not in the file.
        if (entry.key == XTermDesktopFile)
            QCOMPARE(row->total_time, entry.record.total_time);
    }
}

QTEST_GUILESS_MAIN(BamfLiveTest)
#include "tst_bamf_live.moc"
