// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "child_process.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Runs one program through a QProcess, with a time limit on its waits for the start, for output
// and for the end. A test calls start(), reads lines with readLine(), then lets the child end
// through finish() or cuts it short with stop(). finish() falls back on stop() when time runs out,
// and so does the destructor.
int milliseconds(const QDeadlineTimer &deadline)
{
    return int(deadline.remainingTime());
}

} // namespace

ChildProcess::ChildProcess()
{
    // Runs in the child before the program is loaded, so only async-signal-safe calls belong here.
    // The kernel watches the thread that started the child, not the whole process: if that thread
    // exits early, the child gets SIGTERM.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    _startError.clear();
    _process.setProcessEnvironment(environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment);
    _process.start(program, arguments);
    if (_process.waitForStarted(int(StartTimeout.count())))
        return true;
    _startError = QStringLiteral("cannot run %1: %2").arg(program, _process.errorString());
    return false;
}

std::optional<QByteArray> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    // One deadline covers all rounds, so a partial line does not restart the clock: after 4000 of
    // 10000 ms, the next wait gets 6000.
    const QDeadlineTimer deadline(timeout);
    while (!_process.canReadLine()) {
        if (deadline.hasExpired() || !_process.waitForReadyRead(milliseconds(deadline)))
            return std::nullopt;
    }
    QByteArray line = _process.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

bool ChildProcess::finish(std::chrono::milliseconds timeout)
{
    // waitForFinished() also returns false for a process that has already ended, hence the check
    // first.
    if (isRunning() && !_process.waitForFinished(int(timeout.count()))) {
        stop();
        return false;
    }
    // The exit code plays no part: a child that exits with 3 still counts as a normal exit.
    return _process.exitStatus() == QProcess::NormalExit;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!isRunning())
        return;
    _process.terminate();
    if (!_process.waitForFinished(int(grace.count()))) {
        _process.kill();
        _process.waitForFinished(int(grace.count()));
    }
}

QString ChildProcess::errorString()
{
    if (!_startError.isEmpty())
        return _startError;
    if (isRunning())
        return QStringLiteral("%1 still runs").arg(_process.program());
    const QString how = _process.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("crashed")
            : QStringLiteral("exited (%1)").arg(_process.exitCode());
    // Reading takes the text out of the process, so a second call no longer shows it.
    return QStringLiteral("%1 %2: %3")
            .arg(_process.program(), how, QString::fromLocal8Bit(_process.readAllStandardError()).trimmed());
}
