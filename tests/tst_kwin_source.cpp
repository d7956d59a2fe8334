// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The KWin source against a real headless KWin on the test's private bus,
// with GTK windows as its Wayland clients: what KWin's script reports, what
// the source refuses to hear, KWin killed and back, and the script's life in
// KWin. Reports of the test's own are sent from scripts it loads into the
// same KWin, so they come from KWin's own name as the source's script does.

#include "child_process.h"
#include "headless_kwin.h"
#include "manual_clocks.h"
#include "private_bus.h"
#include "sources/desktop_files.h"
#include "sources/kwin_names.h"
#include "sources/kwin_source.h"
#include "stdout_capture.h"
#include "test_applications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

using namespace TestApplications;

// Where the source writes its script: the test's own, readable by its owner
// alone, as a temporary folder is made.
QTemporaryDir &runtimeRoot()
{
    static QTemporaryDir dir;
    return dir;
}

// An application the test installs a desktop file for, and one it does not.
const QString AppId = QStringLiteral("org.tamsivo.KWinTestApp");
const QString AppName = QStringLiteral("KWin 测试应用");
const QString OtherAppId = QStringLiteral("org.tamsivo.KWinOtherApp");

// KWin reports within milliseconds, a window shows within a second; a
// parallel run of every test is slower.
constexpr int ReportTimeoutMs = 15000;
// Long enough for a report that should not come to show.
constexpr int QuietMs = 500;

const QString InvalidReportPrefix = QStringLiteral("KWin的窗口报告无效: ");

QString desktopFilePath()
{
    return applicationsDirectory() + QStringLiteral("/%1.desktop").arg(AppId);
}

// One active_app_changed as the test received it.
struct Change
{
    std::optional<AppInfo> app;
    std::optional<ClockReading> announced;
};

// A source on a connection of its own, and what it has said.
class SourceRun
{
public:
    SourceRun(PrivateBus &bus, const DesktopFiles &files, const Clocks &clocks)
        : connection(bus.connect(QStringLiteral("source-%1").arg(++_count))),
          source(std::make_unique<KWinSource>(connection, files, clocks)),
          started(source.get(), &WindowSource::started), unavailable(source.get(), &WindowSource::unavailable)
    {
        QObject::connect(source.get(), &WindowSource::active_app_changed, source.get(),
                         [this](const std::optional<AppInfo> &app, const std::optional<ClockReading> &announced) {
                             changes.append({ app, announced });
                         });
    }

    // The name the source's script takes in KWin: the fixed prefix and
    // its connection's unique name.
    QString scriptName() const
    {
        QString id = connection.baseService();
        id.remove(QLatin1Char(':'));
        id.replace(QLatin1Char('.'), QLatin1Char('-'));
        return QStringLiteral("tamsivo-front-") + id;
    }
    QString scriptPath() const
    {
        return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(scriptName() + QStringLiteral(".js"));
    }

    bool startAndWait()
    {
        source->start();
        return QTest::qWaitFor([this] { return !started.isEmpty(); }, ReportTimeoutMs) && started.size() == 1
                && started.at(0).at(0).toBool();
    }

    bool lastIsApp(const QString &name) const
    {
        return !changes.isEmpty() && changes.constLast().app && changes.constLast().app->name == name;
    }
    bool lastIsNothing() const { return !changes.isEmpty() && !changes.constLast().app; }

    QDBusConnection connection;
    std::unique_ptr<KWinSource> source;
    QSignalSpy started;
    QSignalSpy unavailable;
    QList<Change> changes;

private:
    static inline int _count = 0;
};

// A report as the script sends it, of a window no client shows, changed by
// the JavaScript function change before it is sent.
QString forgedReport(const QString &change)
{
    return QStringLiteral("(change => { const report = { window: { desktopFileName: 'org.tamsivo.Forged', "
                          "resourceClass: 'org.tamsivo.Forged', resourceName: 'forged', caption: 'Forged', "
                          "pid: 1, internalId: '{forged}' } }; change(report.window); "
                          "return JSON.stringify(report); })(%1)")
            .arg(change);
}

} // namespace

class KWinSourceTest : public QObject
{
    Q_OBJECT

public:
    // Before anything touches GIO, which reads the applications once.
    static void initMain()
    {
        useOwnApplications(SystemApplications::After);
        if (!runtimeRoot().isValid())
            qFatal("no runtime directory");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeRoot().path()));
        if (!writeDesktopEntry(desktopFilePath(), AppName.toUtf8(), "true"))
            qFatal("cannot write %s", qPrintable(desktopFilePath()));
    }

private Q_SLOTS:
    void initTestCase();

    void withoutKWin();
    void reportsNothingInFront();
    void followsTheWindowInFront();
    void refusesReportsFromOthers();
    void ignoresMalformedReports_data();
    void ignoresMalformedReports();
    void unloadsItsScriptAtTheEnd();
    void writesItsScriptWithoutARuntimeDirectory();
    void unloadsAStaleScriptBeforeLoading();
    void scriptOfAKilledProgramUnloadsItself();
    void followsKWinThroughARestart();

private:
    // Sends argument, a JavaScript expression, to run's source as a report
    // from a script in KWin.
    bool reportFromKWin(const SourceRun &run, const QString &argument);

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<HeadlessKWin> _kwin;
    std::unique_ptr<DesktopFiles> _files;
    ManualClocks _clocks;
    int _reports = 0;
};

void KWinSourceTest::initTestCase()
{
    const QString missing = HeadlessKWin::missingParts();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    _bus = std::make_unique<PrivateBus>();
    QVERIFY2(_bus->isRunning(), "dbus-daemon did not start");
    _kwin = std::make_unique<HeadlessKWin>(*_bus);
    QVERIFY2(_kwin->start(), qPrintable(_kwin->errorString()));
    _files = std::make_unique<DesktopFiles>();
}

bool KWinSourceTest::reportFromKWin(const SourceRun &run, const QString &argument)
{
    const QString name = QStringLiteral("tamsivo-test-report-%1").arg(++_reports);
    const bool ran = _kwin->runScript(name,
                                      QStringLiteral("callDBus('%1', '%2', '%3', '%4', %5);")
                                              .arg(run.connection.baseService(), kwin::ReportPath,
                                                   kwin::ReportInterface, kwin::ReportMethod, argument));
    return ran && _kwin->unloadScript(name);
}

void KWinSourceTest::withoutKWin()
{
    PrivateBus bare;
    QVERIFY(bare.isRunning());
    SourceRun run(bare, *_files, _clocks.clocks());
    const QStringList lines = consoleLinesOf([&] {
        run.source->start();
        QTRY_COMPARE(run.started.size(), 1);
    });
    QCOMPARE(run.started.at(0).at(0).toBool(), false);
    QCOMPARE(run.unavailable.size(), 1);
    const QString reason = run.unavailable.at(0).at(0).toString();
    QVERIFY2(reason.contains(kwin::Service), qPrintable(reason));
    QCOMPARE(lines, QStringList { reason });
    QVERIFY(run.changes.isEmpty());
}

void KWinSourceTest::reportsNothingInFront()
{
    SourceRun run(*_bus, *_files, _clocks.clocks());
    QVERIFY(run.startAndWait());
    // No window at all yet.
    QCOMPARE(run.changes.size(), 1);
    QVERIFY(!run.changes.at(0).app);

    ChildProcess window;
    QVERIFY2(_kwin->showWindow(window, AppId, QStringLiteral("Shown and closed")), qPrintable(_kwin->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(AppName), ReportTimeoutMs);
    const QString path = run.changes.constLast().app->window_path;
    const QStringList lines = consoleLinesOf([&] {
        window.stop();
        QTRY_VERIFY_WITH_TIMEOUT(run.lastIsNothing(), ReportTimeoutMs);
    });
    QCOMPARE(lines, QStringList { QStringLiteral("窗口变化: %1 -> ").arg(path) });
}

void KWinSourceTest::followsTheWindowInFront()
{
    ChildProcess window;
    QVERIFY2(_kwin->showWindow(window, AppId, QStringLiteral("Tamsivo KWin window")), qPrintable(_kwin->errorString()));
    SourceRun run(*_bus, *_files, _clocks.clocks());
    _clocks.advance(10);
    const double startWall = _clocks.wall;
    StdoutCapture console;
    QVERIFY(run.startAndWait());

    // The window in front when the source starts, named by its desktop file.
    QCOMPARE(run.changes.size(), 1);
    const Change first = run.changes.at(0);
    QVERIFY(first.app);
    QCOMPARE(first.app->name, AppName);
    QCOMPARE(first.app->desktop_file, desktopFilePath());
    QVERIFY2(first.app->window_path.startsWith(QLatin1Char('{')), qPrintable(first.app->window_path));
    QVERIFY(first.announced);
    QCOMPARE(first.announced->wall, startWall);
    const QString path = first.app->window_path;
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("窗口变化:  -> %1").arg(path), QStringLiteral("窗口路径: %1").arg(path),
                            QStringLiteral("成功连接到KWin，脚本 %1").arg(run.scriptName()) }));
    // Written for KWin where nobody else may read it.
    struct stat status
    { };
    QCOMPARE(::stat(QFile::encodeName(run.scriptPath()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777u, 0600u);

    // A new window comes to the front: one without a desktop file is named by its class.
    _clocks.advance(5);
    ChildProcess other;
    QVERIFY2(_kwin->showWindow(other, OtherAppId, QStringLiteral("Other window")), qPrintable(_kwin->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(OtherAppId), ReportTimeoutMs);
    const Change second = run.changes.constLast();
    QCOMPARE(second.app->desktop_file, QString());
    QVERIFY(second.app->window_path != path);
    QCOMPARE(second.announced->wall, startWall + 5);

    // Focus moves back to the first window.
    QVERIFY(_kwin->activate(AppId));
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(AppName), ReportTimeoutMs);
    QCOMPARE(run.changes.constLast().app->window_path, path);
    QVERIFY(console.take().contains(QStringLiteral("窗口路径: %1").arg(path)));
    QCOMPARE(run.started.size(), 1);
}

void KWinSourceTest::refusesReportsFromOthers()
{
    SourceRun run(*_bus, *_files, _clocks.clocks());
    QVERIFY(run.startAndWait());
    const qsizetype before = run.changes.size();

    // The very report KWin's script would send, from another program on the bus.
    QDBusConnection other = _bus->connect(QStringLiteral("spoofer"));
    QDBusMessage call = QDBusMessage::createMethodCall(run.connection.baseService(), kwin::ReportPath,
                                                       kwin::ReportInterface, kwin::ReportMethod);
    call << QStringLiteral("{\"window\": {\"desktopFileName\": \"org.tamsivo.Forged\", \"resourceClass\": "
                           "\"org.tamsivo.Forged\", \"resourceName\": \"forged\", \"caption\": \"Forged\", "
                           "\"pid\": 1, \"internalId\": \"{forged}\"}}");
    QDBusPendingCallWatcher answer(other.asyncCall(call));
    QTRY_VERIFY_WITH_TIMEOUT(answer.isFinished(), ReportTimeoutMs);
    QVERIFY(answer.isError());
    QCOMPARE(answer.error().type(), QDBusError::AccessDenied);
    QTest::qWait(QuietMs);
    QCOMPARE(run.changes.size(), before);

    // From KWin the same report is heard.
    QVERIFY(reportFromKWin(run, forgedReport(QStringLiteral("window => {}"))));
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(QStringLiteral("org.tamsivo.Forged")), ReportTimeoutMs);
    QCOMPARE(run.changes.constLast().app->window_path, QStringLiteral("{forged}"));
}

void KWinSourceTest::ignoresMalformedReports_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not JSON") << QStringLiteral("'{window: '") << QStringLiteral("不是JSON对象");
    QTest::newRow("JSON, no object") << QStringLiteral("'[1, 2]'") << QStringLiteral("不是JSON对象");
    QTest::newRow("no window") << QStringLiteral("'{}'") << QStringLiteral("window既不是对象也不是null");
    QTest::newRow("window a number") << QStringLiteral("'{\"window\": 7}'")
                                     << QStringLiteral("window既不是对象也不是null");
    QTest::newRow("caption missing") << forgedReport(QStringLiteral("window => { delete window.caption; }"))
                                     << QStringLiteral("字段caption缺失或不是文本");
    QTest::newRow("class a number") << forgedReport(QStringLiteral("window => { window.resourceClass = 5; }"))
                                    << QStringLiteral("字段resourceClass缺失或不是文本");
    QTest::newRow("no window id") << forgedReport(QStringLiteral("window => { window.internalId = ''; }"))
                                  << QStringLiteral("窗口没有标识");
    QTest::newRow("pid a text") << forgedReport(QStringLiteral("window => { window.pid = '12'; }"))
                                << QStringLiteral("字段pid缺失或不是进程号");
    QTest::newRow("pid a fraction") << forgedReport(QStringLiteral("window => { window.pid = 1.5; }"))
                                    << QStringLiteral("字段pid缺失或不是进程号");
    QTest::newRow("pid negative") << forgedReport(QStringLiteral("window => { window.pid = -4; }"))
                                  << QStringLiteral("字段pid缺失或不是进程号");
    QTest::newRow("not a text") << QStringLiteral("42") << QStringLiteral("不是一段文本");
    // Well-formed but for its length: a bound that did not hold would take it.
    QTest::newRow("huge") << QStringLiteral("JSON.stringify({ window: null, padding: 'x'.repeat(70000) })")
                          << QStringLiteral("长达70028个字符");
}

void KWinSourceTest::ignoresMalformedReports()
{
    QFETCH(QString, argument);
    QFETCH(QString, reason);

    SourceRun run(*_bus, *_files, _clocks.clocks());
    QVERIFY(run.startAndWait());
    const QList<Change> before = run.changes;
    QVERIFY(reportFromKWin(run, forgedReport(QStringLiteral("window => {}"))));
    QTRY_VERIFY_WITH_TIMEOUT(run.changes.size() == before.size() + 1, ReportTimeoutMs);

    StdoutCapture console;
    QVERIFY(reportFromKWin(run, argument));
    QStringList lines;
    QTRY_VERIFY_WITH_TIMEOUT((lines += console.take(), !lines.isEmpty()), ReportTimeoutMs);
    QTest::qWait(QuietMs);
    lines += console.take();
    QCOMPARE(lines, QStringList { InvalidReportPrefix + reason });
    QCOMPARE(run.changes.size(), before.size() + 1);
    // What is in front is still the window last reported.
    run.source->request_active_app();
    QCOMPARE(run.changes.size(), before.size() + 2);
    QCOMPARE(run.changes.constLast().app->window_path, QStringLiteral("{forged}"));
}

void KWinSourceTest::unloadsItsScriptAtTheEnd()
{
    SourceRun run(*_bus, *_files, _clocks.clocks());
    QVERIFY(run.startAndWait());
    const QString name = run.scriptName();
    QVERIFY(_kwin->isScriptLoaded(name));
    QVERIFY(QFile::exists(run.scriptPath()));
    run.source.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!_kwin->isScriptLoaded(name), ReportTimeoutMs);
    QVERIFY(!QFile::exists(run.scriptPath()));
}

void KWinSourceTest::writesItsScriptWithoutARuntimeDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    SourceRun run(*_bus, *_files, _clocks.clocks());
    const bool started = run.startAndWait();
    qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(started);
    QCOMPARE(run.changes.size(), 1);
    QVERIFY(_kwin->isScriptLoaded(run.scriptName()));
    QVERIFY(!QFile::exists(run.scriptPath()));
}

void KWinSourceTest::unloadsAStaleScriptBeforeLoading()
{
    SourceRun run(*_bus, *_files, _clocks.clocks());
    // Left loaded under the source's name, as by a start whose answer never came.
    QVERIFY(_kwin->runScript(run.scriptName(), QStringLiteral("// left behind\n")));
    QVERIFY(_kwin->isScriptLoaded(run.scriptName()));
    StdoutCapture console;
    QVERIFY(run.startAndWait());
    QCOMPARE(console.take().value(0), QStringLiteral("卸载KWin中遗留的脚本 %1").arg(run.scriptName()));
    QCOMPARE(run.changes.size(), 1);
}

void KWinSourceTest::scriptOfAKilledProgramUnloadsItself()
{
    SourceRun run(*_bus, *_files, _clocks.clocks());
    QVERIFY(run.startAndWait());
    // The source's own script, as it wrote it, addressed to a program that
    // then leaves the bus without a word, as a killed one does.
    QFile written(run.scriptPath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    const QString connectionName = QStringLiteral("killed-program");
    const QString killed = _bus->connect(connectionName).baseService();
    const QString name = QStringLiteral("tamsivo-front-killed");
    QVERIFY(text.contains(run.connection.baseService()) && text.contains(run.scriptName()));
    QVERIFY(_kwin->runScript(name,
                             QString(text)
                                     .replace(run.connection.baseService(), killed)
                                     .replace(run.scriptName(), name)));
    QDBusConnection::disconnectFromBus(connectionName);
    QVERIFY(_kwin->isScriptLoaded(name));

    // It finds out at the next activation; the running program's stays.
    ChildProcess window;
    QVERIFY2(_kwin->showWindow(window, OtherAppId, QStringLiteral("Activated")), qPrintable(_kwin->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!_kwin->isScriptLoaded(name), ReportTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(OtherAppId), ReportTimeoutMs);
    QVERIFY(_kwin->isScriptLoaded(run.scriptName()));
}

void KWinSourceTest::followsKWinThroughARestart()
{
    ChildProcess window;
    QVERIFY2(_kwin->showWindow(window, AppId, QStringLiteral("Before the restart")), qPrintable(_kwin->errorString()));
    SourceRun run(*_bus, *_files, _clocks.clocks());
    QVERIFY(run.startAndWait());
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(AppName), ReportTimeoutMs);

    // KWin dies: the session ends at that instant.
    _clocks.advance(30);
    const qsizetype before = run.changes.size();
    const QStringList leaving = consoleLinesOf([&] {
        _kwin->kill();
        QTRY_VERIFY_WITH_TIMEOUT(run.changes.size() > before, ReportTimeoutMs);
    });
    QCOMPARE(run.changes.size(), before + 1);
    QVERIFY(!run.changes.constLast().app);
    QCOMPARE(run.changes.constLast().announced->wall, _clocks.wall);
    QCOMPARE(leaving, QStringList { QStringLiteral("KWin已离开会话DBus") });

    // A source that starts meanwhile finds no KWin.
    SourceRun late(*_bus, *_files, _clocks.clocks());
    QSignalSpy lateConnected(late.source.get(), &WindowSource::connected);
    late.source->start();
    QTRY_COMPARE(late.started.size(), 1);
    QCOMPARE(late.started.at(0).at(0).toBool(), false);
    QCOMPARE(late.unavailable.size(), 1);

    // Back: each script is loaded again and reports what is in front.
    window.stop();
    QVERIFY2(_kwin->start(), qPrintable(_kwin->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(_kwin->isScriptLoaded(run.scriptName()), ReportTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(lateConnected.size(), 1, ReportTimeoutMs);
    ChildProcess again;
    QVERIFY2(_kwin->showWindow(again, AppId, QStringLiteral("After the restart")), qPrintable(_kwin->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(run.lastIsApp(AppName), ReportTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(late.lastIsApp(AppName), ReportTimeoutMs);
    QCOMPARE(run.started.size(), 1);
    QCOMPARE(run.unavailable.size(), 0);
    QCOMPARE(late.started.size(), 1);
}

QTEST_GUILESS_MAIN(KWinSourceTest)
#include "tst_kwin_source.moc"
