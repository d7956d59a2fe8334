// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the window says of an export or a Clear stays on the status line
// while its box is up and the program itself comes to the front, and for a
// while after the box is gone: the per-second refresh leaves it alone until
// the hold runs out.

#include "message_boxes.h"
#include "stdout_capture.h"
#include "window_fixture.h"
#include "working_directory.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

const QString OwnName = QStringLiteral("Tamsivo");
// No shorter than this may a notice stay.
constexpr std::chrono::milliseconds ShortestHold { 5000 };

enum class Action { Export, FailedExport, Clear };

} // namespace

Q_DECLARE_METATYPE(Action)

class StatusNoticeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noticeIsHeld_data();
    void noticeIsHeld();
};

void StatusNoticeTest::noticeIsHeld_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("noticeStart");

    QTest::newRow("export written") << Action::Export << QStringLiteral("数据已导出到: /");
    QTest::newRow("export failed") << Action::FailedExport << QStringLiteral("导出失败: 无法在目录 /");
    QTest::newRow("data cleared") << Action::Clear << QStringLiteral("数据已清除");
}

void StatusNoticeTest::noticeIsHeld()
{
    QFETCH(Action, action);
    QFETCH(QString, noticeStart);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WorkingDirectory cwd(dir.path());
    QVERIFY(cwd.entered());
    if (action == Action::FailedExport)
        QVERIFY(dir.remove());

    WindowFixture f;
    // The test refreshes the window itself.
    f.refreshTimer()->stop();
    auto *hold = f.child<QTimer>("notice_timer");
    QVERIFY(hold);
    consoleLinesOf([&] {
        f.inFront(QStringLiteral("Editor"));
        f.wait(30);
    });

    // The box that tells of it takes the focus: the program itself is in
    // front, and the window refreshes, while the box is up.
    const BoxAnswer ownWindowInFront = [&](QMessageBox *box) {
        consoleLinesOf([&] {
            f.inFront(OwnName);
            f.window.update_current_app_display();
        });
        QVERIFY2(f.statusLabel()->fullText().startsWith(noticeStart), qPrintable(f.statusLabel()->fullText()));
        clickButton(QMessageBox::Ok)(box);
    };
    QList<BoxAnswer> answers;
    if (action == Action::Clear)
        answers << clickButton(QMessageBox::Yes);
    answers << ownWindowInFront;
    const QList<SeenBox> boxes = answerBoxes(answers, [&] {
        consoleLinesOf([&] {
            if (action == Action::Clear)
                f.clearButton()->click();
            else
                f.exportButton()->click();
        });
    });
    QCOMPARE(boxes.size(), answers.size());

    // Held from when the box has gone, for no less than the shortest hold.
    QVERIFY(hold->isActive());
    QVERIFY(std::chrono::milliseconds(hold->interval()) >= ShortestHold);
    for (int second = 0; second < 3; ++second) {
        consoleLinesOf([&] {
            f.wait(1);
            f.window.update_current_app_display();
        });
        QVERIFY2(f.statusLabel()->fullText().startsWith(noticeStart), qPrintable(f.statusLabel()->fullText()));
    }
    // The current application is shown meanwhile.
    QCOMPARE(f.appText(), AppSymbol + OwnName);

    // Once the hold runs out, the next refresh says what is tracked again.
    QSignalSpy ended(hold, &QTimer::timeout);
    hold->start(0);
    QVERIFY(ended.wait());
    consoleLinesOf([&] { f.window.update_current_app_display(); });
    QCOMPARE(f.statusLabel()->fullText(), QStringLiteral("正在跟踪: ") + OwnName);
}

QTEST_MAIN(StatusNoticeTest)
#include "tst_status_notice.moc"
