// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every number and time the program writes or shows comes out the same under
// locales whose decimal separator, digit grouping and digits are not the C
// locale's. Each test runs once per locale, with both the C library's locale
// (what QApplication takes from the environment) and Qt's default locale set.

#include "child_process.h"
#include "models/usage_model.h"
#include "scripted_tracker.h"
#include "stdout_capture.h"
#include "time_zone_override.h"
#include "ui/main_window.h"
#include "window_run.h"
#include "working_directory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The expected export holds local times of this zone.
const QByteArray ExpectedZone = "Asia/Shanghai";
// Two comma locales, and two whose digits Qt writes in another script.
const QStringList LocaleNames { QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("ar_EG"),
                                QStringLiteral("fa_IR") };
// Two minutes in milliseconds, given to each finish() call in turn. The compilations are all
// started before the first wait, so a later one has usually been running for a while when its own
// limit begins.
constexpr std::chrono::milliseconds LocaledefTimeout { 120000 };

// The symbol is followed by a variation selector and a space, and all of it belongs to the label
// text that sessionLabel compares.
const QString StopwatchSymbol = QStringLiteral("\u23F1\uFE0F ");
const QString ClockSymbol = QStringLiteral("\U0001F550 ");

// Names the directory localedef writes and the locale setlocale is asked for, so both must come
// from here: "de_DE" gives "de_DE.UTF-8".
QByteArray localeDirectoryName(const QString &name)
{
    return name.toLatin1() + ".UTF-8";
}

// Gives an empty array for a file that cannot be opened, the same as for an empty file. A relative
// path is read from the current working directory.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Puts the process in a C library locale and a Qt default locale for as long
// as it lives.
class LocaleScope
{
public:
    // setlocale with a null name changes nothing and returns the current name. That string belongs
    // to the C library and a later call may overwrite it, so it is copied into a QByteArray before
    // the body sets the new locale.
    LocaleScope(const QByteArray &cLocale, const QString &qtLocale)
        : _savedC(std::setlocale(LC_ALL, nullptr)), _savedQt(QLocale())
    {
        // setlocale returns null and leaves the locale as it was when it cannot load the name.
        // Qt's default is set in either case, so a caller has to ask entered() before relying on
        // the C side.
        _entered = std::setlocale(LC_ALL, cLocale.constData()) != nullptr;
        QLocale::setDefault(QLocale(qtLocale));
    }
    ~LocaleScope()
    {
        std::setlocale(LC_ALL, _savedC.constData());
        QLocale::setDefault(_savedQt);
    }
    // A copy would restore the saved locales a second time, at the end of its own life.
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

    bool entered() const { return _entered; }

private:
    QByteArray _savedC;
    QLocale _savedQt;
    bool _entered = false;
};

// What a table view draws for a role's value, numbers in the given locale.
QString drawnText(const UsageTableModel &model, int column, int role)
{
    const QStyledItemDelegate delegate;
    // displayText turns a number into text by the locale it is given, and QLocale() is the default
    // that LocaleScope has set. A model that returned a bare number would therefore show that
    // locale's digits and grouping here, and the comparison would fail.
    return delegate.displayText(model.data(model.index(0, column), role), QLocale());
}

} // namespace

// The rows of initTestCase_data are global, so QtTest repeats the test functions for each locale.
// initTestCase has to put the compiled locales and LOCPATH in place before the first init() enters
// one of them.
class LocaleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sessionEndLine_data();
    void sessionEndLine();
    void tableCells_data();
    void tableCells();
    void sessionLabel_data();
    void sessionLabel();
    void exportFile();

private:
    QTemporaryDir _localeDirectory;
    // Kept beside the value because qgetenv gives an empty array both for an unset variable and
    // for an empty one.
    bool _hadLocalePath = false;
    QByteArray _savedLocalePath;
    // Optional, so that the zone starts in initTestCase and ends in cleanupTestCase, not with the
    // life of the test object.
    std::optional<TimeZoneOverride> _timeZone;
    std::optional<LocaleScope> _locale;
};

// A test's own rows are combined with these: the four rows of tableCells_data make sixteen runs.
void LocaleTest::initTestCase_data()
{
    QTest::addColumn<QString>("locale");
    // What the C library's LC_NUMERIC of the locale holds, to show it took effect.
    QTest::addColumn<QByteArray>("decimalPoint");
    QTest::addColumn<QByteArray>("thousandsSeparator");

    QTest::newRow("de_DE") << QStringLiteral("de_DE") << QByteArray(",") << QByteArray(".");
    // The separator is a narrow no-break space, several bytes long in UTF-8, so it is compared as
    // a string and not as one char.
    QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << QByteArray(",") << QByteArray("\u202f");
    // The decimal point is the same as in the C locale, whose thousands separator is empty. Here
    // the separator is what shows that the locale took effect.
    QTest::newRow("ar_EG") << QStringLiteral("ar_EG") << QByteArray(".") << QByteArray(",");
    QTest::newRow("fa_IR") << QStringLiteral("fa_IR") << QByteArray(".") << QByteArray(",");
}

void LocaleTest::initTestCase()
{
    // The locales are compiled into a directory of the test's own; LOCPATH
    // makes the C library look there and nowhere else.
    QVERIFY(_localeDirectory.isValid());
    // Every process is started before any is waited for, so the locales compile side by side.
    std::vector<std::unique_ptr<ChildProcess>> builds;
    for (const QString &name : LocaleNames) {
        auto build = std::make_unique<ChildProcess>();
        // The last argument is a path with slashes, which makes localedef write a directory there
        // and leave the system's locale archive alone.
        QVERIFY2(build->start(QStringLiteral("localedef"),
                              { QStringLiteral("-i"), name, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                _localeDirectory.filePath(QString::fromLatin1(localeDirectoryName(name))) }),
                 qPrintable(build->errorString()));
        builds.push_back(std::move(build));
    }
    // The processes were added in the order of LocaleNames, so the same index gives the name for
    // the message.
    for (size_t i = 0; i < builds.size(); ++i) {
        ChildProcess &build = *builds[i];
        const QString name = LocaleNames.at(static_cast<qsizetype>(i));
        // Exit status 1 stands for warnings with the locale still written;
        // whether it works is checked for every row.
        QVERIFY2(build.finish(LocaledefTimeout) && build.process().exitCode() <= 1,
                 qPrintable(QStringLiteral("localedef %1: %2").arg(name, build.errorString())));
    }
    _hadLocalePath = qEnvironmentVariableIsSet("LOCPATH");
    _savedLocalePath = qgetenv("LOCPATH");
    qputenv("LOCPATH", QFile::encodeName(_localeDirectory.path()));

    _timeZone.emplace(ExpectedZone);
}

void LocaleTest::cleanupTestCase()
{
    _timeZone.reset();
    if (_hadLocalePath)
        qputenv("LOCPATH", _savedLocalePath);
    else
        qunsetenv("LOCPATH");
}

// Runs before each test function and data row. A failed check here makes QtTest skip that run, so
// no test passes in a locale that was not entered.
void LocaleTest::init()
{
    QFETCH_GLOBAL(QString, locale);
    QFETCH_GLOBAL(QByteArray, decimalPoint);
    QFETCH_GLOBAL(QByteArray, thousandsSeparator);

    _locale.emplace(localeDirectoryName(locale), locale);
    QVERIFY2(_locale->entered(), qPrintable(QStringLiteral("the C library has no locale %1").arg(locale)));
    // localeconv returns storage that later calls may overwrite, so the fields are copied into
    // byte arrays as they are compared.
    const lconv *numeric = std::localeconv();
    QCOMPARE(QByteArray(numeric->decimal_point), decimalPoint);
    QCOMPARE(QByteArray(numeric->thousands_sep), thousandsSeparator);
    // 1234.5 has both a group and a fraction: German gives "1.234,5" and the C locale "1234.5".
    QVERIFY2(QLocale().toString(1234.5, 'f', 1) != QLocale::c().toString(1234.5, 'f', 1),
             qPrintable(QStringLiteral("Qt's default locale is not %1").arg(locale)));
}

void LocaleTest::cleanup()
{
    _locale.reset();
}

// 0.25, 0.75 and 1234567.75 are exact in binary, so at one decimal they are true ties and go to
// the even digit: 0.2, 0.8 and 1234567.8.
void LocaleTest::sessionEndLine_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("duration");

    QTest::newRow("tie rounds down to even") << 0.25 << QStringLiteral("0.2");
    QTest::newRow("tie rounds up to even") << 0.75 << QStringLiteral("0.8");
    // 0.35 is stored as 0.34999999999999997...
    QTest::newRow("just below a tie") << 0.35 << QStringLiteral("0.3");
    QTest::newRow("millions, not grouped") << 1234567.75 << QStringLiteral("1234567.8");
}

void LocaleTest::sessionEndLine()
{
    QFETCH(double, elapsed);
    QFETCH(QString, duration);

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    QStringList lines;
    {
        StdoutCapture console;
        t.show(app(QStringLiteral("Eins")));
        clocks.advance(elapsed);
        t.show(std::nullopt);
        lines = console.take();
    }
    QCOMPARE(lines,
             (QStringList { QStringLiteral("开始应用会话: Eins"),
                            QStringLiteral("结束应用会话: Eins, 时长: %1秒").arg(duration),
                            QStringLiteral("没有活动应用") }));
}

// The table time drops the fraction while the tool tip rounds ties to even: 91.5 s reads "1m 31s"
// in the cell and 92 in the tip. 1234567.5 s is 342 hours, 56 minutes and 7.5 seconds.
void LocaleTest::tableCells_data()
{
    QTest::addColumn<UsageStat>("stat");
    QTest::addColumn<QString>("totalTime");
    QTest::addColumn<QString>("sessionCount");
    QTest::addColumn<QString>("percentage");
    QTest::addColumn<QString>("totalToolTip");

    QTest::newRow("ties round down to even")
            << UsageStat { QStringLiteral("A"), QStringLiteral("A"), 90.5, 3, 72.25 } << QStringLiteral("1m 30s")
            << QStringLiteral("3") << QStringLiteral("72.2%") << QStringLiteral("总时间: 90 秒");
    QTest::newRow("ties round up to even")
            << UsageStat { QStringLiteral("A"), QStringLiteral("A"), 91.5, 1, 12.75 } << QStringLiteral("1m 31s")
            << QStringLiteral("1") << QStringLiteral("12.8%") << QStringLiteral("总时间: 92 秒");
    QTest::newRow("nothing yet") << UsageStat { QStringLiteral("A"), QStringLiteral("A"), 0, 0, 0 }
                                 << QStringLiteral("0s") << QStringLiteral("0") << QStringLiteral("0.0%")
                                 << QStringLiteral("总时间: 0 秒");
    QTest::newRow("large values, not grouped")
            << UsageStat { QStringLiteral("A"), QStringLiteral("A"), 1234567.5, 12345, 100 }
            << QStringLiteral("342h 56m 07s") << QStringLiteral("12345") << QStringLiteral("100.0%")
            << QStringLiteral("总时间: 1234568 秒");
}

void LocaleTest::tableCells()
{
    QFETCH(UsageStat, stat);
    QFETCH(QString, totalTime);
    QFETCH(QString, sessionCount);
    QFETCH(QString, percentage);
    QFETCH(QString, totalToolTip);

    const UsageTableModel model({ stat });
    QCOMPARE(drawnText(model, UsageTableModel::TotalTimeColumn, Qt::DisplayRole), totalTime);
    QCOMPARE(drawnText(model, UsageTableModel::SessionCountColumn, Qt::DisplayRole), sessionCount);
    QCOMPARE(drawnText(model, UsageTableModel::PercentageColumn, Qt::DisplayRole), percentage);
    QCOMPARE(drawnText(model, UsageTableModel::TotalTimeColumn, Qt::ToolTipRole), totalToolTip);
}

// Fractions are cut off, not rounded, so 59.9 stays at 59. 4000000 s is 1111 hours (3999600 s) and
// 400 s more, which is 6 minutes and 40 seconds.
void LocaleTest::sessionLabel_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("duration");

    QTest::newRow("seconds") << 59.9 << QStringLiteral("59秒");
    QTest::newRow("hours") << 3725.5 << QStringLiteral("1小时 2分钟 5秒");
    QTest::newRow("thousands of hours") << 4000000.0 << QStringLiteral("1111小时 6分钟 40秒");
}

void LocaleTest::sessionLabel()
{
    QFETCH(double, elapsed);
    QFETCH(QString, duration);

    // 06:13:20 in the zone of the test.
    ManualClocks clocks;
    ScriptedTracker t(clocks);
    std::optional<MainWindow> window;
    consoleLinesOf([&] {
        window.emplace(t.tracker);
        t.show(app(QStringLiteral("Eins")));
        clocks.advance(elapsed);
        window->update_current_app_display();
    });

    const auto *line = window->findChild<QWidget *>(QStringLiteral("session_line"));
    QVERIFY(line);
    // As a screen reader reads the line.
    QCOMPARE(line->accessibleName(),
             StopwatchSymbol + QStringLiteral("当前会话: %1 | ").arg(duration) + ClockSymbol
                     + QStringLiteral("开始于: 06:13:20"));
}

void LocaleTest::exportFile()
{
    const QString expectedPath = QFINDTESTDATA(QStringLiteral("data/export/numbers.json"));
    // contents() gives an empty array for a file it cannot open, so a missing expected file has to
    // stop the test here and not reach the comparison.
    QVERIFY(!expectedPath.isEmpty());
    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    // Declared after the temporary directory and so destroyed before it.
    const WorkingDirectory inWorkDirectory(workDirectory.path());
    QVERIFY(inWorkDirectory.entered());

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    consoleLinesOf([&] { play(t, clocks, numbersRun()); });

    // With no name given, the file is named after the time of the export.
    clocks.wall = 1e9;
    ExportResult result;
    QStringList lines;
    {
        StdoutCapture console;
        result = t.tracker.export_data();
        lines = console.take();
    }
    QVERIFY2(result.ok(), qPrintable(result.error));
    // 1e9 seconds after the epoch is 01:46:40 UTC on 9 September 2001, and eight hours later in
    // the zone of the test.
    const QString expectedName = QStringLiteral("app_usage_20010909_094640.json");
    QCOMPARE(result.filename, expectedName);
    QCOMPARE(lines, QStringList { QStringLiteral("数据已导出到: ") + expectedName });
    // Compared byte for byte, so a separator, a digit or a line end that follows the locale shows
    // up as a difference.
    QCOMPARE(contents(expectedName), contents(expectedPath));
}

QTEST_MAIN(LocaleTest)
#include "tst_locale.moc"
