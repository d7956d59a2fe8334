// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What assistive technology learns of the window: read in-process through
// Qt's accessibility interfaces, every text with a fitting role and the labels
// by their whole text; over AT-SPI from the built program, the same, and the
// session line's name following its text as it changes.

#include "models/usage_model.h"
#include "scripted_tracker.h"
#include "stdout_capture.h"
#include "ui/eliding_label.h"
#include "ui/main_window.h"
#include "ui/segmented_label.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

struct Seen
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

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
    names << interface->text(QAccessible::Name);
    for (int i = 0; i < interface->childCount(); ++i)
        if (QAccessibleInterface *child = interface->child(i))
            collectNames(child, names);
}

struct WindowFixture
{
    WindowFixture()
    {
        consoleLinesOf([&] { scripted.tracker.start_tracking(); });
        window.show();
    }

    template<typename T>
    T *child(const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }

    ManualClocks clocks;
    ScriptedTracker scripted { clocks };
    MainWindow window { scripted.tracker };
};

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rolesAndNames();
    void labelsAreNamedByTheirWholeText_data();
    void labelsAreNamedByTheirWholeText();
    void sessionLineFollowsItsText();
    void everyTextReachesTheTree();
};

void AccessibilityTest::rolesAndNames()
{
    WindowFixture f;
    auto *table = f.child<QTableView>("tableView");
    QVERIFY(table);
    QCOMPARE(seen(table).role, QAccessible::Table);
    QCOMPARE(seen(table).name, QStringLiteral("应用使用统计"));
    QCOMPARE(seen(f.child<QPushButton>("export_btn")).role, QAccessible::Button);
    QCOMPARE(seen(f.child<QPushButton>("export_btn")).name, QStringLiteral("导出数据"));
    QCOMPARE(seen(f.child<QPushButton>("clear_btn")).role, QAccessible::Button);
    QCOMPARE(seen(f.child<QPushButton>("clear_btn")).name, QStringLiteral("清除数据"));
    QCOMPARE(seen(f.child<ElidingLabel>("status_label")).role, QAccessible::StaticText);
    QCOMPARE(seen(f.child<ElidingLabel>("current_app_label")).role, QAccessible::StaticText);
    // With no session running the session line is an empty label, not a bare widget named after its group.
    QCOMPARE(seen(f.child<SegmentedLabel>("session_duration_label")).role, QAccessible::StaticText);
    QCOMPARE(seen(f.child<SegmentedLabel>("session_duration_label")).name, QString());
}

void AccessibilityTest::labelsAreNamedByTheirWholeText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Editor");
    QTest::newRow("an ampersand") << QStringLiteral("Tom & Jerry");
    QTest::newRow("what reads as a mnemonic") << QStringLiteral("&Files && Folders");
    QTest::newRow("markup") << QStringLiteral("<b>bold</b>");
    QTest::newRow("longer than the window") << QStringLiteral("Application ").repeated(100);
}

void AccessibilityTest::labelsAreNamedByTheirWholeText()
{
    QFETCH(QString, name);

    WindowFixture f;
    consoleLinesOf([&] { f.scripted.show(app(name)); });
    for (const char *label : { "current_app_label", "status_label" }) {
        auto *widget = f.child<ElidingLabel>(label);
        QVERIFY(widget);
        QCOMPARE(seen(widget).name, widget->text());
        QVERIFY2(widget->text().contains(name), label);
    }
    auto *session = f.child<SegmentedLabel>("session_duration_label");
    QCOMPARE(seen(session).name, session->text());
    QVERIFY(!session->text().isEmpty());
}

void AccessibilityTest::sessionLineFollowsItsText()
{
    WindowFixture f;
    auto *session = f.child<SegmentedLabel>("session_duration_label");
    consoleLinesOf([&] { f.scripted.show(app(QStringLiteral("Editor"))); });
    QVERIFY2(seen(session).name.contains(QStringLiteral("当前会话: 0秒")), qPrintable(seen(session).name));

    f.clocks.advance(61);
    consoleLinesOf([&] { f.window.update_current_app_display(); });
    QVERIFY2(seen(session).name.contains(QStringLiteral("当前会话: 1分钟 1秒")), qPrintable(seen(session).name));
    QCOMPARE(seen(session).name, session->text());

    // No application in front: the line is empty again.
    consoleLinesOf([&] { f.scripted.show(std::nullopt); });
    QCOMPARE(seen(session).name, QString());
}

void AccessibilityTest::everyTextReachesTheTree()
{
    WindowFixture f;
    consoleLinesOf([&] {
        f.scripted.show(app(QStringLiteral("Editor")));
        f.clocks.advance(30);
        f.scripted.show(app(QStringLiteral("Terminal")));
        f.window.update_display();
    });
    QStringList names;
    collectNames(QAccessible::queryAccessibleInterface(&f.window), names);

    QStringList shown { QStringLiteral("当前应用"), QStringLiteral("应用使用统计"), QStringLiteral("导出数据"),
                        QStringLiteral("清除数据") };
    for (const char *label : { "current_app_label", "status_label" })
        shown << f.child<ElidingLabel>(label)->text();
    shown << f.child<SegmentedLabel>("session_duration_label")->text();
    // The table's titles and cells.
    const QAbstractItemModel *model = f.child<QTableView>("tableView")->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        shown << model->headerData(column, Qt::Horizontal).toString();
        shown << model->index(0, column).data().toString();
    }
    for (const QString &text : shown)
        QVERIFY2(names.contains(text), qPrintable(text));
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
