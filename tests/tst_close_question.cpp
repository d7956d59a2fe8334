// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Closing the window with a minute or more that no file holds asks first:
// export and close, close, or stay. Driven with clocks the test sets.
// Exported on closing, the window goes at once, its rows still shown, and
// records nothing more.

#include "message_boxes.h"
#include "stdout_capture.h"
#include "ui/main_window.h"
#include "window_fixture.h"
#include "working_directory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString ExportAndClose = QStringLiteral("导出并关闭");
const QString CloseOnly = QStringLiteral("直接关闭");
const QString Cancel = QStringLiteral("取消");
const QString EditorFile = QStringLiteral("/usr/share/applications/org.gnome.gedit.desktop");
const QString OwnName = QStringLiteral("Tamsivo");

// What happens before the window is asked to close.
enum class Before { Nothing, Export, Clear, TwoApps };
// How it is asked.
enum class Trigger { Close, CtrlQ };
// What the user answers.
enum class Answer { None, Return, ExportButton, CloseButton, CancelButton, Escape, CloseQuestion };

BoxAnswer answerFor(Answer answer)
{
    switch (answer) {
    case Answer::Return:
        return pressKey(Qt::Key_Return);
    case Answer::ExportButton:
        return clickButton(ExportAndClose);
    case Answer::CloseButton:
        return clickButton(CloseOnly);
    case Answer::CancelButton:
        return clickButton(Cancel);
    case Answer::Escape:
        return pressKey(Qt::Key_Escape);
    case Answer::CloseQuestion:
        return closeBox();
    case Answer::None:
        break;
    }
    return {};
}

// The tracker following a scripted desktop with the editor in front, and its
// window, shown; the program runs in a directory of the test's own.
struct CloseFixture : WindowFixture
{
    CloseFixture()
    {
        source->setFront(app(QStringLiteral("Editor"), EditorFile));
        consoleLinesOf([&] { tracker.start_tracking(); });
        window.show();
        window.activateWindow();
    }

    // Asks the window to close as the trigger does, answering what it asks.
    QList<SeenBox> close(Trigger trigger, const QList<BoxAnswer> &answers)
    {
        return answerBoxes(answers, [&] {
            consoleLinesOf([&] {
                if (trigger == Trigger::CtrlQ)
                    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
                else
                    window.close();
            });
        });
    }

    bool isReady() { return dir.isValid() && cwd.entered() && QTest::qWaitForWindowActive(&window); }

    // As the desktop does, puts the program itself in front as soon as
    // events are handled while any of its windows, a box of its own
    // included, is shown.
    void followOwnWindows()
    {
        QTimer::singleShot(0, &window, [this] {
            if (QApplication::activeModalWidget() || window.isVisible())
                show(app(OwnName));
        });
    }

    QTemporaryDir dir;
    WorkingDirectory cwd { dir.path() };
};

QStringList exportedFiles()
{
    return QDir::current().entryList({ QStringLiteral("app_usage_*.json") }, QDir::Files);
}

// The durations of the editor's sessions in an exported file.
QList<double> editorSessions(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject usage = QJsonDocument::fromJson(file.readAll()).object().value(u"usage_data").toObject();
    QList<double> durations;
    for (const QJsonValue &session : usage.value(EditorFile).toObject().value(u"sessions").toArray())
        durations << session.toObject().value(u"duration").toDouble();
    return durations;
}

} // namespace

Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Answer)

class CloseQuestionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closing_data();
    void closing();
    void failedExportKeepsTheWindow();
};

void CloseQuestionTest::closing_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<double>("seconds"); // the editor in front this long before closing
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QList<double>>("written"); // the editor's sessions in a file written on closing

    const QList<double> none;
    QTest::newRow("less than a minute: no question")
            << Before::Nothing << 59.9 << Trigger::Close << Answer::None << true << none;
    QTest::newRow("a minute, Return: exported and closed")
            << Before::Nothing << 60.0 << Trigger::Close << Answer::Return << true << QList<double> { 60.0 };
    QTest::newRow("Ctrl+Q asks as well") << Before::Nothing << 90.0 << Trigger::CtrlQ << Answer::ExportButton << true
                                         << QList<double> { 90.0 };
    QTest::newRow("closed without export")
            << Before::Nothing << 3600.0 << Trigger::Close << Answer::CloseButton << true << none;
    QTest::newRow("cancelled") << Before::Nothing << 3600.0 << Trigger::Close << Answer::CancelButton << false << none;
    QTest::newRow("Escape cancels") << Before::Nothing << 3600.0 << Trigger::Close << Answer::Escape << false << none;
    QTest::newRow("closing the question cancels")
            << Before::Nothing << 3600.0 << Trigger::Close << Answer::CloseQuestion << false << none;
    QTest::newRow("finished sessions exported: their rows stay")
            << Before::TwoApps << 30.0 << Trigger::Close << Answer::ExportButton << true << QList<double> { 30.0 };
    QTest::newRow("finished sessions count")
            << Before::TwoApps << 30.0 << Trigger::Close << Answer::CloseButton << true << none;
    QTest::newRow("just after an export: no question")
            << Before::Export << 600.0 << Trigger::Close << Answer::None << true << none;
    QTest::newRow("just after a clear: no question")
            << Before::Clear << 600.0 << Trigger::Close << Answer::None << true << none;
}

void CloseQuestionTest::closing()
{
    QFETCH(Before, before);
    QFETCH(double, seconds);
    QFETCH(Trigger, trigger);
    QFETCH(Answer, answer);
    QFETCH(bool, closed);
    QFETCH(QList<double>, written);

    CloseFixture f;
    QVERIFY(f.isReady());

    f.clocks.advance(seconds);
    consoleLinesOf([&] {
        switch (before) {
        case Before::Export:
            QVERIFY(f.tracker.export_data(QStringLiteral("before.json")).ok());
            break;
        case Before::Clear:
            f.tracker.clear_data();
            f.show(app(QStringLiteral("Editor"), EditorFile));
            break;
        case Before::TwoApps:
            // Thirty seconds of the editor, then thirty of a terminal.
            f.show(app(QStringLiteral("Terminal")));
            f.clocks.advance(30);
            break;
        case Before::Nothing:
            break;
        }
    });
    // A little after the export or clear; the window asks only from a minute on.
    f.clocks.advance(before == Before::Export || before == Before::Clear ? 5 : 0);

    QList<BoxAnswer> answers;
    if (answer != Answer::None) {
        answers << [&f, answer](QMessageBox *box) {
            f.followOwnWindows();
            answerFor(answer)(box);
        };
    }
    consoleLinesOf([&] { f.window.update_display(); });
    const QStringList rowsBefore = f.tableColumn(0);
    const QList<SeenBox> boxes = f.close(trigger, answers);

    QCOMPARE(f.window.isVisible(), !closed);
    if (answer == Answer::None) {
        QCOMPARE(boxes.size(), 0);
    } else {
        QVERIFY(!boxes.isEmpty());
        const SeenBox &question = boxes.first();
        QCOMPARE(question.title, QStringLiteral("确认关闭"));
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.textFormat, Qt::PlainText);
        QVERIFY2(question.text.contains(QStringLiteral("没有导出")), qPrintable(question.text));
        // Where the file will go, in full.
        QVERIFY2(question.text.contains(QStringLiteral("\n") + QDir::currentPath()), qPrintable(question.text));
        QCOMPARE(question.buttonLabels.size(), 3);
        for (const QString &label : { ExportAndClose, CloseOnly, Cancel })
            QVERIFY2(question.buttonLabels.contains(label), qPrintable(question.buttonLabels.join(u',')));
        QCOMPARE(question.defaultLabel, ExportAndClose);
        QCOMPARE(question.escapeLabel, Cancel);
    }
    if (!written.isEmpty()) {
        // Gone once written, with no box to dismiss; the running session is
        // in the file, and nothing is recorded behind it.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(exportedFiles().size(), 1);
        QCOMPARE(editorSessions(exportedFiles().first()), written);
        QVERIFY(!f.tracker.get_current_app());
        for (const UsageStat &row : f.tracker.get_current_usage_stats())
            QVERIFY(row.app_name != OwnName);
        QCOMPARE(f.tableColumn(0), rowsBefore);
    } else {
        QCOMPARE(exportedFiles(), QStringList());
    }
    if (!closed) {
        // Nothing has changed: the session goes on, tracked as before.
        QVERIFY(f.tracker.get_current_app());
        QCOMPARE(f.tracker.get_current_app()->current_session_duration, seconds);
    }
}

void CloseQuestionTest::failedExportKeepsTheWindow()
{
    CloseFixture f;
    QVERIFY(f.isReady());
    f.clocks.advance(120);
    // Nothing can be written where the program runs.
    QVERIFY(f.dir.remove());

    const QList<SeenBox> boxes = f.close(Trigger::Close, { pressKey(Qt::Key_Return), clickButton(QMessageBox::Ok) });

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("导出失败"));
    QCOMPARE(boxes[1].icon, QMessageBox::Critical);
    const QString head = QStringLiteral("导出数据时出错:\n");
    // The reason names the directory the file was to go to.
    QVERIFY2(boxes[1].text.startsWith(head + QStringLiteral("无法在目录 %1 中").arg(f.dir.path())),
             qPrintable(boxes[1].text));
    QVERIFY(f.window.isVisible());
    // Tracking goes on, the two minutes kept in the ledger.
    QVERIFY(f.tracker.get_current_app());
    const QList<UsageStat> rows = f.tracker.get_current_usage_stats();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].session_count, 1);
    QCOMPARE(rows[0].total_time, 120.0);
    f.clocks.advance(1);
    QCOMPARE(f.tracker.get_current_usage_stats().at(0).total_time, 121.0);

    // Closing again asks again, and closing without export is still possible.
    const QList<SeenBox> again = f.close(Trigger::Close, { clickButton(CloseOnly) });
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].title, QStringLiteral("确认关闭"));
    QVERIFY(!f.window.isVisible());
}

QTEST_MAIN(CloseQuestionTest)
#include "tst_close_question.moc"
