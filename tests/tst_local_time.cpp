// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The export's local timestamps, which keep each day's offset from UTC,
// against the C library's own breakdown of every second around each change
// of offset, in zones that change by an hour, by half an hour, by a whole
// day, once in a war or never.

#include "local_time.h"
#include "local_timestamp_writer.h"
#include "time_zone_override.h"

#include <QTest>

#include <array>
#include <ctime>
#include <vector>

namespace {

constexpr std::time_t SecondsPerDay = 86400;
constexpr std::time_t HalfDay = SecondsPerDay / 2;
// Offsets are sampled this far apart to find where they change; no zone
// changes twice within four days.
constexpr std::time_t SearchStep = 3600;
// Every second but the odd ones, which carry this fraction as well.
constexpr double Fraction = 0.25;
constexpr const char *FractionText = ".250000";
constexpr int TmYearBase = 1900;

struct Years
{
    int first;
    int last; // not included
};

// The first world war's summer times, the second's, Apia's lost day in
// 2011 with the years around it, and the years past 2037, where zone files
// hand over to their rule for ever after.
constexpr std::array<Years, 4> SearchedYears { { { 1916, 1920 }, { 1940, 1947 }, { 2010, 2013 }, { 2037, 2039 } } };

std::time_t startOfYear(int year)
{
    std::tm utc {};
    utc.tm_year = year - TmYearBase;
    utc.tm_mday = 1;
    return timegm(&utc);
}

long offsetAt(std::time_t t)
{
    std::tm local {};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// The first second of each new offset within the searched years.
std::vector<std::time_t> transitions()
{
    std::vector<std::time_t> found;
    for (const Years &years : SearchedYears) {
        const std::time_t end = startOfYear(years.last);
        for (std::time_t t = startOfYear(years.first); t < end; t += SearchStep) {
            if (offsetAt(t) == offsetAt(t + SearchStep))
                continue;
            std::time_t before = t;
            std::time_t after = t + SearchStep;
            while (after - before > 1) {
                const std::time_t middle = before + (after - before) / 2;
                (offsetAt(middle) == offsetAt(before) ? before : after) = middle;
            }
            found.push_back(after);
        }
    }
    return found;
}

// What localtime_r makes of the instant, in the export's format.
QByteArray libraryText(std::time_t seconds, bool withFraction)
{
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return QByteArray("localtime_r failed");
    char text[IsoTimestampMaxLength + 1];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    QByteArray result(text, qsizetype(length));
    if (withFraction)
        result += FractionText;
    return result;
}

// Every second of the day centred on `middle`; false after the first one
// that reads differently, which is then reported.
bool sameAsLibraryAround(LocalTimestampWriter &writer, std::time_t middle)
{
    char text[IsoTimestampMaxLength];
    for (std::time_t t = middle - HalfDay; t < middle + HalfDay; ++t) {
        const bool odd = t % 2 != 0;
        const double instant = double(t) + (odd ? Fraction : 0);
        const QByteArray written(text, writer.writeIsoTimestamp(instant, text));
        const QByteArray expected = libraryText(t, odd);
        if (written != expected) {
            qWarning("at %lld: %s, localtime_r %s", static_cast<long long>(t), written.constData(),
                     expected.constData());
            return false;
        }
    }
    return true;
}

} // namespace

class LocalTimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySecondAroundEachTransition_data();
    void everySecondAroundEachTransition();
    void daysThatShareASlot();
    void writerKeepsTheZoneItWasMadeIn();
    void helpersFollowAChangedZone();
};

void LocalTimeTest::everySecondAroundEachTransition_data()
{
    QTest::addColumn<QByteArray>("zone");
    // Fewer would mean the search or the zone data is not what it should be.
    QTest::addColumn<int>("minimumTransitions");

    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin") << 20;
    QTest::newRow("America/New_York") << QByteArray("America/New_York") << 20;
    // Summer time half an hour ahead.
    QTest::newRow("Australia/Lord_Howe") << QByteArray("Australia/Lord_Howe") << 10;
    // Summer time from 2010, and 2011-12-30 never happened.
    QTest::newRow("Pacific/Apia") << QByteArray("Pacific/Apia") << 5;
    // Changes only in the 1940s, before the epoch, by half hours.
    QTest::newRow("Asia/Kolkata") << QByteArray("Asia/Kolkata") << 3;
    // A rule and no zone file: the southern summer spans the new year. The C
    // library applies rules from 1970 on.
    QTest::newRow("POSIX rule") << QByteArray("AEST-10AEDT,M10.1.0,M4.1.0/3") << 10;
    QTest::newRow("UTC") << QByteArray("UTC") << 0;
}

void LocalTimeTest::everySecondAroundEachTransition()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, minimumTransitions);
    const TimeZoneOverride timeZone(zone);

    std::vector<std::time_t> middles = transitions();
    QVERIFY2(int(middles.size()) >= minimumTransitions, QByteArray::number(qsizetype(middles.size())));
    // Days with no change: this century, the epoch and a day before it.
    middles.insert(middles.end(), { 1700000000, HalfDay, -3 * SecondsPerDay });

    // One writer for the whole zone, as an export uses one for its document.
    LocalTimestampWriter writer;
    for (const std::time_t middle : middles)
        QVERIFY(sameAsLibraryAround(writer, middle));
}

void LocalTimeTest::daysThatShareASlot()
{
    const TimeZoneOverride timeZone("Europe/Berlin");
    LocalTimestampWriter writer;
    // Days far enough apart to fall on the same place of whatever the writer
    // keeps, visited in turn, in summer and in winter.
    constexpr std::time_t Apart = 4096 * SecondsPerDay;
    constexpr std::time_t Summer = 1719835200; // 2024-07-01T12:00:00Z
    for (const std::time_t base : { Summer, Summer + Apart, Summer - Apart, Summer + 2 * Apart, Summer }) {
        for (const std::time_t t : { base, base + 183 * SecondsPerDay }) {
            char text[IsoTimestampMaxLength];
            QCOMPARE(QByteArray(text, writer.writeIsoTimestamp(double(t), text)), libraryText(t, false));
        }
    }
}

void LocalTimeTest::writerKeepsTheZoneItWasMadeIn()
{
    constexpr double Instant = 1700000000; // 2023-11-14T22:13:20Z
    char text[IsoTimestampMaxLength];
    const TimeZoneOverride outer("Europe/Berlin");
    LocalTimestampWriter berlin;
    QCOMPARE(QByteArray(text, berlin.writeIsoTimestamp(Instant, text)), QByteArray("2023-11-14T23:13:20"));

    const TimeZoneOverride inner("America/New_York");
    // One document is written in one zone, however long it takes.
    QCOMPARE(QByteArray(text, berlin.writeIsoTimestamp(Instant, text)), QByteArray("2023-11-14T23:13:20"));
    LocalTimestampWriter newYork;
    QCOMPARE(QByteArray(text, newYork.writeIsoTimestamp(Instant, text)), QByteArray("2023-11-14T17:13:20"));
}

void LocalTimeTest::helpersFollowAChangedZone()
{
    constexpr double Instant = 1700000000; // 2023-11-14T22:13:20Z
    const TimeZoneOverride outer("Asia/Shanghai");
    QCOMPARE(fileTimestamp(Instant), QStringLiteral("20231115_061320"));
    // Only the variable changes; nothing tells the C library.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    const QString file = fileTimestamp(Instant);
    const QString clock = clockTime(Instant);
    char text[IsoTimestampMaxLength];
    LocalTimestampWriter writer;
    const QByteArray written(text, writer.writeIsoTimestamp(Instant, text));
    qputenv("TZ", saved);
    QCOMPARE(file, QStringLiteral("20231114_231320"));
    QCOMPARE(clock, QStringLiteral("23:13:20"));
    QCOMPARE(written, QByteArray("2023-11-14T23:13:20"));
}

QTEST_APPLESS_MAIN(LocalTimeTest)
#include "tst_local_time.moc"
