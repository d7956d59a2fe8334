// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JSON export of the tracker: the file it writes, byte for byte, the
// name it makes up, and what is left behind and said when writing fails, on
// real directories: removed, missing, read-only, full, not the user's.

#include "scripted_tracker.h"
#include "stdout_capture.h"
#include "time_zone_override.h"
#include "window_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <ctime>
#include <memory>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Failure {
    WorkingDirectoryRemoved,
    DirectoryAtTarget,
    FileSizeLimit,
    MissingDirectory,
    FileAsDirectory,
    NoPermission,
    ReadOnlyFileSystem,
    FullFileSystem,
};

// Given as an application's second argument, such a path becomes its key in the exported usage
// data in place of the name.
const QString TerminalFile = QStringLiteral("/usr/share/applications/org.gnome.Terminal.desktop");
const QString TextEditorFile = QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
const QByteArray ExpectedZone = "Asia/Shanghai";
// Two exports in one second, and the default name they share.
constexpr double SameSecondWall = 1700000100.25;
// 1700000000 is 06:13:20 on 15 November 2023 in Shanghai, so 100 seconds later gives 061500. The
// quarter second does not show in the name, but it does in export_time.
const QString SameSecondStem = QStringLiteral("app_usage_20231115_061500");

// New files are made readable by all, as the umask most desktops run with allows.
constexpr mode_t DefaultUmask = 022;
// Qt holds permissions as four hex digits, for owner, current user, group and others, each with
// read 4, write 2 and execute 1. The mask keeps all of these bits, so an unexpected execute bit is
// noticed too.
constexpr QFileDevice::Permissions AllPermissions = QFileDevice::Permissions(0x7777);
// A file created with mode 0666 under umask 022 ends up as 0644. The two User flags describe the
// user running the test, who owns the file and so has the owner's rights.
constexpr QFileDevice::Permissions DefaultPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Sets the process's umask for as long as the object lives.
class UmaskOverride
{
public:
    // umask() returns the mask it replaces, so this one call both sets the new mask and saves the
    // old one.
    explicit UmaskOverride(mode_t mask) : _saved(::umask(mask)) { }
    ~UmaskOverride() { ::umask(_saved); }
    // A copy would restore the saved mask a second time, possibly undoing an override made in
    // between.
    UmaskOverride(const UmaskOverride &) = delete;
    UmaskOverride &operator=(const UmaskOverride &) = delete;

private:
    mode_t _saved;
};

// Far less than the document the failure test writes.
constexpr rlim_t FileSizeLimitBytes = 16 * 1024;

// A file that can't be opened gives an empty array, just as an empty file does. Callers that must
// tell the two apart need a check of their own, such as result.ok() or the directory listing.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// An existing file is truncated. QFile buffers, so true means that the bytes were accepted; they
// reach the disk at the latest when `file` is destroyed on return.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden entries are listed so that a temporary file with a leading dot is noticed, and System is
// what makes Qt list dangling links. The result is sorted by name, so callers can compare it with
// a sorted list.
QStringList directoryEntries()
{
    return QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Text that doesn't parse, or that lacks the member, ends as an empty object rather than an error.
// QJsonObject sorts its keys, so the order in the file can't be checked through this;
// matchesExpectedFile does that on the raw bytes.
QJsonObject usageData(const QString &path)
{
    return QJsonDocument::fromJson(contents(path)).object().value(QLatin1String("usage_data")).toObject();
}

// Writing beyond `bytes` fails with EFBIG for as long as the object lives.
// Root is bound by it too, unlike permission bits.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that a write that is too long returns an error instead.
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. The hard limit stays as it was, because an unprivileged
        // process could not raise it again in the destructor.
        const rlimit limited { bytes, _saved.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor's order: the limit is lifted while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _saved {};
    void (*_savedHandler)(int) = nullptr;
};

// When wanted, permission bits bind the thread for as long as the object
// lives, root's too: a file system user other than root loses the right to
// override them.
class PermissionsApply
{
public:
    explicit PermissionsApply(bool wanted) : _wasRoot(wanted && ::geteuid() == 0)
    {
        constexpr uid_t Nobody = 65534;
        if (_wasRoot)
            ::setfsuid(Nobody);
    }
    ~PermissionsApply()
    {
        if (_wasRoot)
            ::setfsuid(0);
    }
    PermissionsApply(const PermissionsApply &) = delete;
    PermissionsApply &operator=(const PermissionsApply &) = delete;

private:
    bool _wasRoot;
};

// A small tmpfs at path, in a mount namespace of the test's own thread so
// that nothing outside sees it or is left with it. Empty where mounting is
// not permitted; the reason then in errorString().
class TinyFileSystem
{
public:
    TinyFileSystem(const QString &path, unsigned long flags) : _path(QFile::encodeName(path))
    {
        constexpr const char *Options = "size=64k";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", _path.constData(), "tmpfs", flags, Options) != 0) {
            _error = qt_error_string(errno);
            return;
        }
        _mounted = true;
    }
    ~TinyFileSystem()
    {
        if (_mounted)
            ::umount2(_path.constData(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem &) = delete;
    TinyFileSystem &operator=(const TinyFileSystem &) = delete;

    bool isMounted() const { return _mounted; }
    QString errorString() const { return _error; }

private:
    QByteArray _path;
    bool _mounted = false;
    QString _error;
};

// Writes into the directory until the file system has no room left.
bool fill(const QDir &directory)
{
    QFile filler(directory.filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    return filler.error() == QFileDevice::ResourceError;
}

// The console lines of one export. The capture is kept this short because
// the test log goes to standard output too.
std::pair<ExportResult, QStringList> exportCapturingOutput(AppUsageTracker &tracker, const QString &filename)
{
    StdoutCapture capture;
    ExportResult result = tracker.export_data(filename);
    return { result, capture.take() };
}

} // namespace

// QtTest calls init and cleanup around every row of a data-driven test, not just around each
// function, so no row sees the files of another. The slots ending in _data fill the table for the
// test of the same name.
class ExportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void matchesExpectedFile_data();
    void matchesExpectedFile();
    void generatedNameAndExportTimeAreSeparateReadings();
    void runningSessionIsLeftOutUntilItEnds();
    void sameSecond_data();
    void sameSecond();
    void defaultNameNeverReplaces_data();
    void defaultNameNeverReplaces();
    void exportFollowsAChangedZone();
    void failureLeavesNothingBehind_data();
    void failureLeavesNothingBehind();

private:
    // Optional, so that the override starts in initTestCase and ends in cleanupTestCase instead of
    // sharing the life of the test object.
    std::optional<TimeZoneOverride> _timeZone;
    // Where cleanup returns to, taken once before a test has changed the directory.
    QString _originalDirectory;
    // Deletes the directory and its contents when reset.
    std::unique_ptr<QTemporaryDir> _workDirectory;
};

void ExportTest::initTestCase()
{
    // The expected files hold local times of this zone.
    _timeZone.emplace(ExpectedZone);
    _originalDirectory = QDir::currentPath();
}

void ExportTest::cleanupTestCase()
{
    _timeZone.reset();
}

void ExportTest::init()
{
    // Exports land in the working directory: each test gets a fresh one.
    _workDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(_workDirectory->isValid());
    QVERIFY(QDir::setCurrent(_workDirectory->path()));
}

void ExportTest::cleanup()
{
    // Leave the directory before it is deleted, or the process would be left in one that no longer
    // exists. This also brings it back after the test that removes its own working directory.
    QDir::setCurrent(_originalDirectory);
    _workDirectory.reset();
}

void ExportTest::matchesExpectedFile_data()
{
    QTest::addColumn<WindowRun>("run");
    QTest::addColumn<double>("exportTime");
    QTest::addColumn<QString>("expectedFile");

    QTest::newRow("nothing recorded") << WindowRun {} << 1700000000.5 << QStringLiteral("empty.json");

    // Keys by desktop file and by name, in first-recorded order; the latest
    // name of a key wins; the text editor's second session is still running.
    QTest::newRow("several applications") << WindowRun {
        { 1700000000.0, app(QStringLiteral("Terminal"), TerminalFile) },
        { 1700000012.345678, app(QStringLiteral("文本编辑器"), TextEditorFile) },
        { 1700000020.5, app(QStringLiteral("微信")) },
        { 1700000030.25, app(QStringLiteral("终端"), TerminalFile) },
        { 1700000031.0, app(QStringLiteral("xeyes")) },
        { 1700000090.75, app(QStringLiteral("文本编辑器"), TextEditorFile) },
    } << 1700000100.0 << QStringLiteral("several_apps.json");

    const QString controlCharacters = QString::fromUtf16(u"tab\there\nline\r\x01\x1f\b\f");
    QTest::newRow("escapes") << WindowRun {
        { 1700000000.0, app(QStringLiteral(R"(Say "Hi")"), QStringLiteral(R"(/opt/say "hi"/say.desktop)")) },
        { 1700000001.0, app(QStringLiteral(R"(C:\Tools\x)")) },
        { 1700000002.0, app(controlCharacters) },
        { 1700000003.0, std::nullopt },
    } << 1700000003.0 << QStringLiteral("escapes.json");

    QTest::newRow("numbers") << numbersRun() << 1e9 << QStringLiteral("numbers.json");
}

void ExportTest::matchesExpectedFile()
{
    QFETCH(WindowRun, run);
    QFETCH(double, exportTime);
    QFETCH(QString, expectedFile);

    // The lookup is checked on its own because contents() would turn a missing expected file into
    // an empty one, and the comparison below would then blame the export.
    const QString expectedPath = QFINDTESTDATA(QStringLiteral("data/export/") + expectedFile);
    QVERIFY(!expectedPath.isEmpty());

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] { play(t, clocks, run); });
    // Set after the run has been played, since playing it moves the same clocks.
    clocks.wall = exportTime;

    const auto [result, lines] = exportCapturingOutput(t.tracker, QStringLiteral("usage.json"));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.filename, QStringLiteral("usage.json"));
    QCOMPARE(lines, QStringList { QStringLiteral("数据已导出到: usage.json") });
    // Compared as raw bytes because indentation, key order, escapes and number format are all part
    // of what is promised; a parsed comparison would miss them.
    QCOMPARE(contents(QStringLiteral("usage.json")), contents(expectedPath));
}

void ExportTest::generatedNameAndExportTimeAreSeparateReadings()
{
    // The tracker reads when its record begins; of the export's readings,
    // the name comes from the first, export_time from the second.
    QList<double> readings { 1699999990.0, 1700000000.5, 1700000001.75 };
    Clocks clocks;
    clocks.wall = [&readings] { return readings.takeFirst(); };
    AppUsageTracker tracker(std::make_unique<ScriptedWindowSource>(), nullptr, clocks);

    const auto [result, lines] = exportCapturingOutput(tracker, QString());
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(readings.isEmpty());

    const QString expectedName = QStringLiteral("app_usage_20231115_061320.json");
    QCOMPARE(result.filename, expectedName);
    QCOMPARE(lines, QStringList { QStringLiteral("数据已导出到: ") + expectedName });
    QCOMPARE(directoryEntries(), QStringList { expectedName });
    const QJsonObject document = QJsonDocument::fromJson(contents(expectedName)).object();
    QCOMPARE(document.value(QLatin1String("export_time")).toString(), QStringLiteral("2023-11-15T06:13:21.750000"));
}

// Exports three times while the windows change. The sessions shown are A for 10 s, B for 20 s, A
// again for 5 s and C for 7 s, and each is expected in the file only once another window, or none,
// has taken its place.
void ExportTest::runningSessionIsLeftOutUntilItEnds()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    AppUsageTracker &tracker = t.tracker;
    StdoutCapture console;
    t.show(app(QStringLiteral("A")));
    clocks.advance(10);
    t.show(app(QStringLiteral("B")));
    clocks.advance(20);
    t.show(app(QStringLiteral("A")));
    clocks.advance(5);

    // A has one finished session of 10 s and a running one; B one of 20 s.
    const QList<UsageStat> statsBefore = tracker.get_current_usage_stats();
    const std::optional<CurrentAppInfo> runningBefore = tracker.get_current_app();
    QVERIFY(tracker.export_data(QStringLiteral("first.json")).ok());
    const QList<UsageStat> statsAfter = tracker.get_current_usage_stats();
    const std::optional<CurrentAppInfo> runningAfter = tracker.get_current_app();
    QCOMPARE(statsAfter.size(), statsBefore.size());
    // Exporting is a pure read: the statistics must come back in the same order and with the same
    // values as before.
    for (qsizetype i = 0; i < statsBefore.size(); ++i) {
        QCOMPARE(statsAfter[i].desktop_file, statsBefore[i].desktop_file);
        QCOMPARE(statsAfter[i].total_time, statsBefore[i].total_time);
        QCOMPARE(statsAfter[i].session_count, statsBefore[i].session_count);
    }
    QVERIFY(runningBefore && runningAfter);
    QCOMPARE(runningAfter->name, runningBefore->name);
    // An unchanged start shows that the export did not close the running session and open a new
    // one in its place.
    QCOMPARE(runningAfter->current_session_start, runningBefore->current_session_start);

    QJsonObject usage = usageData(QStringLiteral("first.json"));
    QCOMPARE(usage.keys(), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
    // The 5 s that A has been running for by now are left out; with them the total would be 15.
    QCOMPARE(usage.value(QLatin1String("A")).toObject().value(QLatin1String("total_time")).toDouble(), 10.0);
    QCOMPARE(usage.value(QLatin1String("A")).toObject().value(QLatin1String("sessions")).toArray().size(), 1);

    // A's running session ends and counts now; C's first one runs, so C is nowhere yet.
    t.show(app(QStringLiteral("C")));
    clocks.advance(7);
    QVERIFY(tracker.export_data(QStringLiteral("second.json")).ok());
    usage = usageData(QStringLiteral("second.json"));
    QCOMPARE(usage.keys(), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
    // 10 s from the first session and 5 s from the second, which ended when C was shown.
    QCOMPARE(usage.value(QLatin1String("A")).toObject().value(QLatin1String("total_time")).toDouble(), 15.0);
    QCOMPARE(usage.value(QLatin1String("A")).toObject().value(QLatin1String("sessions")).toArray().size(), 2);

    // Showing no window ends C's session, with no other application needed to follow it.
    t.show(std::nullopt);
    QVERIFY(tracker.export_data(QStringLiteral("third.json")).ok());
    usage = usageData(QStringLiteral("third.json"));
    QCOMPARE(usage.value(QLatin1String("C")).toObject().value(QLatin1String("total_time")).toDouble(), 7.0);
}

void ExportTest::sameSecond_data()
{
    QTest::addColumn<QString>("filename"); // empty for the default name
    QTest::addColumn<QStringList>("names");

    const QString stem = SameSecondStem;
    QTest::newRow("default name: the next one taken")
            << QString() << QStringList { stem + QStringLiteral(".json"), stem + QStringLiteral("_2.json") };
    QTest::newRow("caller's name: written as given")
            << QStringLiteral("usage.json") << QStringList { QStringLiteral("usage.json") };
}

void ExportTest::sameSecond()
{
    QFETCH(QString, filename);
    QFETCH(QStringList, names);

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    AppUsageTracker &tracker = t.tracker;
    consoleLinesOf([&] {
        for (int i = 0; i < 50; ++i) {
            t.show(app(QStringLiteral("app %1").arg(i)));
            clocks.advance(1);
        }
    });
    clocks.wall = SameSecondWall;
    const ExportResult first = tracker.export_data(filename);
    QVERIFY2(first.ok(), qPrintable(first.error));
    const QByteArray firstDocument = contents(first.filename);
    QVERIFY(firstDocument.size() > 1000);

    // Export, Clear and export again within the second.
    tracker.clear_data();
    const ExportResult second = tracker.export_data(filename);
    QVERIFY2(second.ok(), qPrintable(second.error));
    QCOMPARE(first.filename, names.first());
    QCOMPARE(second.filename, names.last());
    QCOMPARE(directoryEntries(), names);
    // A replaced document is replaced completely.
    QCOMPARE(contents(second.filename),
             QByteArray("{\n"
                        "  \"export_time\": \"2023-11-15T06:15:00.250000\",\n"
                        "  \"usage_data\": {}\n"
                        "}"));
    if (names.size() > 1)
        QCOMPARE(contents(first.filename), firstDocument);
}

void ExportTest::defaultNameNeverReplaces_data()
{
    QTest::addColumn<QStringList>("existing"); // a trailing "/" makes a directory
    QTest::addColumn<QString>("expected");

    const QString stem = SameSecondStem;
    QTest::newRow("the name taken") << QStringList { stem + QStringLiteral(".json") }
                                    << stem + QStringLiteral("_2.json");
    QTest::newRow("the name and _2 taken")
            << QStringList { stem + QStringLiteral(".json"), stem + QStringLiteral("_2.json") }
            << stem + QStringLiteral("_3.json");
    QTest::newRow("a directory at the name")
            << QStringList { stem + QStringLiteral(".json/") } << stem + QStringLiteral("_2.json");
    QTest::newRow("a gap in the series") << QStringList { stem + QStringLiteral(".json"),
                                                          stem + QStringLiteral("_3.json") }
                                         << stem + QStringLiteral("_2.json");
    QTest::newRow("a dangling link at the name")
            << QStringList { stem + QStringLiteral(".json@") } << stem + QStringLiteral("_2.json");
}

void ExportTest::defaultNameNeverReplaces()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    // Holds the regular files alone. Each contains its own name, so an overwritten or swapped file
    // is noticed; directories and links are checked through the listing.
    QMap<QString, QByteArray> before;
    for (const QString &entry : existing) {
        if (entry.endsWith(u'/')) {
            QVERIFY(QDir::current().mkdir(entry.chopped(1)));
        } else if (entry.endsWith(u'@')) {
            QVERIFY(QFile::link(QStringLiteral("nowhere"), entry.chopped(1)));
        } else {
            QVERIFY(writeFile(entry, entry.toUtf8()));
            before.insert(entry, entry.toUtf8());
        }
    }
    const QStringList entriesBefore = directoryEntries();

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] {
        t.show(app(QStringLiteral("Terminal"), TerminalFile));
        clocks.advance(3);
        t.show(std::nullopt);
    });
    clocks.wall = SameSecondWall;
    // Set after the existing entries are made and before the export, so the permissions checked
    // below don't depend on the umask the tests were started with.
    const UmaskOverride umask(DefaultUmask);
    const auto [result, lines] = exportCapturingOutput(t.tracker, QString());

    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.filename, expected);
    QCOMPARE(lines, QStringList { QStringLiteral("数据已导出到: ") + expected });
    QCOMPARE(usageData(expected).keys(), QStringList { TerminalFile });
    // Made as any new file is, and nothing else is left beside it.
    QCOMPARE(QFileInfo(expected).permissions() & AllPermissions, DefaultPermissions);
    QStringList entriesAfter = entriesBefore;
    entriesAfter.append(expected);
    entriesAfter.sort();
    QCOMPARE(directoryEntries(), entriesAfter);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(contents(it.key()), it.value());
}

void ExportTest::exportFollowsAChangedZone()
{
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] {
        t.show(app(QStringLiteral("A")));
        clocks.advance(10);
        t.show(std::nullopt);
    });
    const auto exported = [&] {
        const ExportResult result = t.tracker.export_data();
        const QJsonObject document = QJsonDocument::fromJson(contents(result.filename)).object();
        const QJsonObject session = document.value(QLatin1String("usage_data"))
                                            .toObject()
                                            .value(QLatin1String("A"))
                                            .toObject()
                                            .value(QLatin1String("sessions"))
                                            .toArray()
                                            .first()
                                            .toObject();
        return QStringList { result.filename, document.value(QLatin1String("export_time")).toString(),
                             session.value(QLatin1String("start")).toString() };
    };
    QCOMPARE(exported(),
             (QStringList { QStringLiteral("app_usage_20231115_061330.json"), QStringLiteral("2023-11-15T06:13:30"),
                            QStringLiteral("2023-11-15T06:13:20") }));

    // The variable alone changes, as nothing else tells the C library; the
    // next export, name and contents, is in the new zone.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    const QStringList inBerlin = exported();
    qputenv("TZ", saved);
    tzset();
    QCOMPARE(inBerlin,
             (QStringList { QStringLiteral("app_usage_20231114_231330.json"), QStringLiteral("2023-11-14T23:13:30"),
                            QStringLiteral("2023-11-14T23:13:20") }));
}

void ExportTest::failureLeavesNothingBehind_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("filename"); // empty for the default name
    QTest::addColumn<QString>("action"); // what failed
    QTest::addColumn<QString>("reason");

    const QString given = QStringLiteral("usage.json");
    const QString inSub = QStringLiteral("sub/usage.json");
    const QString create = QStringLiteral("创建");
    const QString write = QStringLiteral("写入");
    const QString missing = QStringLiteral("目录不存在");
    const QString tooLarge = QStringLiteral("文件超出了允许的大小");
    QTest::newRow("working directory removed") << Failure::WorkingDirectoryRemoved << given << create << missing;
    QTest::newRow("directory at the file's place")
            << Failure::DirectoryAtTarget << given << create << QStringLiteral("已有同名的目录");
    QTest::newRow("write fails midway") << Failure::FileSizeLimit << given << write << tooLarge;
    QTest::newRow("missing directory") << Failure::MissingDirectory << inSub << create << missing;
    QTest::newRow("a file where the directory should be")
            << Failure::FileAsDirectory << inSub << create << QStringLiteral("路径中的一项不是目录");
    QTest::newRow("no permission") << Failure::NoPermission << given << create << QStringLiteral("没有写入权限");
    QTest::newRow("read-only file system")
            << Failure::ReadOnlyFileSystem << given << create << QStringLiteral("文件系统是只读的");
    QTest::newRow("full file system") << Failure::FullFileSystem << given << write << QStringLiteral("磁盘已满");
    QTest::newRow("default name, working directory removed")
            << Failure::WorkingDirectoryRemoved << QString() << create << missing;
    QTest::newRow("default name, write fails midway") << Failure::FileSizeLimit << QString() << write << tooLarge;
    QTest::newRow("default name, no permission")
            << Failure::NoPermission << QString() << create << QStringLiteral("没有写入权限");
    QTest::newRow("default name, full file system")
            << Failure::FullFileSystem << QString() << write << QStringLiteral("磁盘已满");
}

void ExportTest::failureLeavesNothingBehind()
{
    QFETCH(Failure, failure);
    QFETCH(QString, filename);
    QFETCH(QString, action);
    QFETCH(QString, reason);

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    AppUsageTracker &tracker = t.tracker;
    // Enough sessions that the document outgrows any write buffer and the tiny file system.
    consoleLinesOf([&] {
        for (int i = 0; i < 2000; ++i) {
            t.show(app(QStringLiteral("app %1").arg(i % 7)));
            clocks.advance(1.5);
        }
    });

    clocks.wall = SameSecondWall;
    const QString target = filename.isEmpty() ? SameSecondStem + QStringLiteral(".json") : filename;
    const QByteArray earlierExport = "{ \"an\": \"earlier export\" }";
    // The directory the file was to go to, as the user is told.
    QString directory = QFileInfo(target).absolutePath();
    std::optional<TinyFileSystem> mounted;
    switch (failure) {
    case Failure::WorkingDirectoryRemoved:
        QVERIFY(QDir::current().mkdir(QStringLiteral("gone")));
        QVERIFY(QDir::setCurrent(QStringLiteral("gone")));
        directory = QDir::currentPath();
        QVERIFY(QDir(_workDirectory->path()).rmdir(QStringLiteral("gone")));
        break;
    case Failure::DirectoryAtTarget:
        QVERIFY(QDir::current().mkdir(target));
        break;
    case Failure::FileSizeLimit:
        QVERIFY(writeFile(target, earlierExport));
        break;
    case Failure::MissingDirectory:
        break;
    case Failure::FileAsDirectory:
        QVERIFY(writeFile(QStringLiteral("sub"), earlierExport));
        break;
    case Failure::NoPermission:
        QVERIFY(QFile::setPermissions(QDir::currentPath(),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther));
        break;
    case Failure::ReadOnlyFileSystem:
    case Failure::FullFileSystem:
        mounted.emplace(directory, failure == Failure::ReadOnlyFileSystem ? MS_RDONLY : 0);
        if (!mounted->isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a file system here: %1").arg(mounted->errorString())));
        // Into the mounted directory rather than the one beneath it.
        QVERIFY(QDir::setCurrent(directory));
        if (failure == Failure::FullFileSystem)
            QVERIFY(fill(QDir::current()));
        break;
    }
    const QStringList entriesBefore = directoryEntries();

    std::optional<FileSizeLimit> limit;
    if (failure == Failure::FileSizeLimit)
        limit.emplace(FileSizeLimitBytes);
    const auto [result, lines] = [&] {
        const PermissionsApply permissions(failure == Failure::NoPermission);
        return exportCapturingOutput(tracker, filename);
    }();
    limit.reset();

    // Said in the user's words: what failed, where, and why.
    QVERIFY(!result.ok());
    QCOMPARE(result.error,
             QStringLiteral("无法在目录 %1 中%2导出文件 %3: %4")
                     .arg(directory, action, QFileInfo(target).fileName(), reason));
    QVERIFY(result.filename.isEmpty());
    QCOMPARE(lines, QStringList());

    // A failed export lets go of the lock: the readers answer at once.
    StdoutCapture afterwards;
    QCOMPARE(tracker.get_current_usage_stats().size(), 7);
    QVERIFY(tracker.get_current_app());
    QVERIFY(afterwards.take().isEmpty());

    // No partial file, no temporary left over, and what stood there before stays.
    QCOMPARE(directoryEntries(), entriesBefore);
    if (failure == Failure::DirectoryAtTarget)
        QVERIFY(QFileInfo(target).isDir());
    if (failure == Failure::FileSizeLimit)
        QCOMPARE(contents(target), earlierExport);
    // Leaves the mount before it goes.
    QVERIFY(QDir::setCurrent(_originalDirectory));
}

// Runs the tests under QCoreApplication, so no display is needed. The include that follows brings
// in the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(ExportTest)
#include "tst_export.moc"
