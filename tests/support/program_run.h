// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "x_session.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// The built program as a user runs it on a test's X session: started in a
// working directory of the test's own, its console read as it writes, its
// window closed through the window manager.
namespace ProgramRun {

// Console lines of the program.
inline const QString WindowTrace = QStringLiteral("update_display");
inline const QString CurrentAppTrace = QStringLiteral("update_current_app_display");
inline const QString Banner = QStringLiteral("Tamsivo已启动...");
inline const QString Connected = QStringLiteral("成功连接到BAMF DBus服务");
// Which way the window is followed, said once at start-up.
inline const QString BamfChosen = QStringLiteral("活动窗口来源: BAMF");
inline const QString X11Chosen = QStringLiteral("活动窗口来源: X11 (_NET_ACTIVE_WINDOW)");
inline const QString WlrChosen = QStringLiteral("活动窗口来源: Wayland (zwlr_foreign_toplevel_manager_v1)");
inline const QString TrackingStarted = QStringLiteral("开始跟踪应用程序使用情况");
inline const QString TrackingStopped = QStringLiteral("停止跟踪应用程序使用情况");
inline const QString TrackingFailed = QStringLiteral("无法开始跟踪：DBus连接失败");
inline const QString NoActiveApp = QStringLiteral("没有活动应用");
inline const QString SessionStartedPrefix = QStringLiteral("开始应用会话: ");
inline const QRegularExpression SessionEnded(QStringLiteral("^结束应用会话: (.*), 时长: (\\d+\\.\\d)秒$"));

// A launcher that starts the program with no display in its environment,
// its window on the display all the same through Qt's -display option: a
// program that cannot tell which kind of session it runs in.
inline const QStringList WithoutDisplaySession = {
    QStringLiteral("/bin/sh"), QStringLiteral("-c"),
    QStringLiteral("display=$DISPLAY; unset DISPLAY; exec \"$0\" -display \"$display\"")
};

// How long the program may take to print an awaited line or to end.
constexpr int LineTimeoutMs = 5000;
constexpr int ExitTimeoutMs = 5000;

// Starts program in workDirectory on x and waits for its window. A launcher
// is a command that ends by exec'ing the program named as its last argument,
// so the process is still the program's. Nothing when the window did not
// appear, with the reason in x.errorString().
XSession::Client *start(XSession &x, const QString &program, const QString &workDirectory,
                        const QProcessEnvironment &environment, const QStringList &launcher = {});
// Closes the program's window and waits until the process has ended.
bool closeAndWaitForExit(XSession &x, XSession::Client *program);

// What the console says about sessions, in order.
struct SessionEvent
{
    enum Kind { Started, Ended, NoneActive };
    Kind kind = NoneActive;
    QString name;
    double duration = 0;
    qsizetype line = 0;
};

// The per-second trace says only that the window refreshed; most checks look past it.
QStringList withoutCurrentAppTrace(const QStringList &lines);
QList<SessionEvent> sessionEvents(const QStringList &lines);

} // namespace ProgramRun

// The console of a running program, line by line, each line stamped with
// when the test read it.
class ConsoleLog : public QObject
{
    Q_OBJECT

public:
    explicit ConsoleLog(QProcess &process);

    const QStringList &lines() const { return _lines; }
    // Wall-clock seconds, the clock the program stamps sessions with.
    static double now();
    double readAt(qsizetype line) const { return _readAt.at(line); }

    // The index of the first line from `from` on that equals line, once the
    // program has written it.
    std::optional<qsizetype> waitFor(const QString &line, qsizetype from = 0,
                                     int timeoutMs = ProgramRun::LineTimeoutMs);

    // Everything the program wrote, for failure messages.
    QString transcript() const;

public Q_SLOTS:
    void read();

private:
    QProcess &_process;
    QByteArray _pending;
    QByteArray _errors;
    QStringList _lines;
    QList<double> _readAt;
};
