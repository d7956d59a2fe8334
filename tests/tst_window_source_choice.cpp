// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which way the window is followed: the kind of session from the
// environment, and on X11 the BAMF daemon where the bus has it or can start
// it, the X server itself where it cannot, on a display and a bus of the
// test's own.

#include "fake_scenario.h"
#include "fake_service_process.h"
#include "private_bus.h"
#include "sources/bamf_names.h"
#include "sources/chosen_window_source.h"
#include "sources/desktop_files.h"
#include "stdout_capture.h"
#include "x_session.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Variables = QMap<QString, QString>;

const QString BamfChosen = QStringLiteral("活动窗口来源: BAMF");
const QString X11Chosen = QStringLiteral("活动窗口来源: X11 (_NET_ACTIVE_WINDOW)");
constexpr int StartTimeoutMs = 8000;

QStringList choiceLines(const QStringList &lines)
{
    QStringList chosen;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("活动窗口来源: ")) || line == QStringLiteral("BAMF匹配器接口无效"))
            chosen << line;
    }
    return chosen;
}

} // namespace

Q_DECLARE_METATYPE(DisplaySession)

class WindowSourceChoiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sessionFromTheEnvironment_data();
    void sessionFromTheEnvironment();
    void x11_data();
    void x11();
    void wayland_data();
    void wayland();

private:
    std::unique_ptr<XSession> _x;
    std::unique_ptr<DesktopFiles> _desktopFiles;
};

void WindowSourceChoiceTest::initTestCase()
{
    _x = std::make_unique<XSession>();
    QVERIFY2(_x->isRunning(), qPrintable(_x->errorString()));
    // The X source reaches the display the way the program does.
    qputenv("DISPLAY", _x->display().toUtf8());
    _desktopFiles = std::make_unique<DesktopFiles>();
}

void WindowSourceChoiceTest::sessionFromTheEnvironment_data()
{
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<DisplaySession>("expected");

    const QString display = QStringLiteral("DISPLAY");
    const QString wayland = QStringLiteral("WAYLAND_DISPLAY");
    const QString type = QStringLiteral("XDG_SESSION_TYPE");
    QTest::newRow("X display") << Variables { { display, QStringLiteral(":1") } } << DisplaySession::X11;
    QTest::newRow("X11 session") << Variables { { display, QStringLiteral(":1") }, { type, QStringLiteral("x11") } }
                                 << DisplaySession::X11;
    QTest::newRow("Wayland display") << Variables { { wayland, QStringLiteral("wayland-0") } }
                                     << DisplaySession::Wayland;
    // XWayland's display beside the compositor's.
    QTest::newRow("Wayland with XWayland")
            << Variables { { display, QStringLiteral(":0") }, { wayland, QStringLiteral("wayland-0") } }
            << DisplaySession::Wayland;
    QTest::newRow("Wayland session type")
            << Variables { { display, QStringLiteral(":0") }, { type, QStringLiteral("wayland") } }
            << DisplaySession::Wayland;
    QTest::newRow("text console") << Variables { { type, QStringLiteral("tty") } } << DisplaySession::None;
    QTest::newRow("nothing") << Variables {} << DisplaySession::None;
    QTest::newRow("empty display") << Variables { { display, QString() } } << DisplaySession::None;
}

void WindowSourceChoiceTest::sessionFromTheEnvironment()
{
    QFETCH(Variables, variables);
    QFETCH(DisplaySession, expected);

    QProcessEnvironment environment;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        environment.insert(variable.key(), variable.value());
    QCOMPARE(displaySessionOf(environment), expected);
}

void WindowSourceChoiceTest::x11_data()
{
    QTest::addColumn<QString>("daemon"); // how the bus has BAMF
    QTest::addColumn<QStringList>("expectedLines");

    QTest::newRow("running") << QStringLiteral("running") << QStringList { BamfChosen };
    QTest::newRow("started on demand") << QStringLiteral("activatable") << QStringList { BamfChosen };
    // Listed, but it does not come up: the X server follows the window.
    QTest::newRow("fails to start") << QStringLiteral("broken")
                                    << QStringList { BamfChosen, QStringLiteral("BAMF匹配器接口无效"), X11Chosen };
    QTest::newRow("not there") << QStringLiteral("none") << QStringList { X11Chosen };
}

void WindowSourceChoiceTest::x11()
{
    QFETCH(QString, daemon);
    QFETCH(QStringList, expectedLines);

    QTemporaryDir services;
    QVERIFY(services.isValid());
    QFile scenario(services.filePath(QStringLiteral("scenario.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(QJsonDocument(FakeScenario().toJson()).toJson());
    scenario.close();
    const QString exec = daemon == QLatin1String("broken")
            ? QStringLiteral("/bin/false")
            : QStringLiteral("%1 %2 %3").arg(FakeServiceProcess::program(), bamf::Service, scenario.fileName());
    if (daemon != QLatin1String("none")) {
        QFile serviceFile(services.filePath(bamf::Service + QStringLiteral(".service")));
        QVERIFY(serviceFile.open(QIODevice::WriteOnly));
        serviceFile.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(bamf::Service, exec).toUtf8());
        serviceFile.close();
    }
    PrivateBus bus({ services.path() });
    QVERIFY(bus.isRunning());
    QDBusConnection connection = bus.connect(QStringLiteral("program"));
    // The daemons the bus started are gone with it.
    if (daemon == QLatin1String("running")) {
        QDBusConnection starter = bus.connect(QStringLiteral("starter"));
        QVERIFY(starter.interface()->startService(bamf::Service).isValid());
    }

    ChosenWindowSource source(DisplaySession::X11, connection, *_desktopFiles);
    QSignalSpy started(&source, &WindowSource::started);
    QSignalSpy unavailable(&source, &WindowSource::unavailable);
    StdoutCapture console;
    source.start();
    QVERIFY(started.wait(StartTimeoutMs));
    const QStringList lines = console.take();
    QCOMPARE(choiceLines(lines), expectedLines);
    QCOMPARE(started.takeFirst().at(0).toBool(), true);
    QCOMPARE(unavailable.size(), 0);
}

void WindowSourceChoiceTest::wayland_data()
{
    QTest::addColumn<QString>("compositorService"); // a name the compositor owns on the bus, or none
    QTest::addColumn<QString>("expectedLine");

    QTest::newRow("KDE Plasma") << QStringLiteral("org.kde.KWin") << QStringLiteral("活动窗口来源: KWin (KDE Plasma)");
    QTest::newRow("GNOME") << QStringLiteral("org.gnome.Shell")
                           << QStringLiteral("活动窗口来源: GNOME Shell (扩展 tamsivo@tamsivo.org)");
    QTest::newRow("any other") << QString()
                               << QStringLiteral("活动窗口来源: Wayland (zwlr_foreign_toplevel_manager_v1)");
}

void WindowSourceChoiceTest::wayland()
{
    QFETCH(QString, compositorService);
    QFETCH(QString, expectedLine);

    PrivateBus bus;
    QVERIFY(bus.isRunning());
    // The name alone: what stands behind it is not asked before the choice.
    QDBusConnection compositor = bus.connect(QStringLiteral("compositor"));
    if (!compositorService.isEmpty())
        QVERIFY(compositor.registerService(compositorService));

    ChosenWindowSource source(DisplaySession::Wayland, bus.connect(QStringLiteral("program")), *_desktopFiles);
    StdoutCapture console;
    source.start();
    QStringList chosen;
    QTRY_VERIFY_WITH_TIMEOUT((chosen << choiceLines(console.take()), !chosen.isEmpty()), StartTimeoutMs);
    QCOMPARE(chosen, QStringList { expectedLine });
}

QTEST_MAIN(WindowSourceChoiceTest)
#include "tst_window_source_choice.moc"
