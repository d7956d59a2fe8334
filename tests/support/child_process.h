// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A program a test starts, gone when the object is. It gets SIGTERM when the
// test process dies, so a crashed or killed test leaves nothing running, and
// stopping it sends SIGKILL after a SIGTERM it does not heed in time.
class ChildProcess
{
public:
    static constexpr std::chrono::milliseconds StartTimeout { 10000 };
    static constexpr std::chrono::milliseconds StopGrace { 5000 };

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts program and waits until it runs; the environment defaults to
    // the test's own. False, with errorString(), when it could not be run.
    bool start(const QString &program, const QStringList &arguments = {},
               const QProcessEnvironment &environment = QProcessEnvironment());
    // The child's next whole line on standard output, without its line end;
    // nothing when it ends or writes none within timeout.
    std::optional<QByteArray> readLine(std::chrono::milliseconds timeout = StartTimeout);
    // Waits for the child to end by itself, stopping it when it takes longer
    // than timeout; true when it ended by itself with a normal exit.
    bool finish(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it still runs after grace; returns once it has ended.
    void stop(std::chrono::milliseconds grace = StopGrace);

    bool isRunning() const { return _process.state() != QProcess::NotRunning; }
    // Why it could not start, or how it ended, with what it wrote on standard error.
    QString errorString();
    // Its channels, exit status and the settings made before start().
    QProcess &process() { return _process; }

private:
    QProcess _process;
    QString _startError;
};
