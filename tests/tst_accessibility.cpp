// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What assistive technology learns of the window: read in-process through
// Qt's accessibility interfaces, every text with a fitting role and the labels
// by their whole text, the session line by all its pieces; over AT-SPI from the
// built program, the same, and the session line's name following its text as it
// changes.

#include "fake_bamf_process.h"
#include "fake_desktop.h"
#include "models/usage_model.h"
#include "private_bus.h"
#include "program_run.h"
#include "stdout_capture.h"
#include "ui/main_window.h"
#include "ui/squeezed_label.h"
#include "window_fixture.h"
#include "x_session.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// This path and the probe's come from macros the build defines, and QStringLiteral needs them to
// expand to string literals.
const QString TamsivoProgram = QStringLiteral(TAMSIVO_PROGRAM_PATH);
const QString AtSpiProbe = QStringLiteral(TAMSIVO_ATSPI_PROBE);
// The Python that carries pyatspi: the system's, whatever else is on PATH.
const QString SystemPython = QStringLiteral("/usr/bin/python3");
const QString AccessibilityBusService = QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service");
// How long the probe listens for changes: the session line changes every second.
constexpr double ListenSeconds = 3.5;
// Has to outlast ListenSeconds plus the start of Python and the walk through the tree; past it
// waitForFinished gives up and the test fails.
constexpr int ProbeTimeoutMs = 30000;

// The defaults are what an object without an accessibility interface yields, so a role comparison
// fails instead of dereferencing null.
struct Seen
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

// Qt owns the interface and caches it for the object, so it is not deleted here.
Seen seen(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    if (!interface)
        return {};
    return { interface->role(), interface->text(QAccessible::Name) };
}

// Every name in the accessible tree below the interface.
void collectNames(QAccessibleInterface *interface, QStringList &names)
{
    // Depth first, the parent before its children. The starting interface must not be null; null
    // children are skipped.
    names << interface->text(QAccessible::Name);
    for (int i = 0; i < interface->childCount(); ++i)
        if (QAccessibleInterface *child = interface->child(i))
            collectNames(child, names);
}

// The scripted tracker's window, tracking and shown.
struct TrackingWindow : WindowFixture
{
    // Tracking starts before the window is shown, so the tests begin with a window that is already
    // following the tracker.
    TrackingWindow()
    {
        consoleLinesOf([&] { tracker.start_tracking(); });
        window.show();
    }
};

} // namespace

// QtTest calls the slot ending in _data first and then runs the slot of the same name once for
// each row it added.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rolesAndNames();
    void labelsAreNamedByTheirWholeText_data();
    void labelsAreNamedByTheirWholeText();
    void sessionLineFollowsItsText();
    void everyTextReachesTheTree();
    void overAtSpi();
};

void AccessibilityTest::rolesAndNames()
{
    TrackingWindow f;
    auto *table = f.child<QTableView>("tableView");
    QCOMPARE(seen(table).role, QAccessible::Table);
    QCOMPARE(seen(table).name, QStringLiteral("应用使用统计"));
    QCOMPARE(seen(f.child<QPushButton>("export_btn")).role, QAccessible::Button);
    QCOMPARE(seen(f.child<QPushButton>("export_btn")).name, QStringLiteral("导出数据"));
    QCOMPARE(seen(f.child<QPushButton>("clear_btn")).role, QAccessible::Button);
    QCOMPARE(seen(f.child<QPushButton>("clear_btn")).name, QStringLiteral("清除数据"));
    QCOMPARE(seen(f.statusLabel()).role, QAccessible::StaticText);
    QCOMPARE(seen(f.currentAppLabel()).role, QAccessible::StaticText);
    QCOMPARE(seen(f.currentAppLabel()).name, QStringLiteral("没有活动应用"));
    // With no session running a reader finds no session line.
    QVERIFY(QAccessible::queryAccessibleInterface(f.sessionLine())->state().invisible);
}

void AccessibilityTest::labelsAreNamedByTheirWholeText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Editor");
    QTest::newRow("an ampersand") << QStringLiteral("Tom & Jerry");
    // Taken as a mnemonic this would turn into "Files & Folders"; the name has to keep all three
    // ampersands.
    QTest::newRow("what reads as a mnemonic") << QStringLiteral("&Files && Folders");
    // Taken as rich text this would read just "bold".
    QTest::newRow("markup") << QStringLiteral("<b>bold</b>");
    // 12 characters repeated 100 times make 1200, too many to paint whole, while the name must not
    // be shortened.
    QTest::newRow("longer than the window") << QStringLiteral("Application ").repeated(100);
}

void AccessibilityTest::labelsAreNamedByTheirWholeText()
{
    QFETCH(QString, name);

    TrackingWindow f;
    consoleLinesOf([&] { f.show(app(name)); });
    for (SqueezedLabel *widget : { f.currentAppLabel(), f.statusLabel() }) {
        QCOMPARE(seen(widget).name, widget->fullText());
        QVERIFY2(widget->fullText().contains(name), qPrintable(widget->objectName()));
    }
    QCOMPARE(seen(f.sessionLine()).name, f.sessionText());
    QVERIFY(!f.sessionText().isEmpty());
}

void AccessibilityTest::sessionLineFollowsItsText()
{
    TrackingWindow f;
    QWidget *session = f.sessionLine();
    consoleLinesOf([&] { f.show(app(QStringLiteral("Editor"))); });
    QVERIFY2(seen(session).name.contains(QStringLiteral("当前会话: 0秒")), qPrintable(seen(session).name));

    f.clocks.advance(61);
    consoleLinesOf([&] { f.window.update_current_app_display(); });
    QVERIFY2(seen(session).name.contains(QStringLiteral("当前会话: 1分钟 1秒")), qPrintable(seen(session).name));
    QCOMPARE(seen(session).name, f.sessionText());

    // No application in front: the line is gone again, once nothing has
    // replaced the application for a moment.
    consoleLinesOf([&] { f.show(std::nullopt); });
    QTRY_VERIFY(QAccessible::queryAccessibleInterface(session)->state().invisible);
}

void AccessibilityTest::everyTextReachesTheTree()
{
    TrackingWindow f;
    consoleLinesOf([&] {
        f.show(app(QStringLiteral("Editor")));
        f.clocks.advance(30);
        f.show(app(QStringLiteral("Terminal")));
        f.window.update_display();
    });
    QStringList names;
    collectNames(QAccessible::queryAccessibleInterface(&f.window), names);

    QStringList shown { QStringLiteral("当前应用"), QStringLiteral("应用使用统计"), QStringLiteral("导出数据"),
                        QStringLiteral("清除数据") };
    shown << f.currentAppLabel()->fullText() << f.statusLabel()->fullText() << f.sessionText();
    // The table's titles and cells.
    const QAbstractItemModel *model = f.child<QTableView>("tableView")->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        shown << model->headerData(column, Qt::Horizontal).toString();
        shown << model->index(0, column).data().toString();
    }
    for (const QString &text : shown)
        QVERIFY2(names.contains(text), qPrintable(text));
}

void AccessibilityTest::overAtSpi()
{
    // A session bus that starts the accessibility bus on demand, and nothing else.
    QTemporaryDir services;
    QVERIFY(services.isValid());
    QVERIFY(QFile::copy(AccessibilityBusService, services.filePath(QStringLiteral("org.a11y.Bus.service"))));
    XSession x;
    QVERIFY2(x.isRunning(), qPrintable(x.errorString()));
    PrivateBus bus({ services.path() });
    QVERIFY(bus.isRunning());
    QVERIFY(bus.updateActivationEnvironment(x.displayVariables()));
    FakeBamfProcess bamf(bus);
    const FakeScenario editor = FakeDesktop {
        { { QStringLiteral("/org/ayatana/bamf/window/1"), QStringLiteral("/org/ayatana/bamf/application/1"),
            QStringLiteral("Editor"), QString() } }
    }.scenario();
    QVERIFY(bamf.start() && bamf.loadScenario(editor));

    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    QProcessEnvironment environment = bus.environment();
    // Qt speaks AT-SPI without asking the desktop whether a screen reader runs.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    XSession::Client *tamsivo = ProgramRun::start(x, TamsivoProgram, workDirectory.path(), environment);
    QVERIFY2(tamsivo, qPrintable(x.errorString()));

    QProcess probe;
    QProcessEnvironment probeEnvironment = bus.environment();
    probeEnvironment.insert(QStringLiteral("DISPLAY"), x.display());
    probe.setProcessEnvironment(probeEnvironment);
    probe.start(SystemPython, { AtSpiProbe, QStringLiteral("Tamsivo"), QString::number(ListenSeconds) });
    QVERIFY(probe.waitForFinished(ProbeTimeoutMs));
    const QString error = QString::fromUtf8(probe.readAllStandardError());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, qPrintable(error));

    QStringList objects;
    QStringList sessionNames;
    QStringList changes;
    for (const QString &line : QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.first() == QLatin1String("name-changed") && fields.size() == 3) {
            changes << line;
            if (fields[2].contains(QStringLiteral("⏱️ 当前会话: ")))
                sessionNames << fields[2];
        } else {
            objects << line;
        }
    }
    const QString tree = objects.join(u'\n');
    for (const QString &expected : { QStringLiteral("table\t应用使用统计"), QStringLiteral("push button\t导出数据"),
                                     QStringLiteral("push button\t清除数据"), QStringLiteral("label\tEditor"),
                                     QStringLiteral("label\t正在跟踪: Editor") })
        QVERIFY2(objects.contains(expected), qPrintable(expected + u'\n' + tree));
    const bool sessionLine = std::any_of(objects.cbegin(), objects.cend(), [](const QString &object) {
        return object.contains(QStringLiteral("\t⏱️ 当前会话: "))
                && object.contains(QStringLiteral("开始于: "));
    });
    QVERIFY2(sessionLine, qPrintable(tree));
    QVERIFY2(!objects.contains(QStringLiteral("filler\t当前应用")), qPrintable(tree));
    // Each second the reader hears the line's new text.
    sessionNames.removeDuplicates();
    QVERIFY2(sessionNames.size() >= 2, qPrintable(changes.join(u'\n')));
}

// The tests build widgets in this process, so they need the QApplication this macro creates.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
