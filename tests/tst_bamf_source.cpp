// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tracker's BAMF source against a fake BAMF daemon on a private bus: how
// window paths become applications, how start-up goes, and who may talk to it.

#include "fake_bamf_process.h"
#include "fake_desktop.h"
#include "local_time.h"
#include "manual_clocks.h"
#include "private_bus.h"
#include "sources/bamf_names.h"
#include "sources/bamf_source.h"
#include "stdout_capture.h"
#include "switch_watcher.h"
#include "test_apps.h"
#include "tracker.h"
#include "tracking_start.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <signal.h>

using namespace FakeAnswer;

namespace {

const QString Window1 = QStringLiteral("/org/ayatana/bamf/window/1");
const QString Window2 = QStringLiteral("/org/ayatana/bamf/window/2");
const QString App1 = QStringLiteral("/org/ayatana/bamf/application/1");
const QString App2 = QStringLiteral("/org/ayatana/bamf/application/2");
const QString TerminalFile = QStringLiteral("/usr/share/applications/org.gnome.Terminal.desktop");
const QString EditorFile = QStringLiteral("/usr/share/applications/org.gnome.gedit.desktop");
using bamf::ApplicationInterface;
using bamf::ViewInterface;
const QString UnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

// Fields in order: name, desktop file, window path. The last is the window the tracker was told
// about, not the application's object path, so a comparison also checks which window the session
// was credited to.
const AppInfo Terminal { QStringLiteral("Terminal"), TerminalFile, Window1 };
const AppInfo Editor { QStringLiteral("Editor"), EditorFile, Window2 };
// A default-constructed AppInfo is what the tracker reports when no application is in front. The
// change spy records it like any other value, so a switch to nothing counts as an emission too.
const AppInfo NoApp;

// Long enough to be noticed as a wait, far below the bus's reply time-out.
constexpr int SlowReplyMs = 300;
// Seconds on the manual clock. windowChange() spells this value out as "5.0秒" in its expected
// console line, so the two must be changed together.
constexpr double TerminalDwell = 5;
// Kept different from TerminalDwell so that a total shows whose time it is: 5 is the terminal
// alone, 2 the new application alone, and 7 both stretches added up in one row.
constexpr double RowAppDwell = 2;

// The daemon as found on a desktop: window 1 belongs to the terminal, and
// like the real daemon it offers only Parents for the window's application.
FakeScenario withTerminal(FakeScenario scenario = {})
{
    // The scenario passed in is the base that the terminal's answers are combined with. A case can
    // thus describe window 2 alone and still start from a desktop with the terminal in front.
    return FakeDesktop { { { Window1, App1, Terminal.name, TerminalFile } } }.scenario(std::move(scenario));
}

// Application 2, the editor, answering in full; its window answers nothing yet.
FakeScenario editorApp()
{
    FakeDesktop::Window editor { Window2, App2, Editor.name, EditorFile };
    // With no lookup left, each case adds back just the lookup answers it is about, and the
    // application's Name and DesktopFile still work once its path has been found.
    editor.lookup.clear();
    return FakeDesktop { { editor }, -1 }.scenario();
}

// Window 2 answers Parents alone, so the tracker has to go through the three other lookups before
// it learns the path.
FakeScenario editorViaParents()
{
    return editorApp().answer(Window2, ViewInterface, bamf::Parents, stringList({ App2 }));
}

// Gives window 2 one answering lookup. Callers chain further answer() calls onto the result to
// change other replies or to spoil one of the application's own answers.
FakeScenario editorVia(const QString &member, const QJsonObject &reply)
{
    return editorApp().answer(Window2, ViewInterface, member, reply);
}

const QStringList TerminalStartLines {
    QStringLiteral("窗口路径: ") + Window1,     QStringLiteral("通过Parents方法获取应用路径: ") + App1,
    QStringLiteral("开始应用会话: Terminal"),   QStringLiteral("成功连接到BAMF DBus服务"),
    QStringLiteral("开始跟踪应用程序使用情况"),
};

const QStringList AllFourLookups { bamf::Application, bamf::GetApplication, bamf::LowerCaseApplication, bamf::Parents };
// Asked of the application object once its path is known, in this order. Cases append them to the
// lookups they expect, and leave them out where no usable path was found.
const QStringList AppQueries { bamf::Name, bamf::DesktopFile };

QString nextConnectionName()
{
    // The counter outlives the single test function, so names run tracker-1, tracker-2 and on
    // through the whole program. Qt keeps bus connections by name, and a repeated name could hand
    // a case the connection of an earlier one.
    static int connections = 0;
    return QStringLiteral("tracker-%1").arg(++connections);
}

// A tracker on a connection of its own to the test bus, with clocks the test
// moves. A fresh connection per case keeps Qt's per-connection caches of
// introspection data and name owners from carrying over between cases.
QList<AppInfo> appsOf(const QSignalSpy &changes)
{
    // Each spy entry is the argument list of one emission. The application is its first argument,
    // unpacked from a QVariant, and the order of emission is kept.
    QList<AppInfo> apps;
    for (const QList<QVariant> &emission : changes)
        apps << emission.constFirst().value<AppInfo>();
    return apps;
}

struct BusTracker
{
    explicit BusTracker(PrivateBus &bus)
        : connection(bus.connect(nextConnectionName())),
          tracker(std::make_unique<BamfSource>(connection, clocks.clocks()), nullptr, clocks.clocks())
    { }

    QList<AppInfo> changedTo() const { return appsOf(changes); }

    ManualClocks clocks;
    QDBusConnection connection;
    AppUsageTracker tracker;
    QSignalSpy changes { &tracker, &AppUsageTracker::app_changed };
};

// Takes ActiveWindowChanged from any sender. On the tracker's connection it
// makes the bus hand over every such signal, so only Qt's check of the sender
// stands between a stranger's signal and the tracker.
class AnySenderListener : public QObject
{
    Q_OBJECT

public:
    bool listenOn(QDBusConnection &connection)
    {
        return connection.connect(QString(), bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindowChanged, this,
                                  SLOT(onActiveWindowChanged(QString, QString)));
    }

    // Counts genuine and forged signals alike. Cases wait for it to rise to know that a signal has
    // arrived on the connection, even when the tracker is expected to do nothing about it.
    int heard = 0;

public Q_SLOTS:
    void onActiveWindowChanged(const QString &, const QString &) { ++heard; }
};

// A timer like the window's once-a-second refresh, only more often, and how
// late it ever came: late, it was held up by a wait on this thread.
class RefreshLateness
{
public:
    static constexpr int PeriodMs = 100;

    RefreshLateness()
    {
        // Qt's default coarse timer may be off by about five percent of its interval. The precise
        // type keeps that from being counted as a hold-up.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.elapsed();
            // Lateness is the gap since the last tick minus the period: ticks at 100 and then 340
            // ms give 340 - 100 - 100 = 140 ms. A tick that comes early gives a negative number,
            // which the maximum drops because the worst value starts at zero.
            _worstMs = std::max(_worstMs, now - _lastMs - PeriodMs);
            _lastMs = now;
        });
        // The clock starts before the timer, so the first tick is measured from zero, which is
        // what _lastMs holds by then.
        _clock.start();
        _timer.start(PeriodMs);
    }
    // Covers the ticks delivered so far. A hold-up shows only when the next tick gets through, so
    // the event loop must have run again before this is read.
    qint64 worstMs() const { return _worstMs; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastMs = 0;
    qint64 _worstMs = 0;
};

// The durations of the sessions the console says have ended, in order.
QList<double> endedDurations(const QStringList &lines)
{
    // Matches the whole line and captures the number with its single decimal: a terminal session
    // ending with "时长: 5.0秒" yields 5.0. Other console lines do not match and are skipped, so the
    // caller can pass everything that was printed.
    static const QRegularExpression ended(QStringLiteral("^结束应用会话: .*, 时长: (\\d+\\.\\d)秒$"));
    QList<double> durations;
    for (const QString &line : lines) {
        if (const QRegularExpressionMatch match = ended.match(line); match.hasMatch())
            durations << match.captured(1).toDouble();
    }
    return durations;
}

QStringList calledMembers(const QList<FakeCall> &calls)
{
    QStringList members;
    for (const FakeCall &call : calls) {
        // Introspection can be Qt's own doing and depends on what the connection has cached.
        // Leaving it out keeps the list to the questions the tracker chose to ask, in the order
        // the daemon received them.
        if (call.interface != QLatin1String("org.freedesktop.DBus.Introspectable"))
            members << call.member;
    }
    return members;
}

// The statistics row of an app key, or nothing.
std::optional<UsageStat> rowOf(const QList<UsageStat> &rows, const QString &key)
{
    // The desktop_file field of a row holds the key the tracker filed the application under. For
    // an application without a desktop file that is its name, so callers pass app_key() and not
    // the file path.
    for (const UsageStat &row : rows) {
        if (row.desktop_file == key)
            return row;
    }
    return std::nullopt;
}

} // namespace

// Lets QCOMPARE print both AppInfo values when they differ. It stands outside the anonymous
// namespace so that Qt Test finds it by the argument's type. The returned array is allocated on
// the heap and is released by Qt Test.
char *toString(const AppInfo &app)
{
    return QTest::toString(QStringLiteral("AppInfo(%1, %2, %3)").arg(app.name, app.desktop_file, app.window_path));
}

// Qt Test runs the private slots in the order declared, and calls a function ending in _data first
// to fill the table for the function of the same name. Most state is rebuilt in each case: a fake
// daemon, a tracker and a console capture. Only the bus is shared.
class BamfSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowChange_data();
    void windowChange();
    void start_data();
    void start();
    void startWithoutDaemon();
    void trackingLifecycle();
    void spoofedSignalIsIgnored();
    void daemonVanishesAndReturns();
    void newOwnerIsFollowedOldOneIsNot();
    void slowDaemon_data();
    void slowDaemon();
    void crashedDaemonIsStartedAgain();
    void queueOverflowCountsTheOldestForNoApplication();

private:
    // Made once in initTestCase() and used by the cases that need an ordinary bus. The case
    // without a daemon and the one with a daemon started on demand make their own.
    std::unique_ptr<PrivateBus> _bus;
};

void BamfSourceTest::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip the other test functions, so none of
    // them has to ask whether the shared bus is running.
    _bus = std::make_unique<PrivateBus>();
    QVERIFY(_bus->isRunning());
}

void BamfSourceTest::windowChange_data()
{
    QTest::addColumn<FakeScenario>("scenario"); // what the daemon says about window 2
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QStringList>("resolutionLines"); // between "窗口变化" and the session lines
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<AppInfo>("expected");

    const QString windowLine = QStringLiteral("窗口路径: ") + Window2;
    const QString viaParents = QStringLiteral("通过Parents方法获取应用路径: ") + App2;
    const QString noAppPath = QStringLiteral("无法获取应用路径");
    const QStringList lookupsAndQueries = AllFourLookups + AppQueries;
    const AppInfo unnamedEditor { QStringLiteral("Unknown"), EditorFile, Window2 };
    const AppInfo editorWithoutFile { Editor.name, QString(), Window2 };

    QTest::newRow("Parents after UnknownMethod from the other three")
            << editorViaParents() << Window2 << QStringList { windowLine, viaParents } << lookupsAndQueries << Editor;
    QTest::newRow("Parents after Failed from the other three")
            << editorViaParents()
                       .answer(Window2, ViewInterface, bamf::Application, error())
                       .answer(Window2, ViewInterface, bamf::GetApplication, error())
                       .answer(Window2, ViewInterface, bamf::LowerCaseApplication, error())
            << Window2 << QStringList { windowLine, viaParents } << lookupsAndQueries << Editor;
    QTest::newRow("Application answers, nothing else is asked")
            << editorVia(bamf::Application, string(App2)) << Window2
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: ") + App2 }
            << QStringList { bamf::Application } + AppQueries << Editor;
    QTest::newRow("GetApplication answers")
            << editorVia(bamf::GetApplication, string(App2)) << Window2
            << QStringList { windowLine, QStringLiteral("通过GetApplication方法获取应用路径: ") + App2 }
            << AllFourLookups.mid(0, 2) + AppQueries << Editor;
    QTest::newRow("application answers") << editorVia(bamf::LowerCaseApplication, string(App2)) << Window2
                                         << QStringList { windowLine,
                                                          QStringLiteral("通过application方法获取应用路径: ") + App2 }
                                         << AllFourLookups.mid(0, 3) + AppQueries << Editor;
    QTest::newRow("empty answer is printed and the next method tried")
            << editorVia(bamf::GetApplication, string(App2))
                       .answer(Window2, ViewInterface, bamf::Application, string(QString()))
            << Window2
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: "),
                             QStringLiteral("通过GetApplication方法获取应用路径: ") + App2 }
            << AllFourLookups.mid(0, 2) + AppQueries << Editor;
    QTest::newRow("extra reply arguments: the first one counts")
            << editorVia(bamf::Application,
                         returning({ argument(QStringLiteral("s"), App2), argument(QStringLiteral("s"), App1),
                                     argument(QStringLiteral("i"), 1) }))
            << Window2 << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: ") + App2 }
            << QStringList { bamf::Application } + AppQueries << Editor;
    QTest::newRow("reply without arguments is no answer")
            << editorViaParents().answer(Window2, ViewInterface, bamf::Application, returning({})) << Window2
            << QStringList { windowLine, viaParents } << lookupsAndQueries << Editor;
    QTest::newRow("slow replies are waited for")
            << editorApp()
                       .answer(Window2, ViewInterface, bamf::Parents, delayed(stringList({ App2 }), SlowReplyMs))
                       .answer(App2, ViewInterface, bamf::Name, delayed(string(Editor.name), SlowReplyMs))
            << Window2 << QStringList { windowLine, viaParents } << lookupsAndQueries << Editor;
    QTest::newRow("same window again") << FakeScenario() << Window1
                                       << QStringList { QStringLiteral("窗口路径: ") + Window1,
                                                        QStringLiteral("通过Parents方法获取应用路径: ") + App1 }
                                       << lookupsAndQueries << Terminal;

    QTest::newRow("Parents empty") << editorVia(bamf::Parents, stringList({})) << Window2
                                   << QStringList { windowLine, noAppPath } << AllFourLookups << NoApp;
    QTest::newRow("every answer empty")
            << editorVia(bamf::Parents, stringList({}))
                       .answer(Window2, ViewInterface, bamf::Application, string(QString()))
                       .answer(Window2, ViewInterface, bamf::GetApplication, string(QString()))
                       .answer(Window2, ViewInterface, bamf::LowerCaseApplication, string(QString()))
            << Window2
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: "),
                             QStringLiteral("通过GetApplication方法获取应用路径: "),
                             QStringLiteral("通过application方法获取应用路径: "), noAppPath }
            << AllFourLookups << NoApp;
    QTest::newRow("window unknown to the daemon")
            << FakeScenario() << Window2 << QStringList { windowLine, noAppPath } << AllFourLookups << NoApp;
    QTest::newRow("application path is the root")
            << editorVia(bamf::Application, string(QStringLiteral("/"))) << Window2
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: /"), noAppPath }
            << QStringList { bamf::Application } << NoApp;

    QTest::newRow("Name fails") << editorViaParents().answer(App2, ViewInterface, bamf::Name, error()) << Window2
                                << QStringList { windowLine, viaParents } << lookupsAndQueries << unnamedEditor;
    QTest::newRow("Name without arguments")
            << editorViaParents().answer(App2, ViewInterface, bamf::Name, returning({})) << Window2
            << QStringList { windowLine, viaParents } << lookupsAndQueries << unnamedEditor;
    QTest::newRow("DesktopFile empty: keyed by name")
            << editorViaParents().answer(App2, ApplicationInterface, bamf::DesktopFile, string(QString())) << Window2
            << QStringList { windowLine, viaParents } << lookupsAndQueries << editorWithoutFile;
    QTest::newRow("DesktopFile fails: keyed by name")
            << editorViaParents().answer(App2, ApplicationInterface, bamf::DesktopFile, error(UnknownMethod)) << Window2
            << QStringList { windowLine, viaParents } << lookupsAndQueries << editorWithoutFile;
    QTest::newRow("application object unknown to the daemon")
            << editorVia(bamf::Parents, stringList({ QStringLiteral("/org/ayatana/bamf/application/9") })) << Window2
            << QStringList { windowLine,
                             QStringLiteral("通过Parents方法获取应用路径: /org/ayatana/bamf/application/9") }
            << lookupsAndQueries << AppInfo { QStringLiteral("Unknown"), QString(), Window2 };

    QTest::newRow("Application answers an integer")
            << editorVia(bamf::GetApplication, string(App2))
                       .answer(Window2, ViewInterface, bamf::Application,
                               returning({ argument(QStringLiteral("i"), 7) }))
            << Window2
            << QStringList { windowLine, QStringLiteral("Application方法失败: 回复参数类型为 i，应为 s"),
                             QStringLiteral("通过GetApplication方法获取应用路径: ") + App2 }
            << AllFourLookups.mid(0, 2) + AppQueries << Editor;
    QTest::newRow("GetApplication answers an object path")
            << editorVia(bamf::LowerCaseApplication, string(App2))
                       .answer(Window2, ViewInterface, bamf::GetApplication,
                               returning({ argument(QStringLiteral("o"), App2) }))
            << Window2
            << QStringList { windowLine, QStringLiteral("GetApplication方法失败: 回复参数类型为 o，应为 s"),
                             QStringLiteral("通过application方法获取应用路径: ") + App2 }
            << AllFourLookups.mid(0, 3) + AppQueries << Editor;
    QTest::newRow("application answers a variant")
            << editorViaParents().answer(Window2, ViewInterface, bamf::LowerCaseApplication,
                                         returning({ argument(QStringLiteral("v"),
                                                              argument(QStringLiteral("s"), App2)) }))
            << Window2
            << QStringList { windowLine, QStringLiteral("application方法失败: 回复参数类型为 v，应为 s"), viaParents }
            << lookupsAndQueries << Editor;
    QTest::newRow("Parents answers a string")
            << editorVia(bamf::Parents, string(App2)) << Window2
            << QStringList { windowLine, QStringLiteral("Parents方法失败: 回复参数类型为 s，应为 as"), noAppPath }
            << AllFourLookups << NoApp;
    QTest::newRow("Parents answers object paths")
            << editorVia(bamf::Parents, returning({ argument(QStringLiteral("ao"), QJsonArray { App2 }) })) << Window2
            << QStringList { windowLine, QStringLiteral("Parents方法失败: 回复参数类型为 ao，应为 as"), noAppPath }
            << AllFourLookups << NoApp;
    QTest::newRow("Name answers an integer")
            << editorViaParents().answer(App2, ViewInterface, bamf::Name,
                                         returning({ argument(QStringLiteral("i"), 3) }))
            << Window2
            << QStringList { windowLine, viaParents, QStringLiteral("处理窗口变化时出错: 回复参数类型为 i，应为 s") }
            << lookupsAndQueries << NoApp;
    QTest::newRow("DesktopFile answers a string list")
            << editorViaParents().answer(App2, ApplicationInterface, bamf::DesktopFile, stringList({ EditorFile }))
            << Window2
            << QStringList { windowLine, viaParents, QStringLiteral("处理窗口变化时出错: 回复参数类型为 as，应为 s") }
            << lookupsAndQueries << NoApp;

    QTest::newRow("new path is the root")
            << editorViaParents() << QStringLiteral("/") << QStringList() << QStringList() << NoApp;
    QTest::newRow("new path is empty") << editorViaParents() << QString() << QStringList() << QStringList() << NoApp;
    for (const QString &invalid :
         { QStringLiteral("not-a-path"), QStringLiteral("/org//window"), QStringLiteral("/org/ayatana/bamf/window/"),
           QStringLiteral("/org/ayatana/bamf/window-2") }) {
        QTest::addRow("signal names invalid path %s", qPrintable(invalid))
                << editorViaParents() << invalid << QStringList() << QStringList() << NoApp;
        QTest::addRow("Application names invalid path %s", qPrintable(invalid))
                << editorVia(bamf::Application, string(invalid)) << Window2
                << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: ") + invalid }
                << QStringList { bamf::Application } << NoApp;
    }
}

void BamfSourceTest::windowChange()
{
    QFETCH(FakeScenario, scenario);
    QFETCH(QString, newPath);
    QFETCH(QStringList, resolutionLines);
    QFETCH(QStringList, expectedCalls);
    QFETCH(AppInfo, expected);

    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(withTerminal(scenario)));
    BusTracker bus(*_bus);
    StdoutCapture console;
    QVERIFY(startTracking(bus.tracker));
    QCOMPARE(console.take(), TerminalStartLines);
    bus.clocks.advance(TerminalDwell);
    const double changedAt = bus.clocks.wall;
    const qsizetype callsBefore = fake.calls().size();

    QVERIFY(fake.emitActiveWindowChanged(Window1, newPath));
    QTRY_COMPARE(bus.changes.size(), 2);

    QStringList expectedLines { QStringLiteral("窗口变化: %1 -> %2").arg(Window1, newPath) };
    expectedLines << resolutionLines << QStringLiteral("结束应用会话: Terminal, 时长: 5.0秒")
                  << (isNoApp(expected) ? QStringLiteral("没有活动应用")
                                        : QStringLiteral("开始应用会话: ") + expected.name);
    QCOMPARE(console.take(), expectedLines);
    QCOMPARE(bus.changedTo().constLast(), expected);
    QCOMPARE(calledMembers(fake.calls().mid(callsBefore)), expectedCalls);

    // Whatever the outcome, the terminal's session is closed; the new
    // application's runs until the stop and is keyed as resolved.
    bus.clocks.advance(RowAppDwell);
    const std::optional<CurrentAppInfo> running = bus.tracker.get_current_app();
    QCOMPARE(running.has_value(), !isNoApp(expected));
    if (running) {
        QCOMPARE(running->current_session_start, changedAt);
        QCOMPARE(running->current_session_duration, RowAppDwell);
    }
    consoleLinesOf([&] { bus.tracker.stop_tracking(); });
    const QList<UsageStat> rows = bus.tracker.get_current_usage_stats();
    const std::optional<UsageStat> terminal = rowOf(rows, TerminalFile);
    QVERIFY(terminal);
    if (isNoApp(expected)) {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(terminal->session_count, 1);
        QCOMPARE(terminal->total_time, TerminalDwell);
    } else {
        const std::optional<UsageStat> row = rowOf(rows, expected.app_key());
        QVERIFY(row);
        QCOMPARE(row->app_name, expected.name);
        if (expected.app_key() != TerminalFile)
            QCOMPARE(terminal->total_time, TerminalDwell);
        QCOMPARE(row->total_time, expected.app_key() == TerminalFile ? TerminalDwell + RowAppDwell : RowAppDwell);
    }
}

void BamfSourceTest::start_data()
{
    QTest::addColumn<QJsonObject>("activeWindow");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<AppInfo>>("changes");

    const QStringList connected { QStringLiteral("成功连接到BAMF DBus服务"),
                                  QStringLiteral("开始跟踪应用程序使用情况") };
    const QStringList noApp = QStringList { QStringLiteral("没有活动应用") } + connected;

    QTest::newRow("a window") << string(Window1) << TerminalStartLines << QList<AppInfo> { Terminal };
    QTest::newRow("a slow answer") << delayed(string(Window1), SlowReplyMs) << TerminalStartLines
                                   << QList<AppInfo> { Terminal };
    QTest::newRow("extra arguments") << returning(
            { argument(QStringLiteral("s"), Window1), argument(QStringLiteral("s"), Window2) })
                                     << TerminalStartLines << QList<AppInfo> { Terminal };
    QTest::newRow("no window") << string(QString()) << noApp << QList<AppInfo> { NoApp };
    QTest::newRow("no arguments: taken as no window") << returning({}) << noApp << QList<AppInfo> { NoApp };
    QTest::newRow("error reply: no switch at all") << error() << connected << QList<AppInfo>();
    QTest::newRow("not offered: no switch at all") << error(UnknownMethod) << connected << QList<AppInfo>();
    QTest::newRow("an object path") << returning({ argument(QStringLiteral("o"), Window1) })
                                    << QStringList { QStringLiteral("获取初始活动窗口失败: 回复参数类型为 o，应为 s") }
                    + connected << QList<AppInfo>();
}

void BamfSourceTest::start()
{
    QFETCH(QJsonObject, activeWindow);
    QFETCH(QStringList, lines);
    QFETCH(QList<AppInfo>, changes);

    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(
            withTerminal().answer(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow, activeWindow)));
    BusTracker bus(*_bus);
    StdoutCapture console;

    QVERIFY(startTracking(bus.tracker));
    QCOMPARE(console.take(), lines);
    QCOMPARE(bus.changedTo(), changes);
    QCOMPARE(fake.callCount(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow), 1);
}

void BamfSourceTest::startWithoutDaemon()
{
    // A bus of its own: no daemon of another case can still be on its way out.
    PrivateBus emptyBus;
    QVERIFY(emptyBus.isRunning());
    BusTracker bus(emptyBus);
    StdoutCapture console;

    QVERIFY(!startTracking(bus.tracker));
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("BAMF匹配器接口无效"),
                            QStringLiteral("无法跟踪活动窗口: BAMF服务（org.ayatana.bamf）没有运行，"
                                           "会话DBus也无法启动它；请安装bamfdaemon"),
                            QStringLiteral("无法开始跟踪：DBus连接失败") }));
    QCOMPARE(bus.changes.size(), 0);

    // The daemon appears later: tracking begins with the lines of a
    // successful start, and the window in front is asked for at once.
    FakeBamfProcess fake(emptyBus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(withTerminal()));
    QTRY_COMPARE(bus.changes.size(), 1);
    QCOMPARE(console.take(), TerminalStartLines);
    QCOMPARE(bus.changedTo(), QList<AppInfo> { Terminal });
}

void BamfSourceTest::trackingLifecycle()
{
    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(withTerminal()));
    BusTracker bus(*_bus);
    StdoutCapture console;

    QVERIFY(startTracking(bus.tracker));
    QCOMPARE(console.take(), TerminalStartLines);
    QVERIFY(bus.tracker.start_tracking());
    QCOMPARE(console.take(), QStringList());
    QCOMPARE(bus.changes.size(), 1);
    QCOMPARE(fake.callCount(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow), 1);

    bus.clocks.advance(7);
    bus.tracker.stop_tracking();
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: Terminal, 时长: 7.0秒"), QStringLiteral("没有活动应用"),
                            QStringLiteral("停止跟踪应用程序使用情况") }));
    QCOMPARE(bus.changedTo().constLast(), NoApp);
    const std::optional<UsageStat> terminal = rowOf(bus.tracker.get_current_usage_stats(), TerminalFile);
    QVERIFY(terminal);
    QCOMPARE(terminal->session_count, 1);
    QCOMPARE(terminal->total_time, 7.0);
}

void BamfSourceTest::spoofedSignalIsIgnored()
{
    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(withTerminal(editorViaParents())));
    BusTracker bus(*_bus);
    StdoutCapture console;
    QVERIFY(startTracking(bus.tracker));
    console.take();

    AnySenderListener listener;
    QVERIFY(listener.listenOn(bus.connection));
    QDBusConnection impostor = _bus->connect(QStringLiteral("impostor"));
    QDBusMessage spoofed =
            QDBusMessage::createSignal(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindowChanged);
    spoofed << Window1 << Window2;
    QVERIFY(impostor.send(spoofed));
    // It reached the tracker's connection, and went before the real one.
    QTRY_COMPARE(listener.heard, 1);

    bus.clocks.advance(1);
    QVERIFY(fake.emitActiveWindowChanged(Window1, QStringLiteral("/")));
    QTRY_COMPARE(bus.changes.size(), 2);
    QCOMPARE(listener.heard, 2);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("窗口变化: %1 -> /").arg(Window1),
                            QStringLiteral("结束应用会话: Terminal, 时长: 1.0秒"), QStringLiteral("没有活动应用") }));
    QCOMPARE(fake.callCount(Window2, ViewInterface, bamf::Parents), 0);
}

void BamfSourceTest::daemonVanishesAndReturns()
{
    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(withTerminal(editorViaParents())));
    BusTracker bus(*_bus);
    StdoutCapture console;
    QVERIFY(startTracking(bus.tracker));
    console.take();

    // Nobody can tell what is in front while the daemon is away: the
    // session ends when it leaves the bus.
    bus.clocks.advance(3);
    fake.stop();
    QTRY_COMPARE(bus.changes.size(), 2);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: Terminal, 时长: 3.0秒"), QStringLiteral("没有活动应用") }));
    QCOMPARE(bus.changedTo().constLast(), NoApp);

    // Back on the bus, it is asked at once which window is in front.
    bus.clocks.advance(7);
    QVERIFY(fake.restart());
    QTRY_COMPARE(bus.changes.size(), 3);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("窗口路径: ") + Window1,
                            QStringLiteral("通过Parents方法获取应用路径: ") + App1,
                            QStringLiteral("开始应用会话: Terminal") }));

    bus.clocks.advance(2);
    QVERIFY(fake.emitActiveWindowChanged(Window1, Window2));
    QTRY_COMPARE(bus.changes.size(), 4);
    QCOMPARE(console.take(),
             (QStringList {
                     QStringLiteral("窗口变化: %1 -> %2").arg(Window1, Window2), QStringLiteral("窗口路径: ") + Window2,
                     QStringLiteral("通过Parents方法获取应用路径: ") + App2,
                     QStringLiteral("结束应用会话: Terminal, 时长: 2.0秒"), QStringLiteral("开始应用会话: Editor") }));
    QCOMPARE(bus.changedTo().constLast(), Editor);
}

void BamfSourceTest::newOwnerIsFollowedOldOneIsNot()
{
    FakeBamfProcess oldDaemon(*_bus);
    QVERIFY(oldDaemon.start());
    QVERIFY(oldDaemon.loadScenario(withTerminal(editorViaParents())));
    BusTracker bus(*_bus);
    AnySenderListener listener;
    QVERIFY(listener.listenOn(bus.connection));
    StdoutCapture console;
    QVERIFY(startTracking(bus.tracker));
    console.take();

    QVERIFY(oldDaemon.releaseName());
    FakeBamfProcess newDaemon(*_bus);
    QVERIFY(newDaemon.start());
    QVERIFY(newDaemon.loadScenario(withTerminal(editorViaParents())));
    // The old owner's leaving ends the session; the new owner is asked what is in front.
    QTRY_COMPARE(bus.changes.size(), 3);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: Terminal, 时长: 0.0秒"), QStringLiteral("没有活动应用"),
                            QStringLiteral("窗口路径: ") + Window1,
                            QStringLiteral("通过Parents方法获取应用路径: ") + App1,
                            QStringLiteral("开始应用会话: Terminal") }));

    bus.clocks.advance(4);
    // Still on the bus, but no longer BAMF: its signal reaches the tracker's
    // connection before the new owner's, and would be handled first if it
    // were followed.
    QVERIFY(oldDaemon.emitActiveWindowChanged(Window1, QStringLiteral("/")));
    QTRY_COMPARE(listener.heard, 1);
    QVERIFY(newDaemon.emitActiveWindowChanged(Window1, Window2));
    QTRY_COMPARE(bus.changes.size(), 4);
    QCOMPARE(listener.heard, 2);
    QCOMPARE(console.take(),
             (QStringList {
                     QStringLiteral("窗口变化: %1 -> %2").arg(Window1, Window2), QStringLiteral("窗口路径: ") + Window2,
                     QStringLiteral("通过Parents方法获取应用路径: ") + App2,
                     QStringLiteral("结束应用会话: Terminal, 时长: 4.0秒"), QStringLiteral("开始应用会话: Editor") }));
    QCOMPARE(bus.changedTo().constLast(), Editor);
    // The questions about the window went to the new owner only.
    QCOMPARE(newDaemon.callCount(Window2, ViewInterface, bamf::Parents), 1);
    QCOMPARE(oldDaemon.callCount(Window2, ViewInterface, bamf::Parents), 0);
}

void BamfSourceTest::slowDaemon_data()
{
    QTest::addColumn<int>("replyMs");
    QTest::addColumn<bool>("answersInTime");

    // Six calls a change, as with the real daemon: 1.25 s for each change,
    // while the next ones are announced.
    QTest::newRow("every answer after 0.25 s") << 250 << true;
    // Answers this late have to be given up on. The case allows 15 seconds for the three changes
    // to settle, so the source must stop waiting long before an answer would arrive.
    QTest::newRow("every answer after 30 s") << 30000 << false;
}

void BamfSourceTest::slowDaemon()
{
    QFETCH(int, replyMs);
    QFETCH(bool, answersInTime);
    // How far apart the test announces its changes, and how far a session's
    // length may stray from that: the console shows tenths of a second.
    constexpr int AnnouncementGapMs = 400;
    constexpr double DurationSlack = 0.15;
    constexpr int SettleTimeoutMs = 15000;
    // Far below any wait for the daemon, far above a busy machine's timer jitter.
    constexpr qint64 MaxLatenessMs = 150;

    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    FakeDesktop desktop { { { Window1, App1, Terminal.name, TerminalFile },
                            { Window2, App2, Editor.name, EditorFile } } };
    QVERIFY(fake.loadScenario(desktop.scenario()));
    // The machine's own clocks: sessions are timed as the test announces them.
    QDBusConnection connection = _bus->connect(nextConnectionName());
    AppUsageTracker tracker(std::make_unique<BamfSource>(connection));
    QSignalSpy changes(&tracker, &AppUsageTracker::app_changed);
    // Let go before the figure is printed, which goes to standard output too.
    auto console = std::make_unique<StdoutCapture>();
    QVERIFY(startTracking(tracker));
    console->take();

    desktop.delayMs = replyMs;
    QVERIFY(fake.loadScenario(desktop.scenario()));
    const RefreshLateness lateness;
    const QStringList paths { Window1, Window2, Window1, Window2 };
    double lastAnnounced = 0;
    for (qsizetype i = 1; i < paths.size(); ++i) {
        lastAnnounced = wallClockSeconds();
        QVERIFY(fake.emitActiveWindowChanged(paths.at(i - 1), paths.at(i)));
        QTest::qWait(AnnouncementGapMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), paths.size(), SettleTimeoutMs);
    const QStringList lines = console->take();
    console.reset();
    qInfo("the refresh came at most %lld ms late", static_cast<long long>(lateness.worstMs()));
    QVERIFY2(lateness.worstMs() < MaxLatenessMs, qPrintable(QString::number(lateness.worstMs())));

    const QList<AppInfo> switched = appsOf(changes);
    if (answersInTime) {
        QCOMPARE(switched, (QList<AppInfo> { Terminal, Editor, Terminal, Editor }));
        QVERIFY2(!lines.join(u'\n').contains(QStringLiteral("没有应答")), qPrintable(lines.join(u'\n')));
        // Each session ran from one announcement to the next, however long
        // its answers took; the last one began at its own.
        const QList<double> durations = endedDurations(lines);
        QCOMPARE(durations.size(), 3);
        for (qsizetype i = 1; i < durations.size(); ++i)
            QVERIFY2(std::abs(durations.at(i) - AnnouncementGapMs / 1000.0) <= DurationSlack,
                     qPrintable(lines.join(u'\n')));
        const std::optional<CurrentAppInfo> running = tracker.get_current_app();
        QVERIFY(running);
        QVERIFY2(std::abs(running->current_session_start - lastAnnounced) <= DurationSlack,
                 qPrintable(QString::number(running->current_session_start - lastAnnounced)));
    } else {
        QCOMPARE(switched, (QList<AppInfo> { Terminal, NoApp, NoApp, NoApp }));
        QCOMPARE(lines.count(QStringLiteral("处理窗口变化时出错: BAMF服务没有应答")), paths.size() - 1);
    }
}

void BamfSourceTest::crashedDaemonIsStartedAgain()
{
    // How long the program may take to have the daemon started again.
    constexpr int RestartTimeoutMs = 10000;

    // A daemon the bus starts on demand, as a desktop has it.
    QTemporaryDir services;
    QVERIFY(services.isValid());
    QFile scenario(services.filePath(QStringLiteral("scenario.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(QJsonDocument(withTerminal().toJson()).toJson());
    scenario.close();
    QFile serviceFile(services.filePath(bamf::Service + QStringLiteral(".service")));
    QVERIFY(serviceFile.open(QIODevice::WriteOnly));
    serviceFile.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 %1 %3\n")
                              .arg(bamf::Service, FakeServiceProcess::program(), scenario.fileName())
                              .toUtf8());
    serviceFile.close();
    PrivateBus activatingBus({ services.path() });
    QVERIFY(activatingBus.isRunning());
    QDBusConnection probe = activatingBus.connect(QStringLiteral("probe"));
    const auto daemonProcess = [&] {
        const QDBusReply<uint> pid = probe.interface()->servicePid(bamf::Service);
        return pid.isValid() ? pid_t(pid.value()) : pid_t(0);
    };
    // The daemons the bus started are the test's to end.
    const auto endDaemon = qScopeGuard([&] {
        if (const pid_t pid = daemonProcess())
            ::kill(pid, SIGKILL);
    });

    BusTracker bus(activatingBus);
    StdoutCapture console;
    QVERIFY(startTracking(bus.tracker));
    QCOMPARE(console.take(), TerminalStartLines);
    const pid_t first = daemonProcess();
    QVERIFY(first > 0);

    bus.clocks.advance(3);
    QCOMPARE(::kill(first, SIGKILL), 0);
    QTRY_COMPARE(bus.changes.size(), 2);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("结束应用会话: Terminal, 时长: 3.0秒"), QStringLiteral("没有活动应用") }));

    // Nobody else asks for it: the program has it started again, and goes on.
    QTRY_COMPARE_WITH_TIMEOUT(bus.changes.size(), 3, RestartTimeoutMs);
    QCOMPARE(bus.changedTo().constLast(), Terminal);
    QCOMPARE(console.take(),
             (QStringList { QStringLiteral("窗口路径: ") + Window1,
                            QStringLiteral("通过Parents方法获取应用路径: ") + App1,
                            QStringLiteral("开始应用会话: Terminal") }));
    const pid_t second = daemonProcess();
    QVERIFY(second > 0 && second != first);
}

void BamfSourceTest::queueOverflowCountsTheOldestForNoApplication()
{
    // Far more changes at once than wait their turn while a slow daemon
    // answers the first one.
    constexpr int Changes = 6000;
    constexpr int SlowReplyMs = 1000;
    constexpr int ArrivalMs = 500;
    constexpr int DrainTimeoutMs = 60000;
    const QString overflowPrefix = QStringLiteral("等待处理的窗口变化过多，记为没有活动应用: ");

    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    FakeDesktop desktop { { { Window1, App1, Terminal.name, TerminalFile },
                            { Window2, App2, Editor.name, EditorFile } } };
    QVERIFY(fake.loadScenario(desktop.scenario()));
    BusTracker bus(*_bus);
    StdoutCapture console;
    QVERIFY(startTracking(bus.tracker));
    console.take();

    desktop.delayMs = SlowReplyMs;
    QVERIFY(fake.loadScenario(desktop.scenario()));
    QList<QJsonArray> burst;
    for (int k = 1; k <= Changes; ++k)
        burst.append({ argument(QStringLiteral("s"), k % 2 ? Window1 : Window2),
                       argument(QStringLiteral("s"), k % 2 ? Window2 : Window1) });
    QVERIFY(fake.emitSignals(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindowChanged, burst));
    QTest::qWait(ArrivalMs);
    desktop.delayMs = 0;
    QVERIFY(fake.loadScenario(desktop.scenario()));

    // Each change that did not fit is said so as it came; all of them
    // together count as no application, the rest are resolved in order.
    // Waited for in an event loop of its own: QTRY's pauses between polls
    // would stretch each of the thousands of round trips.
    qsizetype overflowed = 0;
    const auto expectedSwitches = [&] {
        overflowed += console.take().filter(overflowPrefix).size();
        return 1 + (Changes - overflowed) + 1;
    };
    SwitchWatcher drained(bus.tracker, [](const AppInfo &, size_t) {});
    while (bus.changes.size() < expectedSwitches()) {
        const size_t before = drained.count();
        drained.waitFor(before + 1, DrainTimeoutMs);
        QVERIFY2(drained.count() > before, qPrintable(QString::number(bus.changes.size())));
    }
    QVERIFY(overflowed > 0);
    QCOMPARE(bus.changes.size(), expectedSwitches());
    const QList<AppInfo> switched = bus.changedTo();
    QCOMPARE(switched.at(1), Editor);
    QCOMPARE(switched.at(2), NoApp);
    QCOMPARE(switched.count(NoApp), 1);
    for (qsizetype i = 4; i < switched.size(); ++i)
        QCOMPARE(switched.at(i), switched.at(i - 1) == Terminal ? Editor : Terminal);
}

// Uses a QCoreApplication, which provides the event loop that D-Bus and the timers need without
// requiring a display.
QTEST_GUILESS_MAIN(BamfSourceTest)
#include "tst_bamf_source.moc"
