// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which installed application's desktop file names a window: GIO indexes a
// data folder of the test's own as it would the system's, and processes the
// test starts give the command lines.

#include "child_process.h"
#include "sources/desktop_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// GIO reads where applications live once per process, so the folders exist
// and are set before anything uses it.
QTemporaryDir &dataRoot()
{
    static QTemporaryDir root;
    return root;
}

QString systemApplications()
{
    return dataRoot().filePath(QStringLiteral("share/applications"));
}

QString userApplications()
{
    return dataRoot().filePath(QStringLiteral("home/applications"));
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(contents), contents.size());
}

// A desktop entry that GIO lists: its Exec program exists.
QByteArray entry(const QByteArray &name, const QByteArray &exec, const QByteArray &more = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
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
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataRoot().filePath(QStringLiteral("share"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataRoot().filePath(QStringLiteral("home"))));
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
    QVERIFY(dataRoot().isValid());
    QVERIFY(QDir().mkpath(userApplications()));
    const QString apps = systemApplications();
    writeFile(apps + QStringLiteral("/org.example.Editor.desktop"),
              entry("Editor", "/usr/bin/true %F", QByteArrayLiteral("Name[zh_CN]=编辑器\n")));
    writeFile(apps + QStringLiteral("/class-app.desktop"), entry("Class App", "true", "StartupWMClass=ClassApp\n"));
    writeFile(apps + QStringLiteral("/instance-app.desktop"),
              entry("Instance App", "true", "StartupWMClass=instapp\n"));
    writeFile(apps + QStringLiteral("/termlike.desktop"), entry("Term Like", "xterm"));
    writeFile(apps + QStringLiteral("/notes_notes.desktop"), entry("Notes", "true"));
    writeFile(apps + QStringLiteral("/chrome-abcdefgh-Default.desktop"),
              entry("Web App", "true", "StartupWMClass=crx_abcdefgh\n"));
    writeFile(apps + QStringLiteral("/sleeper.desktop"), entry("Sleeper", "sleep 1"));
    writeFile(apps + QStringLiteral("/follower.desktop"),
              entry("Follower", "/usr/bin/tail -f", "StartupWMClass=Follower\n"));
    // Two entries run cat: neither names a cat process.
    writeFile(apps + QStringLiteral("/cat-one.desktop"), entry("Cat One", "cat"));
    writeFile(apps + QStringLiteral("/cat-two.desktop"), entry("Cat Two", "/usr/bin/cat -n"));
    // GIO names a file in a subfolder "sub-inner.desktop".
    writeFile(apps + QStringLiteral("/sub/inner.desktop"), entry("Inner", "true"));
    writeFile(apps + QStringLiteral("/long.desktop"), entry(LongName.toUtf8(), "true"));
    writeFile(apps + QStringLiteral("/wide.desktop"), entry(LongWideName.toUtf8(), "true"));
    // GIO lists these too, by names no window may give.
    writeFile(apps + QStringLiteral("/.desktop"), entry("Dot", "true"));
    writeFile(apps + QStringLiteral("/.hidden.desktop"), entry("Hidden", "true"));
    writeFile(apps + QStringLiteral("/with space.desktop"), entry("Spaced", "true"));
    // Outside the applications folder: only a path built from an id reaches it.
    writeFile(dataRoot().filePath(QStringLiteral("share/outside.desktop")), entry("Outside", "true"));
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

    QTest::newRow("StartupWMClass = class") << QStringList() << QStringLiteral("ClassApp") << QStringLiteral("other")
                                            << Process::None << QStringLiteral("class-app.desktop")
                                            << QStringLiteral("Class App");
    QTest::newRow("StartupWMClass = instance") << QStringList() << QStringLiteral("Other") << QStringLiteral("instapp")
                                               << Process::None << QStringLiteral("instance-app.desktop")
                                               << QStringLiteral("Instance App");
    QTest::newRow("class before instance") << QStringList() << QStringLiteral("ClassApp") << QStringLiteral("instapp")
                                           << Process::None << QStringLiteral("class-app.desktop")
                                           << QStringLiteral("Class App");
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

    QTest::newRow("id leaving the folder") << ids({ QStringLiteral("../outside") }) << none << none << Process::None
                                           << none << none;
    QTest::newRow("id with a slash") << ids({ QStringLiteral("sub/inner") }) << none << none << Process::None << none
                                     << none;
    QTest::newRow("class leaving the folder") << QStringList() << QStringLiteral("../Outside") << none << Process::None
                                              << none << none;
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
    QCOMPARE(found ? found->path : QString(), file.isEmpty() ? QString() : systemApplications() + u'/' + file);
    QCOMPARE(found ? found->name : QString(), name);
}

void DesktopFilesTest::followsWhatIsInstalled()
{
    const QString path = userApplications() + QStringLiteral("/org.example.Late.desktop");
    const WindowIdentity window { { QStringLiteral("org.example.Late") }, QString(), QString(), 0 };
    QVERIFY(!_files->find(window));

    writeFile(path, entry("Late", "true"));
    QTRY_COMPARE(_files->find(window).value_or(DesktopFile()).path, path);
    QCOMPARE(_files->find(window)->name, QStringLiteral("Late"));

    QVERIFY(QFile::remove(path));
    QTRY_VERIFY(!_files->find(window));
}

QTEST_GUILESS_MAIN(DesktopFilesTest)
#include "tst_desktop_files.moc"
