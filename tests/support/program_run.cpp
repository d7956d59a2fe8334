// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "program_run.h"

#include <QDir>
#include <QTest>

#include <chrono>

namespace ProgramRun {

namespace {

// Anchored at both ends, so a window whose title merely contains the word does not match.
const QStringList WindowSearch = { QStringLiteral("--name"), QStringLiteral("^Tamsivo$") };
// The question a window with a minute or more unexported asks on closing, and
// the keys that answer it with "直接关闭", the button after the default one.
const QStringList CloseQuestionSearch = { QStringLiteral("--name"), QStringLiteral("^确认关闭$") };
const QStringList CloseWithoutExportKeys = { QStringLiteral("Tab"), QStringLiteral("space") };

} // namespace

// With the launcher { "env", "A=1" } the command becomes env with the arguments A=1 and the
// program; without one the program is run directly.
XSession::Client *start(XSession &x, const QString &program, const QString &workDirectory,
                        const QProcessEnvironment &environment, const QStringList &launcher)
{
    // The child takes the test's working directory at its start.
    const QString testDirectory = QDir::currentPath();
    // This changes the directory of the whole test process until startClient() returns, so
    // relative paths, that of the program included, resolve against workDirectory meanwhile.
    QDir::setCurrent(workDirectory);
    QString command = program;
    QStringList arguments;
    if (!launcher.isEmpty()) {
        command = launcher.constFirst();
        arguments = launcher.mid(1) << program;
    }
    XSession::Client *client = x.startClient(command, arguments, WindowSearch, environment);
    QDir::setCurrent(testDirectory);
    return client;
}

// Returns false at once if the window cannot be asked to close. Otherwise each poll looks first
// for the end of the process and then, until it has been answered, for the question.
bool closeAndWaitForExit(XSession &x, XSession::Client *program)
{
    if (!x.closeWindow(program->window()))
        return false;
    // A long run (under the sanitizers, say) is asked about on closing; it
    // is answered once, as a user closing without export would.
    bool answered = false;
    return QTest::qWaitFor(
            [&] {
                if (program->process().state() == QProcess::NotRunning)
                    return true;
                if (!answered) {
                    const QList<quint64> question = x.findWindows(CloseQuestionSearch);
                    // Becomes true only when finding, focusing and typing all worked, so a failed
                    // attempt is repeated at the next poll, while keys that went through are not
                    // sent again.
                    answered = !question.isEmpty() && x.focusWindow(question.first())
                            && x.pressKeys(CloseWithoutExportKeys);
                }
                return false;
            },
            ExitTimeoutMs);
}

QStringList withoutCurrentAppTrace(const QStringList &lines)
{
    QStringList events;
    for (const QString &line : lines) {
        if (line != CurrentAppTrace)
            events << line;
    }
    return events;
}

// Lines that match none of the three forms are skipped. The line number in an event counts within
// the list passed in, so it fits ConsoleLog::readAt() only if that list is the unfiltered lines().
QList<SessionEvent> sessionEvents(const QStringList &lines)
{
    QList<SessionEvent> events;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(SessionStartedPrefix)) {
            events.append({ SessionEvent::Started, line.mid(SessionStartedPrefix.size()), 0, i });
        } else if (const QRegularExpressionMatch ended = SessionEnded.match(line); ended.hasMatch()) {
            // For "结束应用会话: xterm, 时长: 12.5秒" this gives the name xterm and 12.5 seconds. The name
            // part is greedy, so a name that itself contains ", 时长: " is still split at the last
            // one.
            events.append({ SessionEvent::Ended, ended.captured(1), ended.captured(2).toDouble(), i });
        } else if (line == NoActiveApp) {
            events.append({ SessionEvent::NoneActive, QString(), 0, i });
        }
    }
    return events;
}

} // namespace ProgramRun

ConsoleLog::ConsoleLog(QProcess &process) : _process(process)
{
    connect(&_process, &QProcess::readyReadStandardOutput, this, &ConsoleLog::read);
    // Output that arrived before the connection was made raises no new signal, so it is fetched
    // here.
    read();
}

double ConsoleLog::now()
{
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Only whole lines equal to the given one count. To wait for the next occurrence of the same line,
// pass the returned index plus one as from.
std::optional<qsizetype> ConsoleLog::waitFor(const QString &line, qsizetype from, int timeoutMs)
{
    qsizetype index = -1;
    const bool found = QTest::qWaitFor(
            [&] {
                read();
                index = _lines.indexOf(line, from);
                return index >= 0;
            },
            timeoutMs);
    return found ? std::optional<qsizetype>(index) : std::nullopt;
}

QString ConsoleLog::transcript() const
{
    return _lines.join(QLatin1Char('\n')) + QStringLiteral("\n[stderr]\n") + QString::fromLocal8Bit(_errors);
}

// Data arrives in arbitrary pieces: after "ab\ncd" the line ab is stored and cd stays in _pending
// until its newline comes. Decoding whole lines also keeps a UTF-8 character split between two
// reads intact.
void ConsoleLog::read()
{
    _pending += _process.readAllStandardOutput();
    _errors += _process.readAllStandardError();
    qsizetype end;
    while ((end = _pending.indexOf('\n')) >= 0) {
        _lines << QString::fromUtf8(_pending.left(end));
        // _readAt must grow together with _lines, as readAt() uses the same index. The stamp is
        // the time of reading, so lines that arrive in one piece get nearly equal times.
        _readAt << now();
        _pending.remove(0, end + 1);
    }
}
