// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The wlroots window source against a real compositor: headless sway of the
// test's own with real foot terminals, one of them named by a desktop file
// in a data folder of the test's own, and the focus moved with swaymsg.

#include "manual_clocks.h"
#include "sources/desktop_files.h"
#include "sources/wlr_source.h"
#include "sway_session.h"
#include "test_applications.h"
#include "weston_session.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestApplications;

namespace {

// Named by the desktop file the test installs.
const QString EditorAppId = QStringLiteral("org.tamsivo.WlrTestEditor");
const QString EditorName = QStringLiteral("测试编辑器");
// Named by no desktop file: known by its app id.
const QString PlainAppId = QStringLiteral("tamsivo-wlr-plain");
// Alone on a workspace of its own, and closed there.
const QString ClosingAppId = QStringLiteral("tamsivo-wlr-closing");
const QString FirstWorkspace = QStringLiteral("1");
const QString EmptyWorkspace = QStringLiteral("9");
const QString ClosingWorkspace = QStringLiteral("2");

const QString WindowPathPrefix = QStringLiteral("toplevel-");

// How long a change on the compositor may take to reach the source.
constexpr int ReportTimeoutMs = 5000;
// How long the test listens for a report that must not come.
constexpr int QuietMs = 500;

// Everything a source told, in order.
struct Event
{
    enum class Kind { Report, Started, Unavailable, Stopped, Connected };
    Kind kind = Kind::Report;
    std::optional<AppInfo> app;
    std::optional<ClockReading> announced;
    bool following = false;
    QString reason;
};

// A source on the compositor WAYLAND_DISPLAY names, on clocks the test sets,
// with everything it says recorded.
struct Followed
{
    explicit Followed(const DesktopFiles &desktopFiles) : source(desktopFiles, clocks.clocks())
    {
        QObject::connect(&source, &WindowSource::active_app_changed,
                         [this](const std::optional<AppInfo> &app, const std::optional<ClockReading> &announced) {
                             events.push_back({ Event::Kind::Report, app, announced, false, {} });
                         });
        QObject::connect(&source, &WindowSource::started, [this](bool following) {
            events.push_back({ Event::Kind::Started, std::nullopt, std::nullopt, following, {} });
        });
        QObject::connect(&source, &WindowSource::unavailable, [this](const QString &reason) {
            events.push_back({ Event::Kind::Unavailable, std::nullopt, std::nullopt, false, reason });
        });
        QObject::connect(&source, &WindowSource::stopped, [this](const QString &reason) {
            events.push_back({ Event::Kind::Stopped, std::nullopt, std::nullopt, false, reason });
        });
        QObject::connect(&source, &WindowSource::connected, [this] {
            events.push_back({ Event::Kind::Connected, std::nullopt, std::nullopt, false, {} });
        });
    }

    // Starts the source and waits until start-up is over.
    bool start()
    {
        source.start();
        return QTest::qWaitFor([this] { return count(Event::Kind::Started) > 0; }, ReportTimeoutMs);
    }

    qsizetype count(Event::Kind kind) const
    {
        return std::count_if(events.cbegin(), events.cend(), [kind](const Event &e) { return e.kind == kind; });
    }

    // Waits for the next report, then listens a while for any further one.
    std::vector<Event> reportsAfter(qsizetype seen)
    {
        // None in time leaves the list empty, for the caller to find.
        static_cast<void>(QTest::qWaitFor([this, seen] { return qsizetype(events.size()) > seen; }, ReportTimeoutMs));
        QTest::qWait(QuietMs);
        return { events.cbegin() + seen, events.cend() };
    }

    ManualClocks clocks;
    WlrSource source;
    std::vector<Event> events;
};

} // namespace

class WlrSourceTest : public QObject
{
    Q_OBJECT

public:
    // Before anything touches GIO, which reads the applications once.
    static void initMain() { useOwnApplications(SystemApplications::Hidden); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startReportsTheFront();
    void focusMovesReport_data();
    void focusMovesReport();
    void untrustedAppIds_data();
    void untrustedAppIds();
    void titleChangeIsNoSwitch();
    void emptyWorkspaceIsNoApplication();
    void requestReportsTheFrontAgain();
    void closedFrontWindowLeavesNone();
    void compositorEndStops_data();
    void compositorEndStops();
    void unreachableCompositor();
    void compositorWithoutToplevelList();

private:
    // Checks one report of the application with appId, announced at the clocks' reading.
    void verifyReport(const Event &event, const QString &appId, const ManualClocks &clocks);
    // Gives the window with appId the focus; false when sway did not.
    bool focus(const QString &appId);
    void followSway(const SwaySession &sway);

    // The editor's title pipe, and a compositor socket no compositor serves.
    QTemporaryDir _dir;
    QString _editorDesktopFile;
    QString _titleFifo;
    std::unique_ptr<DesktopFiles> _desktopFiles;
    std::unique_ptr<SwaySession> _sway;
};

void WlrSourceTest::initTestCase()
{
    QVERIFY(_dir.isValid());
    _editorDesktopFile = applicationsDirectory() + QLatin1Char('/') + EditorAppId + QStringLiteral(".desktop");
    QVERIFY(writeDesktopEntry(_editorDesktopFile, EditorName.toUtf8(), "foot"));
    _desktopFiles = std::make_unique<DesktopFiles>();

    _sway = std::make_unique<SwaySession>();
    QVERIFY2(_sway->isRunning(), qPrintable(_sway->errorString()));
    // The editor sets its title to each line written to the pipe. It may open
    // the pipe again before the writer has closed it and then read only the
    // end of the file: it goes on waiting while the pipe is there.
    _titleFifo = _dir.filePath(QStringLiteral("title"));
    QCOMPARE(::mkfifo(QFile::encodeName(_titleFifo).constData(), S_IRUSR | S_IWUSR), 0);
    const SwaySession::Client *editor =
            _sway->startTerminal(EditorAppId,
                                 { QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("while [ -p \"$0\" ]; do "
                                                  "if read t < \"$0\"; then printf '\\033]2;%s\\007' \"$t\"; fi; done"),
                                   _titleFifo });
    QVERIFY2(editor, qPrintable(_sway->errorString()));
    QVERIFY2(_sway->startTerminal(PlainAppId), qPrintable(_sway->errorString()));
    followSway(*_sway);
}

void WlrSourceTest::cleanupTestCase()
{
    _sway.reset();
}

void WlrSourceTest::followSway(const SwaySession &sway)
{
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(sway.waylandDisplay()));
}

bool WlrSourceTest::focus(const QString &appId)
{
    return _sway->command(QStringLiteral("[app_id=\"%1\"] focus").arg(appId)) && _sway->focusedAppId() == appId;
}

void WlrSourceTest::verifyReport(const Event &event, const QString &appId, const ManualClocks &clocks)
{
    QVERIFY(event.kind == Event::Kind::Report);
    QVERIFY(event.app);
    const bool named = appId == EditorAppId;
    QCOMPARE(event.app->name, named ? EditorName : appId);
    QCOMPARE(event.app->desktop_file, named ? _editorDesktopFile : QString());
    QVERIFY2(event.app->window_path.startsWith(WindowPathPrefix), qPrintable(event.app->window_path));
    QVERIFY(event.announced);
    QCOMPARE(event.announced->wall, clocks.wall);
    QCOMPARE(event.announced->monotonic, clocks.monotonic);
}

void WlrSourceTest::startReportsTheFront()
{
    QVERIFY2(focus(EditorAppId), qPrintable(_sway->errorString()));
    Followed followed(*_desktopFiles);
    followed.clocks.advance(10);
    QVERIFY(followed.start());
    // The window in front at start, then the outcome, and nothing else.
    QCOMPARE(followed.events.size(), std::size_t(2));
    verifyReport(followed.events[0], EditorAppId, followed.clocks);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(followed.events[1].kind == Event::Kind::Started);
    QVERIFY(followed.events[1].following);
}

void WlrSourceTest::focusMovesReport_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("to the terminal without a desktop file") << EditorAppId << PlainAppId;
    QTest::newRow("to the terminal named by its desktop file") << PlainAppId << EditorAppId;
}

void WlrSourceTest::focusMovesReport()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QVERIFY2(focus(from), qPrintable(_sway->errorString()));
    Followed followed(*_desktopFiles);
    QVERIFY(followed.start());
    QVERIFY(followed.events.front().app);
    const QString fromWindow = followed.events.front().app->window_path;

    const qsizetype seen = qsizetype(followed.events.size());
    followed.clocks.advance(5);
    QVERIFY2(focus(to), qPrintable(_sway->errorString()));
    // One switch, told as the old window no longer activated and the new one
    // activated, is one report of the new one.
    const std::vector<Event> reports = followed.reportsAfter(seen);
    QCOMPARE(reports.size(), std::size_t(1));
    verifyReport(reports.front(), to, followed.clocks);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reports.front().app->window_path != fromWindow);

    // Back: the window keeps the name it had.
    const qsizetype back = qsizetype(followed.events.size());
    QVERIFY2(focus(from), qPrintable(_sway->errorString()));
    const std::vector<Event> again = followed.reportsAfter(back);
    QCOMPARE(again.size(), std::size_t(1));
    QVERIFY(again.front().app);
    QCOMPARE(again.front().app->window_path, fromWindow);
}

void WlrSourceTest::untrustedAppIds_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // As sway's IPC shows it, and as the source names the application.
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("name");

    const QString notUtf8 = QString::fromUtf8("\xff\xfeterm");
    QTest::newRow("not UTF-8")
            << QStringLiteral("sh")
            << QStringList { QStringLiteral("-c"),
                             QStringLiteral("exec foot --app-id \"$(printf '\\377\\376term')\" sleep infinity") }
            << notUtf8 << notUtf8;
    // 1200 bytes, of which the first 1024 are kept, cut before the character the limit splits.
    const QString wide = QStringLiteral("测").repeated(400);
    QTest::newRow("longer than kept") << QStringLiteral("foot")
                                      << QStringList { QStringLiteral("--app-id"), wide, QStringLiteral("sleep"),
                                                       QStringLiteral("infinity") }
                                      << wide << QStringLiteral("测").repeated(341);
    // Without an app id only the title tells what it is.
    const QString title = QStringLiteral("无标识的窗口");
    // GTK sends its program name as the app id, set empty here.
    QTest::newRow("no app id") << Python << gtkWindowArguments(QString(), title) << QString() << title;
}

void WlrSourceTest::untrustedAppIds()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, appId);
    QFETCH(QString, name);
    SwaySession::Client *client = _sway->startClient(program, arguments, appId);
    QVERIFY2(client, qPrintable(_sway->errorString()));
    // Gone whatever the outcome, so that it is not in front in the tests after.
    const auto stop = qScopeGuard([this, client] { _sway->stopClient(client); });
    Followed followed(*_desktopFiles);
    QVERIFY(followed.start());
    const Event report = followed.events.front();
    QVERIFY(report.app);
    QCOMPARE(report.app->name, name);
    QVERIFY(report.app->desktop_file.isEmpty());
}

void WlrSourceTest::titleChangeIsNoSwitch()
{
    QVERIFY2(focus(EditorAppId), qPrintable(_sway->errorString()));
    Followed followed(*_desktopFiles);
    QVERIFY(followed.start());
    const qsizetype seen = qsizetype(followed.events.size());

    const QString title = QStringLiteral("新标题 %1").arg(QDateTime::currentMSecsSinceEpoch());
    // Without waiting for a reader that is not there: the editor reads again a moment after each line.
    int fd = -1;
    QVERIFY(QTest::qWaitFor(
            [this, &fd] {
                return (fd = ::open(QFile::encodeName(_titleFifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0;
            },
            ReportTimeoutMs));
    const QByteArray line = title.toUtf8() + '\n';
    QCOMPARE(::write(fd, line.constData(), std::size_t(line.size())), ssize_t(line.size()));
    ::close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(_sway->titleOf(EditorAppId), std::optional<QString>(title), ReportTimeoutMs);
    QTest::qWait(QuietMs);
    QCOMPARE(followed.events.size(), std::size_t(seen));
}

void WlrSourceTest::emptyWorkspaceIsNoApplication()
{
    QVERIFY2(focus(PlainAppId), qPrintable(_sway->errorString()));
    Followed followed(*_desktopFiles);
    QVERIFY(followed.start());

    qsizetype seen = qsizetype(followed.events.size());
    followed.clocks.advance(3);
    QVERIFY2(_sway->command(QStringLiteral("workspace ") + EmptyWorkspace), qPrintable(_sway->errorString()));
    std::vector<Event> reports = followed.reportsAfter(seen);
    QCOMPARE(reports.size(), std::size_t(1));
    QVERIFY(reports.front().kind == Event::Kind::Report);
    QVERIFY(!reports.front().app);
    QVERIFY(reports.front().announced);
    QCOMPARE(reports.front().announced->wall, followed.clocks.wall);

    // Back where the terminal is: it is in front again.
    seen = qsizetype(followed.events.size());
    followed.clocks.advance(3);
    QVERIFY2(_sway->command(QStringLiteral("workspace ") + FirstWorkspace), qPrintable(_sway->errorString()));
    reports = followed.reportsAfter(seen);
    QCOMPARE(reports.size(), std::size_t(1));
    verifyReport(reports.front(), PlainAppId, followed.clocks);
    if (QTest::currentTestFailed())
        return;
}

void WlrSourceTest::requestReportsTheFrontAgain()
{
    QVERIFY2(focus(EditorAppId), qPrintable(_sway->errorString()));
    Followed followed(*_desktopFiles);
    // Nothing is known before start-up.
    followed.source.request_active_app();
    QVERIFY(followed.events.empty());
    QVERIFY(followed.start());
    const QString window = followed.events.front().app->window_path;

    followed.clocks.advance(7);
    const qsizetype seen = qsizetype(followed.events.size());
    followed.source.request_active_app();
    QCOMPARE(followed.events.size(), std::size_t(seen + 1));
    verifyReport(followed.events.back(), EditorAppId, followed.clocks);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(followed.events.back().app->window_path, window);
}

void WlrSourceTest::closedFrontWindowLeavesNone()
{
    QVERIFY2(_sway->command(QStringLiteral("workspace ") + ClosingWorkspace), qPrintable(_sway->errorString()));
    SwaySession::Client *closing = _sway->startTerminal(ClosingAppId);
    QVERIFY2(closing, qPrintable(_sway->errorString()));
    Followed followed(*_desktopFiles);
    QVERIFY(followed.start());
    verifyReport(followed.events.front(), ClosingAppId, followed.clocks);
    if (QTest::currentTestFailed())
        return;

    // The only window of the workspace goes: nothing is in front.
    const qsizetype seen = qsizetype(followed.events.size());
    QVERIFY2(_sway->stopClient(closing), qPrintable(_sway->errorString()));
    const std::vector<Event> reports = followed.reportsAfter(seen);
    QCOMPARE(reports.size(), std::size_t(1));
    QVERIFY(reports.front().kind == Event::Kind::Report);
    QVERIFY(!reports.front().app);
    // Asked again, it still knows nothing in front.
    followed.source.request_active_app();
    QVERIFY(!followed.events.back().app);
    QVERIFY2(_sway->command(QStringLiteral("workspace ") + FirstWorkspace), qPrintable(_sway->errorString()));
}

void WlrSourceTest::compositorEndStops_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("sway killed") << true;
    QTest::newRow("sway ends") << false;
}

void WlrSourceTest::compositorEndStops()
{
    QFETCH(bool, killed);
    SwaySession sway;
    QVERIFY2(sway.isRunning(), qPrintable(sway.errorString()));
    QVERIFY2(sway.startTerminal(PlainAppId), qPrintable(sway.errorString()));
    followSway(sway);
    {
        Followed followed(*_desktopFiles);
        QVERIFY(followed.start());
        verifyReport(followed.events.front(), PlainAppId, followed.clocks);
        if (QTest::currentTestFailed())
            return;

        if (killed)
            sway.kill();
        else
            sway.stop();
        QTRY_COMPARE_WITH_TIMEOUT(followed.count(Event::Kind::Stopped), 1, ReportTimeoutMs);
        // Said once, and last: a sway that ends closes its windows first,
        // which may come as no application before it.
        const std::size_t told = followed.events.size();
        QVERIFY(followed.events.back().kind == Event::Kind::Stopped);
        QVERIFY(!followed.events.back().reason.isEmpty());
        // Nothing after it; a request finds nothing to report, a start nothing to start.
        followed.source.request_active_app();
        followed.source.start();
        QTest::qWait(QuietMs);
        QCOMPARE(followed.events.size(), told);
    }
    followSway(*_sway);
}

void WlrSourceTest::unreachableCompositor()
{
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(_dir.filePath(QStringLiteral("no-compositor"))));
    Followed followed(*_desktopFiles);
    followed.source.start();
    followSway(*_sway);
    QCOMPARE(followed.events.size(), std::size_t(2));
    QVERIFY(followed.events[0].kind == Event::Kind::Unavailable);
    QVERIFY2(followed.events[0].reason.contains(_dir.filePath(QStringLiteral("no-compositor"))),
             qPrintable(followed.events[0].reason));
    QVERIFY(followed.events[1].kind == Event::Kind::Started);
    QVERIFY(!followed.events[1].following);
}

void WlrSourceTest::compositorWithoutToplevelList()
{
    WestonSession weston;
    QVERIFY2(weston.isRunning(), qPrintable(weston.errorString()));
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(weston.waylandDisplay()));
    Followed followed(*_desktopFiles);
    QVERIFY(followed.start());
    followSway(*_sway);
    // Why, naming what is missing, and no report of any window.
    QCOMPARE(followed.events.size(), std::size_t(2));
    QVERIFY(followed.events[0].kind == Event::Kind::Unavailable);
    QVERIFY2(followed.events[0].reason.contains(QLatin1String("zwlr_foreign_toplevel_manager_v1")),
             qPrintable(followed.events[0].reason));
    QVERIFY(followed.events[1].kind == Event::Kind::Started);
    QVERIFY(!followed.events[1].following);
}

QTEST_GUILESS_MAIN(WlrSourceTest)
#include "tst_wlr_source.moc"
