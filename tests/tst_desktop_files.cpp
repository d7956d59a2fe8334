// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which installed application's desktop file names a window: GIO indexes a
// data folder of the test's own as it would the system's, and processes the
// test starts give the command lines.

#include "child_process.h"
#include "sources/desktop_files.h"
#include "test_applications.h"

#include <QFile>
#include <QTest>

#include <limits>
#include <memory>

namespace {

using namespace TestApplications;

void writeEntry(const QString &path, const QByteArray &name, const QByteArray &exec, const QByteArray &more = {})
{
    QVERIFY2(writeDesktopEntry(path, name, exec, more), qPrintable(path));
}

// Which process a window says shows it.
enum class Process { None, Sleep, Tail, Cat, Unused, BeyondPids, Negative };

const QString LongName = QString(5000, QLatin1Char('L'));
// A Name cut at its bound must not end in half a character.
const QString LongWideName = QStringLiteral("a") + QStringLiteral("😀").repeated(2000);

} // namespace

Q_DECLARE_METATYPE(Process)

class DesktopFilesTest : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        useOwnApplications(SystemApplications::Hidden);
        // GLib takes the Name of the first language listed that the entry has.
        qputenv("LANGUAGE", "zh_CN");
    }

private Q_SLOTS:
    void initTestCase();
    void findsTheWindowsApplication_data();
    void findsTheWindowsApplication();
    void followsWhatIsInstalled();

private:
    qint64 _pid(Process process);

    ChildProcess _sleep;
    ChildProcess _tail;
    ChildProcess _cat;
    std::unique_ptr<DesktopFiles> _files;
};

void DesktopFilesTest::initTestCase()
{
    const QString apps = applicationsDirectory();
    writeEntry(apps + QStringLiteral("/org.example.Editor.desktop"), "Editor", "/usr/bin/true %F",
               QByteArrayLiteral("Name[zh_CN]=编辑器\n"));
    writeEntry(apps + QStringLiteral("/class-app.desktop"), "Class App", "true", "StartupWMClass=ClassApp\n");
    writeEntry(apps + QStringLiteral("/instance-app.desktop"), "Instance App", "true", "StartupWMClass=instapp\n");
    writeEntry(apps + QStringLiteral("/termlike.desktop"), "Term Like", "xterm");
    writeEntry(apps + QStringLiteral("/notes_notes.desktop"), "Notes", "true");
    writeEntry(apps + QStringLiteral("/chrome-abcdefgh-Default.desktop"), "Web App", "true",
               "StartupWMClass=crx_abcdefgh\n");
    writeEntry(apps + QStringLiteral("/sleeper.desktop"), "Sleeper", "sleep 1");
    writeEntry(apps + QStringLiteral("/follower.desktop"), "Follower", "/usr/bin/tail -f", "StartupWMClass=Follower\n");
    // Two entries run cat: neither names a cat process.
    writeEntry(apps + QStringLiteral("/cat-one.desktop"), "Cat One", "cat");
    writeEntry(apps + QStringLiteral("/cat-two.desktop"), "Cat Two", "/usr/bin/cat -n");
    // GIO names a file in a subfolder "sub-inner.desktop".
    writeEntry(apps + QStringLiteral("/sub/inner.desktop"), "Inner", "true");
    writeEntry(apps + QStringLiteral("/long.desktop"), LongName.toUtf8(), "true");
    writeEntry(apps + QStringLiteral("/wide.desktop"), LongWideName.toUtf8(), "true");
    // GIO lists these too, by names no window may give.
    writeEntry(apps + QStringLiteral("/.desktop"), "Dot", "true");
    writeEntry(apps + QStringLiteral("/.hidden.desktop"), "Hidden", "true");
    writeEntry(apps + QStringLiteral("/with space.desktop"), "Spaced", "true");
    // Outside the applications folder: only a path built from an id reaches it.
    writeEntry(dataDirectory() + QStringLiteral("/outside.desktop"), "Outside", "true");
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(_sleep.start(QStringLiteral("/usr/bin/sleep"), { QStringLiteral("30") }),
             qPrintable(_sleep.errorString()));
    QVERIFY2(_tail.start(QStringLiteral("tail"), { QStringLiteral("-f"), QStringLiteral("/dev/null") }),
             qPrintable(_tail.errorString()));
    QVERIFY2(_cat.start(QStringLiteral("cat")), qPrintable(_cat.errorString()));
    _files = std::make_unique<DesktopFiles>();
}

qint64 DesktopFilesTest::_pid(Process process)
{
    switch (process) {
    case Process::None:
        return 0;
    case Process::Sleep:
        return _sleep.process().processId();
    case Process::Tail:
        return _tail.process().processId();
    case Process::Cat:
        return _cat.process().processId();
    case Process::Unused:
        // Above the kernel's largest pid_max: no process has it.
        return std::numeric_limits<qint32>::max();
    case Process::BeyondPids:
        return std::numeric_limits<qint64>::max();
    case Process::Negative:
        return -1;
    }
    return 0;
}

void DesktopFilesTest::findsTheWindowsApplication_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<Process>("process");
    // The desktop file found, in the applications folder; empty for none.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");

    const QString none;
    const QString editor = QStringLiteral("编辑器");
    const auto ids = [](std::initializer_list<QString> list) { return QStringList(list); };

    QTest::newRow("id") << ids({ QStringLiteral("org.example.Editor") }) << none << none << Process::None
                        << QStringLiteral("org.example.Editor.desktop") << editor;
    QTest::newRow("id with .desktop") << ids({ QStringLiteral("org.example.Editor.desktop") }) << none << none
                                      << Process::None << QStringLiteral("org.example.Editor.desktop") << editor;
    QTest::newRow("first id installed") << ids({ QStringLiteral("org.example.Missing"), QStringLiteral("notes_notes") })
                                        << none << none << Process::None << QStringLiteral("notes_notes.desktop")
                                        << QStringLiteral("Notes");
    QTest::newRow("id before class") << ids({ QStringLiteral("org.example.Editor") }) << QStringLiteral("ClassApp")
                                     << none << Process::Sleep << QStringLiteral("org.example.Editor.desktop")
                                     << editor;
    QTest::newRow("subfolder by its id") << ids({ QStringLiteral("sub-inner") }) << none << none << Process::None
                                         << QStringLiteral("sub/inner.desktop") << QStringLiteral("Inner");

    QTest::newRow("StartupWMClass = class")
            << QStringList() << QStringLiteral("ClassApp") << QStringLiteral("other") << Process::None
            << QStringLiteral("class-app.desktop") << QStringLiteral("Class App");
    QTest::newRow("StartupWMClass = instance")
            << QStringList() << QStringLiteral("Other") << QStringLiteral("instapp") << Process::None
            << QStringLiteral("instance-app.desktop") << QStringLiteral("Instance App");
    QTest::newRow("class before instance")
            << QStringList() << QStringLiteral("ClassApp") << QStringLiteral("instapp") << Process::None
            << QStringLiteral("class-app.desktop") << QStringLiteral("Class App");
    QTest::newRow("Chrome app") << QStringList() << QStringLiteral("crx_abcdefgh") << QStringLiteral("crx_abcdefgh")
                                << Process::None << QStringLiteral("chrome-abcdefgh-Default.desktop")
                                << QStringLiteral("Web App");
    QTest::newRow("class before command line") << QStringList() << QStringLiteral("ClassApp") << none << Process::Sleep
                                               << QStringLiteral("class-app.desktop") << QStringLiteral("Class App");
    QTest::newRow("lower-case class") << QStringList() << QStringLiteral("TermLike") << QStringLiteral("xterm")
                                      << Process::None << QStringLiteral("termlike.desktop")
                                      << QStringLiteral("Term Like");
    QTest::newRow("lower-case instance is not looked up")
            << QStringList() << QStringLiteral("Other") << QStringLiteral("TermLike") << Process::None << none << none;

    QTest::newRow("Exec = command line") << QStringList() << QStringLiteral("Sleep") << QStringLiteral("sleep")
                                         << Process::Sleep << QStringLiteral("sleeper.desktop")
                                         << QStringLiteral("Sleeper");
    QTest::newRow("Exec of an entry with StartupWMClass")
            << QStringList() << QStringLiteral("Tail") << QStringLiteral("tail") << Process::Tail << none << none;
    QTest::newRow("Exec two entries share") << QStringList() << none << none << Process::Cat << none << none;
    QTest::newRow("pid no process has") << QStringList() << none << none << Process::Unused << none << none;
    QTest::newRow("pid beyond any") << QStringList() << none << none << Process::BeyondPids << none << none;
    QTest::newRow("negative pid") << QStringList() << none << none << Process::Negative << none << none;

    QTest::newRow("id leaving the folder")
            << ids({ QStringLiteral("../outside") }) << none << none << Process::None << none << none;
    QTest::newRow("id with a slash") << ids({ QStringLiteral("sub/inner") }) << none << none << Process::None << none
                                     << none;
    QTest::newRow("class leaving the folder")
            << QStringList() << QStringLiteral("../Outside") << none << Process::None << none << none;
    QTest::newRow("huge id, then a good one")
            << ids({ QString(100000, QLatin1Char('a')), QStringLiteral("notes_notes") })
            << QString(100000, QLatin1Char('b')) << none << Process::None << QStringLiteral("notes_notes.desktop")
            << QStringLiteral("Notes");
    QTest::newRow("empty id") << ids({ QString() }) << none << none << Process::None << none << none;
    QTest::newRow("hidden file's id") << ids({ QStringLiteral(".hidden") }) << none << none << Process::None << none
                                      << none;
    QTest::newRow("id with a space") << ids({ QStringLiteral("with space") }) << none << none << Process::None << none
                                     << none;
    QTest::newRow("nothing set") << QStringList() << none << none << Process::None << none << none;
    QTest::newRow("nothing known") << ids({ QStringLiteral("org.example.Missing") }) << QStringLiteral("Missing")
                                   << QStringLiteral("missing") << Process::None << none << none;

    QTest::newRow("long Name cut") << ids({ QStringLiteral("long") }) << none << none << Process::None
                                   << QStringLiteral("long.desktop") << LongName.left(1024);
    QTest::newRow("long Name cut between characters")
            << ids({ QStringLiteral("wide") }) << none << none << Process::None << QStringLiteral("wide.desktop")
            << LongWideName.left(1023);
}

void DesktopFilesTest::findsTheWindowsApplication()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, windowClass);
    QFETCH(QString, instance);
    QFETCH(Process, process);
    QFETCH(QString, file);
    QFETCH(QString, name);

    const std::optional<DesktopFile> found = _files->find({ ids, windowClass, instance, _pid(process) });
    QCOMPARE(found ? found->path : QString(), file.isEmpty() ? QString() : applicationsDirectory() + u'/' + file);
    QCOMPARE(found ? found->name : QString(), name);
}

void DesktopFilesTest::followsWhatIsInstalled()
{
    const QString path = userApplicationsDirectory() + QStringLiteral("/org.example.Late.desktop");
    const WindowIdentity window { { QStringLiteral("org.example.Late") }, QString(), QString(), 0 };
    QVERIFY(!_files->find(window));

    writeEntry(path, "Late", "true");
    QTRY_COMPARE(_files->find(window).value_or(DesktopFile()).path, path);
    QCOMPARE(_files->find(window)->name, QStringLiteral("Late"));

    QVERIFY(QFile::remove(path));
    QTRY_VERIFY(!_files->find(window));
}

QTEST_GUILESS_MAIN(DesktopFilesTest)
#include "tst_desktop_files.moc"
