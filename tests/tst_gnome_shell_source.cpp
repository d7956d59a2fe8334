// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "gnome_shell_session.h"
#include "stdout_capture.h"
#include "test_applications.h"
#include "test_apps.h"

#include "sources/desktop_files.h"
#include "sources/gnome_shell_names.h"
#include "sources/gnome_shell_source.h"

#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <memory>

using std::chrono::microseconds;

namespace {

using namespace TestApplications;

const QString EditorAppId = QStringLiteral("org.tamsivo.TestEditor");
const QString EditorName = QStringLiteral("Tamsivo 测试编辑器");
const QString EditorTitle = QStringLiteral("Tamsivo Editor");
// No desktop file names it: GNOME names it by its app id.
const QString UnlistedAppId = QStringLiteral("org.tamsivo.Unlisted");
const QString UnlistedTitle = QStringLiteral("Tamsivo Unlisted");

QString editorDesktopFile()
{
    return applicationsDirectory() + QLatin1Char('/') + EditorAppId + QStringLiteral(".desktop");
}

constexpr int SwitchTimeoutMs = 10000;
// Long enough for a stray late report to show.
constexpr int QuietMs = 500;
// The longest text taken from the shell, in characters.
constexpr qsizetype TextLimit = 1024;

const QString InvalidWindowPrefix = QStringLiteral("GNOME Shell扩展发来的窗口信息无效: ");

// One active_app_changed as the test received it.
struct Report
{
    std::optional<AppInfo> app;
    std::optional<ClockReading> announced;
    microseconds arrived {};
};

// A signal of the extension's interface, at its path, with window as its
// one argument, sent by the shell itself: its JavaScript builds it.
QString emitFromShell(const QString &window)
{
    return QStringLiteral("Gio.DBus.session.emit_signal(null, '%1', '%2', '%3', %4); true")
            .arg(gnomeshell::Path, gnomeshell::Interface, gnomeshell::FocusChanged, window);
}

// Counts the extension's announcements as any program on the bus hears them.
class Announcements : public QObject
{
    Q_OBJECT

public:
    explicit Announcements(QDBusConnection connection)
    {
        connection.connect(QString(), gnomeshell::Path, gnomeshell::Interface, gnomeshell::FocusChanged, this,
                           SLOT(take(QDBusMessage)));
    }

    int count = 0;

public Q_SLOTS:
    void take(const QDBusMessage &) { ++count; }
};

} // namespace

class GnomeShellSourceTest : public QObject
{
    Q_OBJECT

public:
    // Before anything touches GIO, which reads the applications once.
    static void initMain()
    {
        // The same applications as the shell's, before the system's.
        useOwnApplications(SystemApplications::After);
        if (!writeDesktopEntry(editorDesktopFile(), EditorName.toUtf8(), "true"))
            qFatal("cannot write %s", qPrintable(editorDesktopFile()));
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void reportsTheWindowInFrontAtStart();
    void followsTheFocus_data();
    void followsTheFocus();
    void consoleLinesOfAChange();
    void signalsOfOtherConnectionsAreIgnored();
    void untrustedWindowInfo_data();
    void untrustedWindowInfo();
    void stalledShellDoesNotHoldStartUp();
    void extensionMissing_data();
    void extensionMissing();
    // Last: it ends the shell the others use.
    void extensionGoneEndsTheSessionUntilItIsBack_data();
    void extensionGoneEndsTheSessionUntilItIsBack();

private:
    bool _start(GnomeShellSession &shell);
    // A source on bus whose reports are collected, not started yet.
    void _makeSource(const QDBusConnection &bus);
    // Waits for a report of the window after report number from.
    std::optional<Report> _reportOf(const QString &window, qsizetype from);

    std::unique_ptr<GnomeShellSession> _shell;
    std::unique_ptr<DesktopFiles> _files;
    std::unique_ptr<GnomeShellSource> _source;
    QList<Report> _reports;
    // The shell's ids of the test's windows.
    QString _editor;
    QString _unlisted;
};

bool GnomeShellSourceTest::_start(GnomeShellSession &shell)
{
    if (!shell.start({ gnomeshell::Service }) || !shell.openWindow(EditorAppId, EditorTitle)
        || !shell.openWindow(UnlistedAppId, UnlistedTitle))
        return false;
    _unlisted = shell.focus(UnlistedTitle).value_or(QString());
    _editor = shell.focus(EditorTitle).value_or(QString());
    return !_editor.isEmpty() && !_unlisted.isEmpty();
}

void GnomeShellSourceTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty(), "gnome-shell is not installed");
    QVERIFY2(QFile::exists(Python), "python3 is not installed");
    _shell = std::make_unique<GnomeShellSession>(QStringList { QStringLiteral(TAMSIVO_EXTENSION_DATA_DIR),
                                                               dataDirectory() },
                                                 QStringList { gnomeshell::ExtensionUuid });
    QVERIFY2(_start(*_shell), qPrintable(_shell->errorString()));
    _files = std::make_unique<DesktopFiles>();
}

void GnomeShellSourceTest::_makeSource(const QDBusConnection &bus)
{
    _reports.clear();
    _source = std::make_unique<GnomeShellSource>(bus, *_files);
    connect(_source.get(), &WindowSource::active_app_changed, this,
            [this](const std::optional<AppInfo> &app, const std::optional<ClockReading> &announced) {
                _reports.append({ app, announced, monotonicClock() });
            });
}

void GnomeShellSourceTest::init()
{
    // These start a source of their own.
    const QByteArray test = QTest::currentTestFunction();
    if (test == "extensionMissing" || test == "stalledShellDoesNotHoldStartUp")
        return;
    // The editor in front at every start.
    QVERIFY(_shell->focus(EditorTitle));
    _makeSource(_shell->sessionBus().connect(QStringLiteral("gnome-shell-source-%1").arg(QString::fromLatin1(test))));
    QSignalSpy started(_source.get(), &WindowSource::started);
    _source->start();
    QVERIFY(started.wait(SwitchTimeoutMs));
    QCOMPARE(started.constFirst().constFirst().toBool(), true);
    // The window in front at start, reported before start-up ends.
    QCOMPARE(_reports.size(), 1);
}

void GnomeShellSourceTest::cleanup()
{
    _source.reset();
}

std::optional<Report> GnomeShellSourceTest::_reportOf(const QString &window, qsizetype from)
{
    const auto found = [&]() -> std::optional<Report> {
        for (qsizetype i = from; i < _reports.size(); ++i) {
            if (_reports[i].app && _reports[i].app->window_path == window)
                return _reports[i];
        }
        return std::nullopt;
    };
    if (!QTest::qWaitFor([&] { return found().has_value(); }, SwitchTimeoutMs))
        return std::nullopt;
    return found();
}

void GnomeShellSourceTest::reportsTheWindowInFrontAtStart()
{
    const Report &first = _reports.constFirst();
    QVERIFY(first.app);
    QCOMPARE(*first.app, (AppInfo { EditorName, editorDesktopFile(), _editor }));
    QVERIFY(first.announced);
}

void GnomeShellSourceTest::followsTheFocus_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasDesktopFile");
    QTest::newRow("GNOME's match: its desktop file") << UnlistedTitle << EditorTitle << EditorName << true;
    QTest::newRow("no desktop file: GNOME's name") << EditorTitle << UnlistedTitle << UnlistedAppId << false;
}

void GnomeShellSourceTest::followsTheFocus()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, name);
    QFETCH(bool, hasDesktopFile);
    const std::optional<QString> fromWindow = _shell->focus(from);
    QVERIFY(fromWindow);
    QVERIFY(_reportOf(*fromWindow, 0));
    const qsizetype reported = _reports.size();

    const microseconds requested = monotonicClock();
    const std::optional<QString> window = _shell->focus(to);
    QVERIFY(window);
    const std::optional<Report> report = _reportOf(*window, reported);
    QVERIFY(report);
    QCOMPARE(*report->app, (AppInfo { name, hasDesktopFile ? editorDesktopFile() : QString(), *window }));
    // Accounted from its arrival.
    QVERIFY(report->announced);
    QVERIFY(report->announced->monotonic >= requested && report->announced->monotonic <= report->arrived);
}

void GnomeShellSourceTest::consoleLinesOfAChange()
{
    const QStringList lines = consoleLinesOf([&] {
        QVERIFY(_shell->focus(UnlistedTitle));
        QVERIFY(_reportOf(_unlisted, 1));
    });
    const QStringList direct = { QStringLiteral("窗口变化: %1 -> %2").arg(_editor, _unlisted),
                                 QStringLiteral("窗口路径: %1").arg(_unlisted) };
    const QStringList throughNoWindow = { QStringLiteral("窗口变化: %1 -> ").arg(_editor),
                                          QStringLiteral("窗口变化:  -> %1").arg(_unlisted),
                                          QStringLiteral("窗口路径: %1").arg(_unlisted) };
    QCOMPARE(lines, lines.size() == direct.size() ? direct : throughNoWindow);
}

void GnomeShellSourceTest::signalsOfOtherConnectionsAreIgnored()
{
    // Another program on the session bus says a window of its making is in front.
    QDBusConnection spoofer = _shell->sessionBus().connect(QStringLiteral("gnome-shell-spoofer"));
    QDBusMessage spoof = QDBusMessage::createSignal(gnomeshell::Path, gnomeshell::Interface, gnomeshell::FocusChanged);
    spoof << QVariantMap { { gnomeshell::WindowId, QVariant::fromValue(qulonglong(1)) },
                           { gnomeshell::Title, QStringLiteral("Spoofed") } };
    QVERIFY(spoofer.send(spoof));
    QTest::qWait(QuietMs);
    QCOMPARE(_reports.size(), 1);
    // While the shell's own are heard.
    QVERIFY(_shell->focus(UnlistedTitle));
    QVERIFY(_reportOf(_unlisted, 1));
}

void GnomeShellSourceTest::untrustedWindowInfo_data()
{
    QTest::addColumn<QString>("argument");
    // Whether a report comes, and the application it names (none when empty).
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("name");
    // Whether the console says it was not what the extension sends.
    QTest::addColumn<bool>("invalid");
    const QString longTitle(5000, QLatin1Char('x'));
    QTest::newRow("a title of another type") << "new GLib.Variant('(a{sv})', [{'window-id': new GLib.Variant('t', 7), "
                                                "'title': new GLib.Variant('i', 5)}])"
                                             << false << QString() << true;
    QTest::newRow("a pid of another type") << "new GLib.Variant('(a{sv})', [{'window-id': new GLib.Variant('t', 7), "
                                              "'pid': new GLib.Variant('s', '12')}])"
                                           << false << QString() << true;
    QTest::newRow("no window id") << "new GLib.Variant('(a{sv})', [{'title': new GLib.Variant('s', 'x')}])" << false
                                  << QString() << true;
    QTest::newRow("an argument of another type") << "new GLib.Variant('(s)', ['x'])" << false << QString() << true;
    QTest::newRow("the window in front again: no change")
            << "new GLib.Variant('(a{sv})', "
               "[{'window-id': new GLib.Variant('t', global.display.focus_window.get_id())}])"
            << false << QString() << false;
    QTest::newRow("no window in front") << "new GLib.Variant('(a{sv})', [{}])" << true << QString() << false;
    QTest::newRow("a window named by nothing")
            << "new GLib.Variant('(a{sv})', [{'window-id': new GLib.Variant('t', 7)}])" << true << QString() << false;
    QTest::newRow("a title beyond the limit: cut")
            << "new GLib.Variant('(a{sv})', [{'window-id': new GLib.Variant('t', 7), "
               "'title': new GLib.Variant('s', '"
                    + longTitle + "')}])"
            << true << longTitle.left(TextLimit) << false;
}

void GnomeShellSourceTest::untrustedWindowInfo()
{
    QFETCH(QString, argument);
    QFETCH(bool, reported);
    QFETCH(QString, name);
    QFETCH(bool, invalid);
    const QStringList lines = consoleLinesOf([&] {
        QCOMPARE(_shell->eval(emitFromShell(argument)), QStringLiteral("true"));
        if (reported)
            QVERIFY(QTest::qWaitFor([&] { return _reports.size() == 2; }, SwitchTimeoutMs));
        else
            QTest::qWait(QuietMs);
    });
    QCOMPARE(lines.size() == 1 && lines.constFirst().startsWith(InvalidWindowPrefix), invalid);
    if (!reported) {
        QCOMPARE(_reports.size(), 1);
        if (!invalid)
            QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(_reports.size(), 2);
    const Report &report = _reports.constLast();
    QCOMPARE(report.app.has_value(), !name.isEmpty());
    if (report.app)
        QCOMPARE(*report.app, (AppInfo { name, QString(), QStringLiteral("7") }));
    // The window the shell reports next is a change again.
    QVERIFY(_shell->focus(UnlistedTitle));
    QVERIFY(_reportOf(_unlisted, 2));
}

void GnomeShellSourceTest::stalledShellDoesNotHoldStartUp()
{
    QVERIFY(_shell->focus(EditorTitle));
    _makeSource(_shell->sessionBus().connect(QStringLiteral("gnome-shell-source-stalled")));
    QSignalSpy started(_source.get(), &WindowSource::started);
    _shell->freeze();
    const QStringList lines = consoleLinesOf([&] {
        _source->start();
        QVERIFY(started.wait(SwitchTimeoutMs));
    });
    _shell->thaw();
    // Following: the announcements to come tell what is in front.
    QCOMPARE(started.constFirst().constFirst().toBool(), true);
    QCOMPARE(lines,
             (QStringList { QStringLiteral("获取初始活动窗口失败: GNOME Shell扩展没有应答"),
                            QStringLiteral("成功连接到GNOME Shell扩展 tamsivo@tamsivo.org") }));
    QVERIFY(_reports.isEmpty());
    QVERIFY(_shell->focus(UnlistedTitle));
    QVERIFY(_reportOf(_unlisted, 0));
}

void GnomeShellSourceTest::extensionMissing_data()
{
    QTest::addColumn<bool>("nameHeldByAnother");
    QTest::newRow("not enabled") << false;
    QTest::newRow("its name held by another program") << true;
}

void GnomeShellSourceTest::extensionMissing()
{
    QFETCH(bool, nameHeldByAnother);
    // A shell of its own, where the extension is installed but not enabled.
    GnomeShellSession shell({ QStringLiteral(TAMSIVO_EXTENSION_DATA_DIR), dataDirectory() }, {});
    QVERIFY2(shell.start(), qPrintable(shell.errorString()));
    QVERIFY2(shell.openWindow(EditorAppId, EditorTitle), qPrintable(shell.errorString()));
    const std::optional<QString> editor = shell.focus(EditorTitle);
    QVERIFY(editor);
    QDBusConnection squatter = shell.sessionBus().connect(QStringLiteral("gnome-shell-squatter"));
    if (nameHeldByAnother)
        QVERIFY(squatter.registerService(gnomeshell::Service));

    _makeSource(shell.sessionBus().connect(QStringLiteral("gnome-shell-source-missing")));
    QSignalSpy unavailable(_source.get(), &WindowSource::unavailable);
    QSignalSpy started(_source.get(), &WindowSource::started);
    QSignalSpy connected(_source.get(), &WindowSource::connected);
    const QStringList lines = consoleLinesOf([&] {
        _source->start();
        QVERIFY(started.wait(SwitchTimeoutMs));
    });
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.constFirst().constFirst().toBool(), false);
    QCOMPARE(unavailable.size(), 1);
    const QString reason = unavailable.constFirst().constFirst().toString();
    QVERIFY2(reason.contains(gnomeshell::ExtensionUuid)
                     && reason.contains(QStringLiteral("gnome-extensions enable tamsivo@tamsivo.org")),
             qPrintable(reason));
    QVERIFY2(lines.contains(QStringLiteral("GNOME Shell扩展 tamsivo@tamsivo.org 没有启用")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(_reports.isEmpty());

    // Enabled while the program runs: followed from then on, the window in
    // front reported.
    QCOMPARE(shell.eval(QStringLiteral("Main.extensionManager.enableExtension('%1')").arg(gnomeshell::ExtensionUuid)),
             QStringLiteral("true"));
    if (nameHeldByAnother) {
        // Not while another holds its name.
        QTest::qWait(QuietMs);
        QVERIFY(connected.isEmpty());
        QVERIFY(squatter.unregisterService(gnomeshell::Service));
    }
    QVERIFY(connected.wait(SwitchTimeoutMs));
    QVERIFY(_reportOf(*editor, 0));
    QCOMPARE(*_reports.constFirst().app, (AppInfo { EditorName, editorDesktopFile(), *editor }));
}

void GnomeShellSourceTest::extensionGoneEndsTheSessionUntilItIsBack_data()
{
    QTest::addColumn<bool>("shellKilled");
    QTest::newRow("extension disabled, enabled again") << false;
    QTest::newRow("shell killed, started again") << true;
}

void GnomeShellSourceTest::extensionGoneEndsTheSessionUntilItIsBack()
{
    QFETCH(bool, shellKilled);
    const QString uuid = gnomeshell::ExtensionUuid;
    const microseconds gone = monotonicClock();
    const QStringList leaving = consoleLinesOf([&] {
        if (shellKilled)
            _shell->kill();
        else
            QCOMPARE(_shell->eval(QStringLiteral("Main.extensionManager.disableExtension('%1')").arg(uuid)),
                     QStringLiteral("true"));
        QVERIFY(QTest::qWaitFor([&] { return _reports.size() == 2; }, SwitchTimeoutMs));
    });
    QCOMPARE(leaving, QStringList { QStringLiteral("GNOME Shell扩展已离开会话DBus") });
    const Report &ended = _reports.constLast();
    QVERIFY(!ended.app);
    QVERIFY(ended.announced && ended.announced->monotonic >= gone && ended.announced->monotonic <= ended.arrived);

    // Back: asked again what is in front, and followed again.
    if (shellKilled)
        QVERIFY2(_start(*_shell), qPrintable(_shell->errorString()));
    else
        QCOMPARE(_shell->eval(QStringLiteral("Main.extensionManager.enableExtension('%1')").arg(uuid)),
                 QStringLiteral("true"));
    const std::optional<Report> back = _reportOf(_editor, 2);
    QVERIFY(back);
    QCOMPARE(*back->app, (AppInfo { EditorName, editorDesktopFile(), _editor }));
    // Announced once per change: what the extension held before it went is gone with it.
    Announcements announcements(_shell->connection());
    QVERIFY(_shell->focus(UnlistedTitle));
    QVERIFY(_reportOf(_unlisted, 2));
    QTest::qWait(QuietMs);
    QCOMPARE(announcements.count, 1);
}

QTEST_GUILESS_MAIN(GnomeShellSourceTest)
#include "tst_gnome_shell_source.moc"
