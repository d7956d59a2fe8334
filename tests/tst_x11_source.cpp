// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The X11 source on an X display of the test's own with openbox and real
// clients, checked against what the real BAMF daemon says of the same windows
// on the same display. Windows with contrived properties come from the test's
// own X connection.

#include "private_bus.h"
#include "real_desktop.h"
#include "sources/bamf_names.h"
#include "sources/desktop_files.h"
#include "sources/x11_source.h"
#include "stdout_capture.h"
#include "test_applications.h"
#include "x_session.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

using std::chrono::microseconds;

namespace {

using namespace TestApplications;

const QString FooDesktopFile = QStringLiteral("tamsivo-foo.desktop");
const QString FooName = QStringLiteral("Foo Terminal");
const QString GtkAppId = QStringLiteral("org.tamsivo.TestApp");
const QString GtkAppName = QStringLiteral("Tamsivo Test App");
const QString GtkWindowTitle = QStringLiteral("Tamsivo GTK Window");
const QString XTermDesktopFile = QStringLiteral("/usr/share/applications/debian-xterm.desktop");
const QString TitledTermTitle = QStringLiteral("Tamsivo Titled Term");

constexpr int SwitchTimeoutMs = 5000;
// Long enough for a stray late report to show.
constexpr int QuietMs = 300;
// The longest text read from a window, in bytes.
constexpr qsizetype TextLimitBytes = 4096;

QString windowText(quint64 window)
{
    return QStringLiteral("0x%1").arg(window, 8, 16, QLatin1Char('0'));
}

// One active_app_changed as the test received it.
struct Report
{
    std::optional<AppInfo> app;
    std::optional<ClockReading> announced;
    microseconds arrived {};
};

// A window of the test's own on its own X connection, with the properties a
// row gives it, never mapped: no window manager touches it, so only what the
// test sets is there.
class OwnWindows
{
public:
    explicit OwnWindows(const QString &display) : _connection(xcb_connect(qPrintable(display), nullptr))
    {
        if (xcb_connection_has_error(_connection))
            return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
        _activeWindow = atom("_NET_ACTIVE_WINDOW");
    }
    ~OwnWindows() { xcb_disconnect(_connection); }
    OwnWindows(const OwnWindows &) = delete;
    OwnWindows &operator=(const OwnWindows &) = delete;

    bool isConnected() const { return _root != 0; }

    xcb_atom_t atom(const char *name)
    {
        const auto cookie = xcb_intern_atom(_connection, 0, static_cast<quint16>(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(_connection,
                                                                                                         cookie,
                                                                                                         nullptr),
                                                                                   &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_window_t create()
    {
        const xcb_window_t window = xcb_generate_id(_connection);
        xcb_create_window(_connection, 0, window, _root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, 0, 0, nullptr);
        return window;
    }

    void set(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, quint8 format, const QByteArray &data)
    {
        xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                            static_cast<quint32>(data.size() / (format / 8)), data.constData());
    }

    // Makes the window the active one, as a window manager would say it.
    void activate(xcb_window_t window)
    {
        xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _root, _activeWindow, XCB_ATOM_WINDOW, 32, 1, &window);
    }

    void destroy(xcb_window_t window) { xcb_destroy_window(_connection, window); }
    // While grabbed, the server answers this connection alone.
    void grabServer() { xcb_grab_server(_connection); }
    void ungrabServer() { xcb_ungrab_server(_connection); }

    // Waits until the server has done everything sent so far.
    void sync() { free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr)); }

private:
    xcb_connection_t *_connection;
    xcb_window_t _root = 0;
    xcb_atom_t _activeWindow = XCB_ATOM_NONE;
};

// A window's properties as a table row gives them: one per name, in bytes;
// WM_CLASS as "instance\0class\0".
using Properties = QMap<QString, QByteArray>;

} // namespace

Q_DECLARE_METATYPE(Properties)

class X11SourceTest : public QObject
{
    Q_OBJECT

public:
    // Before anything touches GIO, which reads the applications once.
    static void initMain()
    {
        // The test's applications first, then the system's, where Debian's xterm entry is.
        useOwnApplications(SystemApplications::After);
        if (!writeDesktopEntry(applicationsDirectory() + QLatin1Char('/') + FooDesktopFile, FooName.toUtf8(), "xterm",
                               "StartupWMClass=Foo\n")
            || !writeDesktopEntry(applicationsDirectory() + QLatin1Char('/') + GtkAppId + QStringLiteral(".desktop"),
                                  GtkAppName.toUtf8(), "python3"))
            qFatal("cannot write the test's desktop files");
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void namesWindowsAsBamfDoes_data();
    void namesWindowsAsBamfDoes();
    void changesAreAccountedFromTheirAnnouncement();
    void consoleLinesOfAChange();
    void sameWindowAgainIsNoChange();
    void untrustedWindowTexts_data();
    void untrustedWindowTexts();
    void windowGoneBeforeItIsRead();
    void stalledServerCountsAsNoApplication();
    void serverEndingStopsOnce();
    void noDisplayToFollow_data();
    void noDisplayToFollow();

private:
    quint64 window(const QString &role) const { return _clients.value(role)->window(); }
    // Waits for a report of the window after report number from.
    std::optional<Report> reportOf(quint64 window, qsizetype from);
    // What BAMF names the application of the window, once it has the window in front.
    std::optional<AppInfo> bamfApplicationOf(quint64 window);
    QString bamfCall(const QString &path, const QString &interface, const QString &member);

    std::unique_ptr<XSession> _x;
    std::unique_ptr<PrivateBus> _bus;
    std::optional<QDBusConnection> _probe;
    QHash<QString, XSession::Client *> _clients;
    std::unique_ptr<DesktopFiles> _files;
    std::unique_ptr<X11Source> _source;
    QList<Report> _reports;
};

void X11SourceTest::initTestCase()
{
    const QString missing = RealDesktop::missingParts();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xlogo")).isEmpty(), "xlogo is not installed (x11-apps)");

    _x = std::make_unique<XSession>();
    QVERIFY2(_x->isRunning(), qPrintable(_x->errorString()));
    qputenv("DISPLAY", _x->display().toUtf8());

    _bus = RealDesktop::startBamfBus(*_x);
    QVERIFY2(_bus, "dbus-daemon did not start");
    QVERIFY(_bus->updateActivationEnvironment(
            { { QStringLiteral("XDG_DATA_DIRS"), qEnvironmentVariable("XDG_DATA_DIRS") },
              { QStringLiteral("XDG_DATA_HOME"), qEnvironmentVariable("XDG_DATA_HOME") } }));
    _probe = _bus->connect(QStringLiteral("x11-source-probe"));

    // GTK gives a window its application id only when the application is on a bus.
    QProcessEnvironment gtkEnvironment = _bus->environment();
    gtkEnvironment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    const struct
    {
        QString role;
        QString program;
        QStringList arguments;
        QStringList search;
        QProcessEnvironment environment;
    } clients[] = {
        // An xterm first: openbox says it runs a moment before it manages
        // windows, and xlogo, unlike xterm, is lost when it maps in that moment.
        { QStringLiteral("xterm"),
          QStringLiteral("xterm"),
          {},
          { QStringLiteral("--class"), QStringLiteral("XTerm") },
          {} },
        { QStringLiteral("xlogo"),
          QStringLiteral("xlogo"),
          {},
          { QStringLiteral("--class"), QStringLiteral("XLogo") },
          {} },
        { QStringLiteral("xterm -name"),
          QStringLiteral("xterm"),
          { QStringLiteral("-name"), QStringLiteral("bar") },
          { QStringLiteral("--class"), QStringLiteral("XTerm") },
          {} },
        { QStringLiteral("xterm -class"),
          QStringLiteral("xterm"),
          { QStringLiteral("-class"), QStringLiteral("Foo") },
          { QStringLiteral("--class"), QStringLiteral("Foo") },
          {} },
        { QStringLiteral("xterm -class -T"),
          QStringLiteral("xterm"),
          { QStringLiteral("-class"), QStringLiteral("Untracked"), QStringLiteral("-T"), TitledTermTitle },
          { QStringLiteral("--class"), QStringLiteral("Untracked") },
          {} },
        { QStringLiteral("gtk"),
          Python,
          gtkWindowArguments(GtkAppId, GtkWindowTitle, GtkWindowOption::Application),
          { QStringLiteral("--name"), GtkWindowTitle },
          gtkEnvironment },
    };
    for (const auto &c : clients) {
        XSession::Client *client = _x->startClient(c.program, c.arguments, c.search, c.environment);
        QVERIFY2(client, qPrintable(_x->errorString()));
        _clients.insert(c.role, client);
    }

    QVERIFY(_x->focusWindow(window(QStringLiteral("xlogo"))));
    QVERIFY2(RealDesktop::startBamfOn(*_probe, RealDesktop::windowPath(window(QStringLiteral("xlogo"))),
                                      SwitchTimeoutMs),
             "BAMF did not start");
    _files = std::make_unique<DesktopFiles>();
}

void X11SourceTest::init()
{
    _reports.clear();
    _source = std::make_unique<X11Source>(*_files);
    connect(_source.get(), &WindowSource::active_app_changed, this,
            [this](const std::optional<AppInfo> &app, const std::optional<ClockReading> &announced) {
                _reports.append({ app, announced, monotonicClock() });
            });
    QSignalSpy started(_source.get(), &WindowSource::started);
    _source->start();
    // At once when the server answers before start() returns.
    QVERIFY(!started.isEmpty() || started.wait(SwitchTimeoutMs));
    QCOMPARE(started.constFirst().constFirst().toBool(), true);
    // The window in front at start, reported before start-up ends.
    QCOMPARE(_reports.size(), 1);
}

void X11SourceTest::cleanup()
{
    _source.reset();
}

std::optional<Report> X11SourceTest::reportOf(quint64 window, qsizetype from)
{
    const QString path = windowText(window);
    const auto found = [&]() -> std::optional<Report> {
        for (qsizetype i = from; i < _reports.size(); ++i) {
            if (_reports[i].app && _reports[i].app->window_path == path)
                return _reports[i];
        }
        return std::nullopt;
    };
    if (!QTest::qWaitFor([&] { return found().has_value(); }, SwitchTimeoutMs))
        return std::nullopt;
    return found();
}

QString X11SourceTest::bamfCall(const QString &path, const QString &interface, const QString &member)
{
    const QDBusMessage reply = _probe->call(QDBusMessage::createMethodCall(bamf::Service, path, interface, member));
    return reply.arguments().value(0).toString();
}

std::optional<AppInfo> X11SourceTest::bamfApplicationOf(quint64 window)
{
    const QString path = RealDesktop::windowPath(window);
    if (!QTest::qWaitFor(
                [&] { return bamfCall(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow) == path; },
                SwitchTimeoutMs))
        return std::nullopt;
    const QString application =
            bamfCall(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveApplication"));
    if (application.isEmpty())
        return std::nullopt;
    return AppInfo { bamfCall(application, bamf::ViewInterface, bamf::Name),
                     bamfCall(application, bamf::ApplicationInterface, bamf::DesktopFile), path };
}

void X11SourceTest::namesWindowsAsBamfDoes_data()
{
    QTest::addColumn<QString>("role");
    // What BAMF is seen to say here, so that a BAMF gone astray shows too.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("desktopFile");

    QTest::newRow("StartupWMClass of a test entry")
            << QStringLiteral("xterm -class") << FooName << applicationsDirectory() + QLatin1Char('/') + FooDesktopFile;
    QTest::newRow("Debian's xterm entry") << QStringLiteral("xterm") << QStringLiteral("XTerm") << XTermDesktopFile;
    QTest::newRow("another instance of class XTerm")
            << QStringLiteral("xterm -name") << QStringLiteral("XTerm") << XTermDesktopFile;
    QTest::newRow("GTK application id") << QStringLiteral("gtk") << GtkAppName
                                        << applicationsDirectory() + QLatin1Char('/') + GtkAppId + ".desktop";
    QTest::newRow("no desktop file: its title") << QStringLiteral("xterm -class -T") << TitledTermTitle << QString();
    QTest::newRow("xlogo, no desktop file") << QStringLiteral("xlogo") << QStringLiteral("xlogo") << QString();
}

void X11SourceTest::namesWindowsAsBamfDoes()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, desktopFile);

    QVERIFY(_x->focusWindow(window(role)));
    const std::optional<Report> report = reportOf(window(role), 0);
    QVERIFY2(report, qPrintable(QStringLiteral("no report of %1").arg(windowText(window(role)))));
    const std::optional<AppInfo> bamf = bamfApplicationOf(window(role));
    QVERIFY2(bamf, "BAMF did not see the window in front");

    QCOMPARE(report->app->name, bamf->name);
    QCOMPARE(report->app->desktop_file, bamf->desktop_file);
    QCOMPARE(report->app->name, name);
    QCOMPARE(report->app->desktop_file, desktopFile);
}

void X11SourceTest::changesAreAccountedFromTheirAnnouncement()
{
    const QStringList roles = { QStringLiteral("xterm"), QStringLiteral("xlogo"), QStringLiteral("xterm -class"),
                                QStringLiteral("xterm") };
    const QList<int> dwellMs = { 400, 700, 250, 0 };
    double slowestMs = 0;
    for (qsizetype i = 0; i < roles.size(); ++i) {
        const qsizetype from = _reports.size();
        const microseconds requested = monotonicClock();
        QVERIFY(_x->focusWindow(window(roles[i])));
        const std::optional<Report> report = reportOf(window(roles[i]), from);
        QVERIFY2(report, qPrintable(roles[i]));
        QVERIFY(report->announced);
        // Announced after the focus was asked for and before it was reported:
        // the session starts at the change, not once it was resolved.
        const microseconds announced = report->announced->monotonic;
        QVERIFY2(announced >= requested && announced <= report->arrived,
                 qPrintable(QStringLiteral("%1: announced %2 us outside [%3, %4]")
                                    .arg(roles[i], QString::number(announced.count()),
                                         QString::number(requested.count()),
                                         QString::number(report->arrived.count()))));
        // A change passing through no window reports that first, from its own announcement.
        for (qsizetype j = from; j < _reports.size() && !_reports[j].app; ++j)
            QVERIFY(_reports[j].announced->monotonic <= announced);
        QCOMPARE(_reports.constLast().app->window_path, windowText(window(roles[i])));
        slowestMs = std::max(slowestMs, double((report->arrived - requested).count()) / 1000);
        QTest::qWait(dwellMs[i]);
    }
    qInfo("focus request to report: at most %.1f ms over %lld changes", slowestMs,
          static_cast<long long>(roles.size()));
}

void X11SourceTest::consoleLinesOfAChange()
{
    const quint64 from = window(QStringLiteral("xterm"));
    const quint64 to = window(QStringLiteral("xlogo"));
    QVERIFY(_x->focusWindow(from));
    QVERIFY(reportOf(from, 0));
    const qsizetype reported = _reports.size();

    const QStringList lines = consoleLinesOf([&] {
        QVERIFY(_x->focusWindow(to));
        QVERIFY(reportOf(to, reported));
    });
    const QStringList direct = { QStringLiteral("窗口变化: %1 -> %2").arg(windowText(from), windowText(to)),
                                 QStringLiteral("窗口路径: %1").arg(windowText(to)) };
    const QStringList throughNoWindow = { QStringLiteral("窗口变化: %1 -> ").arg(windowText(from)),
                                          QStringLiteral("窗口变化:  -> %1").arg(windowText(to)),
                                          QStringLiteral("窗口路径: %1").arg(windowText(to)) };
    QCOMPARE(lines, lines.size() == direct.size() ? direct : throughNoWindow);
}

void X11SourceTest::sameWindowAgainIsNoChange()
{
    const quint64 xterm = window(QStringLiteral("xterm"));
    QVERIFY(_x->focusWindow(window(QStringLiteral("xlogo"))));
    QVERIFY(_x->focusWindow(xterm));
    QVERIFY(reportOf(xterm, 0));
    const qsizetype reported = _reports.size();
    OwnWindows own(_x->display());
    QVERIFY(own.isConnected());

    // Announced again as the window in front: nothing to tell.
    QStringList lines = consoleLinesOf([&] {
        own.activate(xcb_window_t(xterm));
        own.sync();
        QTest::qWait(QuietMs);
    });
    QCOMPARE(lines, QStringList());
    QCOMPARE(_reports.size(), reported);

    // Asked, it tells it again.
    lines = consoleLinesOf([&] {
        _source->request_active_app();
        QVERIFY(reportOf(xterm, reported));
    });
    QCOMPARE(lines, QStringList { QStringLiteral("窗口路径: %1").arg(windowText(xterm)) });
    QCOMPARE(_reports.size(), reported + 1);
}

void X11SourceTest::untrustedWindowTexts_data()
{
    QTest::addColumn<Properties>("properties");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("desktopFile");

    const QByteArray huge(100000, 'h');
    QTest::newRow("_NET_WM_NAME before WM_NAME")
            << Properties { { "_NET_WM_NAME", "网络名称" }, { "WM_NAME", "legacy" } } << QStringLiteral("网络名称")
            << QString();
    QTest::newRow("WM_NAME alone") << Properties { { "WM_NAME", "legacy" } } << QStringLiteral("legacy") << QString();
    QTest::newRow("not UTF-8") << Properties { { "_NET_WM_NAME",
                                                 "a\xff\xfe"
                                                 "b" } }
                               << QStringLiteral("a\uFFFD\uFFFDb") << QString();
    QTest::newRow("huge, cut at the read's bound")
            << Properties { { "_NET_WM_NAME", huge } } << QString(TextLimitBytes, QLatin1Char('h')) << QString();
    QTest::newRow("markup kept as text") << Properties { { "_NET_WM_NAME", "<b>x</b>&amp;" } }
                                         << QStringLiteral("<b>x</b>&amp;") << QString();
    QTest::newRow("no title at all") << Properties {} << QStringLiteral("Untitled window") << QString();
    QTest::newRow("WM_CLASS without its class")
            << Properties { { "WM_CLASS", QByteArray("Foo", 3) }, { "WM_NAME", "x" } } << FooName
            << applicationsDirectory() + QLatin1Char('/') + FooDesktopFile;
    QTest::newRow("_NET_WM_PID of the wrong type and size")
            << Properties { { "WM_CLASS", QByteArray("foo\0Foo\0", 8) }, { "_NET_WM_PID", "1" } } << FooName
            << applicationsDirectory() + QLatin1Char('/') + FooDesktopFile;
    QTest::newRow("application id that names nothing")
            << Properties { { "_GTK_APPLICATION_ID", "org.tamsivo.Missing" }, { "WM_NAME", "plain" } }
            << QStringLiteral("plain") << QString();
}

void X11SourceTest::untrustedWindowTexts()
{
    QFETCH(Properties, properties);
    QFETCH(QString, name);
    QFETCH(QString, desktopFile);

    OwnWindows own(_x->display());
    QVERIFY(own.isConnected());
    const xcb_window_t window = own.create();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const bool pid = it.key() == QLatin1String("_NET_WM_PID");
        const bool utf8 = it.key().startsWith(QLatin1String("_NET")) && !pid;
        own.set(window, own.atom(qPrintable(it.key())), utf8 ? own.atom("UTF8_STRING") : xcb_atom_t(XCB_ATOM_STRING), 8,
                it.value());
    }
    own.activate(window);
    own.sync();

    const std::optional<Report> report = reportOf(window, 0);
    own.destroy(window);
    own.sync();
    QVERIFY2(report, "no report of the window");
    QCOMPARE(report->app->name, name);
    QCOMPARE(report->app->desktop_file, desktopFile);
}

void X11SourceTest::windowGoneBeforeItIsRead()
{
    OwnWindows own(_x->display());
    QVERIFY(own.isConnected());
    const xcb_window_t window = own.create();
    own.set(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "short-lived");
    // Gone by the time the source hears of it and asks.
    const qsizetype from = _reports.size();
    const QStringList lines = consoleLinesOf([&] {
        own.activate(window);
        own.destroy(window);
        own.sync();
        QVERIFY(QTest::qWaitFor([&] { return _reports.size() > from; }, SwitchTimeoutMs));
    });
    QCOMPARE(_reports.size(), from + 1);
    QVERIFY(!_reports.constLast().app);
    QCOMPARE(lines.constLast(), QStringLiteral("处理窗口变化时出错: 窗口 %1 已不存在").arg(windowText(window)));

    // Still following; a window other than the one openbox has focused, or
    // openbox would not announce it.
    const quint64 next = this->window(QStringLiteral("xterm"));
    QVERIFY(_x->focusWindow(this->window(QStringLiteral("xlogo"))));
    QVERIFY(_x->focusWindow(next));
    QVERIFY(reportOf(next, from + 1));
}

void X11SourceTest::stalledServerCountsAsNoApplication()
{
    OwnWindows own(_x->display());
    QVERIFY(own.isConnected());
    const xcb_window_t first = own.create();
    const xcb_window_t second = own.create();
    own.set(second, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "after the stall");
    const qsizetype from = _reports.size();

    // Both changes are announced, but the source's questions wait until the
    // grab ends.
    QStringList lines;
    {
        StdoutCapture console;
        own.activate(first);
        own.grabServer();
        own.sync();
        QTest::qWait(QuietMs);
        own.activate(second);
        own.sync();
        QVERIFY(QTest::qWaitFor([&] { return _reports.size() > from; }, SwitchTimeoutMs));
        own.ungrabServer();
        own.sync();
        QVERIFY(reportOf(second, from));
        QTest::qWait(QuietMs);
        lines = console.take();
    }

    QCOMPARE(_reports.size(), from + 2);
    const Report &unanswered = _reports[from];
    const Report &resolved = _reports[from + 1];
    QVERIFY(!unanswered.app);
    QCOMPARE(resolved.app->name, QStringLiteral("after the stall"));
    // The first counts as no application from its own announcement on, once
    // it has waited for the reply as long as the source allows.
    QVERIFY(unanswered.arrived - unanswered.announced->monotonic >= std::chrono::seconds(2));
    QVERIFY(unanswered.announced->monotonic + std::chrono::milliseconds(QuietMs) <= resolved.announced->monotonic);
    QCOMPARE(lines.value(0), QStringLiteral("处理窗口变化时出错: X服务器没有应答"));
    QVERIFY2(lines.contains(QStringLiteral("窗口路径: %1").arg(windowText(second))),
             qPrintable(lines.join(QLatin1Char('\n'))));
    own.destroy(first);
    own.destroy(second);
    own.sync();
}

void X11SourceTest::serverEndingStopsOnce()
{
    auto ending = std::make_unique<XSession>();
    QVERIFY2(ending->isRunning(), qPrintable(ending->errorString()));
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ending->display().toUtf8());
    X11Source source(*_files);
    QSignalSpy started(&source, &WindowSource::started);
    QSignalSpy changes(&source, &WindowSource::active_app_changed);
    QSignalSpy stopped(&source, &WindowSource::stopped);
    source.start();
    qputenv("DISPLAY", display);
    // At once when the server answers before start() returns.
    QVERIFY(!started.isEmpty() || started.wait(SwitchTimeoutMs));
    QCOMPARE(started.constFirst().constFirst().toBool(), true);
    const qsizetype reported = changes.size();

    ending.reset();
    QVERIFY(stopped.wait(SwitchTimeoutMs));
    QTest::qWait(QuietMs);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!stopped.constFirst().constFirst().toString().isEmpty());
    QCOMPARE(changes.size(), reported);
    // Asked again afterwards, it says nothing.
    source.request_active_app();
    QTest::qWait(QuietMs);
    QCOMPARE(changes.size(), reported);
    QCOMPARE(stopped.size(), 1);
}

void X11SourceTest::noDisplayToFollow_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::newRow("DISPLAY unset") << QByteArray();
    QTest::newRow("not a display name") << QByteArrayLiteral("no display here");
}

void X11SourceTest::noDisplayToFollow()
{
    QFETCH(QByteArray, display);
    const QByteArray saved = qgetenv("DISPLAY");
    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    X11Source source(*_files);
    QStringList order;
    connect(&source, &WindowSource::unavailable, this,
            [&](const QString &reason) { order << QStringLiteral("unavailable: ") + reason; });
    connect(&source, &WindowSource::started, this,
            [&](bool following) { order << QStringLiteral("started: %1").arg(following); });
    source.start();
    qputenv("DISPLAY", saved);

    QCOMPARE(order.size(), 2);
    QVERIFY2(order[0].startsWith(QLatin1String("unavailable: ")), qPrintable(order[0]));
    if (!display.isEmpty())
        QVERIFY2(order[0].contains(QString::fromUtf8(display)), qPrintable(order[0]));
    QCOMPARE(order[1], QStringLiteral("started: 0"));
}

QTEST_GUILESS_MAIN(X11SourceTest)
#include "tst_x11_source.moc"
