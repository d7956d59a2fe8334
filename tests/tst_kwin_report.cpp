// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading one report of the KWin script where KWin cannot easily send it:
// every field lands where it belongs, and the bounds of a pid and of a
// report's length hold on both sides. What the script sends that is wrong is
// sent through a real KWin in tst_kwin_source.

#include "sources/kwin_report.h"

#include <QTest>

namespace {

// What the script sends for one window, with pid as given.
QString windowReport(const QString &pid)
{
    return QStringLiteral("{\"window\": {\"desktopFileName\": \"org.example.App\", \"resourceClass\": "
                          "\"example-class\", \"resourceName\": \"example-instance\", \"caption\": "
                          "\"Example title\", \"internalId\": \"{0c1d}\", \"pid\": %1}}")
            .arg(pid);
}

// What the script sends when nothing is in front, padded to length.
QString nothingInFront(qsizetype length)
{
    const QString report = QStringLiteral("{\"window\": null}");
    return report + QString(length - report.size(), QLatin1Char(' '));
}

} // namespace

class KWinReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryField();
    void holdsItsBounds_data();
    void holdsItsBounds();
};

void KWinReportTest::readsEveryField()
{
    const KWinReport report = readKWinReport(windowReport(QStringLiteral("4242")));
    QCOMPARE(report.error, QString());
    QVERIFY(report.window);
    QCOMPARE(report.window->desktopFileName, QStringLiteral("org.example.App"));
    QCOMPARE(report.window->resourceClass, QStringLiteral("example-class"));
    QCOMPARE(report.window->resourceName, QStringLiteral("example-instance"));
    QCOMPARE(report.window->caption, QStringLiteral("Example title"));
    QCOMPARE(report.window->internalId, QStringLiteral("{0c1d}"));
    QCOMPARE(report.window->pid, qint64(4242));
}

void KWinReportTest::holdsItsBounds_data()
{
    QTest::addColumn<QString>("text");
    // The pid read; -1 where no window is.
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("error");

    const QString badPid = QStringLiteral("字段pid缺失或不是进程号");
    QTest::newRow("pid 0") << windowReport(QStringLiteral("0")) << qint64(0) << QString();
    QTest::newRow("largest pid") << windowReport(QStringLiteral("2147483647")) << qint64(2147483647) << QString();
    QTest::newRow("pid past an int") << windowReport(QStringLiteral("2147483648")) << qint64(-1) << badPid;
    QTest::newRow("at the length limit") << nothingInFront(64 * 1024) << qint64(-1) << QString();
    QTest::newRow("past the length limit")
            << nothingInFront(64 * 1024 + 1) << qint64(-1) << QStringLiteral("长达65537个字符");
}

void KWinReportTest::holdsItsBounds()
{
    QFETCH(QString, text);
    QFETCH(qint64, pid);
    QFETCH(QString, error);

    const KWinReport report = readKWinReport(text);
    QCOMPARE(report.error, error);
    QCOMPARE(report.window.has_value(), pid >= 0);
    if (report.window)
        QCOMPARE(report.window->pid, pid);
}

QTEST_GUILESS_MAIN(KWinReportTest)
#include "tst_kwin_report.moc"
