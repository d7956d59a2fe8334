// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The summary line above the table, from its rows and the instant recording began.

#include "time_zone_override.h"
#include "ui/usage_summary.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

namespace {

// Local times are those of Shanghai, eight hours ahead of UTC: a day there
// begins on the UTC day before.
const QByteArray Zone = QByteArrayLiteral("Asia/Shanghai");

double localInstant(int month, int day, int hour, int minute)
{
    return double(QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone(Zone)).toSecsSinceEpoch());
}

QList<UsageStat> rowsOf(const QList<double> &totals)
{
    QList<UsageStat> rows;
    for (const double total : totals) {
        UsageStat row;
        row.app_name = QStringLiteral("App %1").arg(rows.size());
        row.desktop_file = row.app_name;
        row.total_time = total;
        rows.append(row);
    }
    return rows;
}

} // namespace

class UsageSummaryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summary_data();
    void summary();
};

void UsageSummaryTest::summary_data()
{
    QTest::addColumn<QList<double>>("totals");
    QTest::addColumn<double>("recordStart");
    QTest::addColumn<double>("now");
    QTest::addColumn<QString>("expected");

    const double morning = localInstant(12, 31, 9, 12);
    const double later = localInstant(12, 31, 11, 30);
    QList<double> fourteen(13, 500.0);
    fourteen << 2 * 3600 + 13 * 60 + 59 - 13 * 500.0;
    QTest::newRow("hours and minutes, seconds left out")
            << fourteen << morning << later << QStringLiteral("共记录 2小时 13分钟 · 14 个应用 · 自 09:12 起");
    QTest::newRow("whole hours") << QList<double> { 1800, 1800 } << morning << later
                                 << QStringLiteral("共记录 1小时 0分钟 · 2 个应用 · 自 09:12 起");
    QTest::newRow("minutes only") << QList<double> { 785.5 } << morning << later
                                  << QStringLiteral("共记录 13分钟 · 1 个应用 · 自 09:12 起");
    QTest::newRow("under a minute, in seconds")
            << QList<double> { 30, 15.9 } << morning << later << QStringLiteral("共记录 45秒 · 2 个应用 · 自 09:12 起");
    QTest::newRow("just under a minute") << QList<double> { 59.999 } << morning << later
                                         << QStringLiteral("共记录 59秒 · 1 个应用 · 自 09:12 起");
    QTest::newRow("nothing recorded yet")
            << QList<double> {} << morning << morning << QStringLiteral("共记录 0秒 · 0 个应用 · 自 09:12 起");
    QTest::newRow("since yesterday evening, the same UTC day")
            << QList<double> { 1800 } << localInstant(12, 30, 23, 40) << localInstant(12, 31, 0, 10)
            << QStringLiteral("共记录 30分钟 · 1 个应用 · 自 12月30日 23:40 起");
    QTest::newRow("since a morning the week before")
            << QList<double> { 7200 } << localInstant(12, 24, 8, 5) << morning
            << QStringLiteral("共记录 2小时 0分钟 · 1 个应用 · 自 12月24日 08:05 起");
    QTest::newRow("just after local midnight, today") << QList<double> { 10 } << localInstant(12, 31, 0, 1) << later
                                                      << QStringLiteral("共记录 10秒 · 1 个应用 · 自 00:01 起");
}

void UsageSummaryTest::summary()
{
    QFETCH(QList<double>, totals);
    QFETCH(double, recordStart);
    QFETCH(double, now);
    QFETCH(QString, expected);

    const TimeZoneOverride zone(Zone);
    QCOMPARE(usageSummaryText(rowsOf(totals), recordStart, now), expected);
}

QTEST_GUILESS_MAIN(UsageSummaryTest)
#include "tst_usage_summary.moc"
