// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "stdout_capture.h"

#include "console.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Console lines that found the output busy go out from a writer thread:
// before standard output changes hands and before the file is read,
// everything queued is written out.
constexpr int WrittenTimeoutMs = 10000;

void waitForConsole()
{
    if (!console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs)))
        qWarning("console lines were still waiting after %d ms", WrittenTimeoutMs);
    std::fflush(stdout);
}

} // namespace

StdoutCapture::StdoutCapture()
{
    // What was written before the capture goes where it was meant to.
    waitForConsole();
    if (!_file.open())
        qFatal("cannot create a file for standard output");
    _savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    // QtTest reports a failed check on standard output too: hand on whatever
    // was not taken, so the reason of a failure inside a capture still shows.
    const QStringList untaken = take();
    ::dup2(_savedStdout, STDOUT_FILENO);
    ::close(_savedStdout);
    for (const QString &line : untaken)
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QStringList StdoutCapture::take()
{
    waitForConsole();
    QFile reader(_file.fileName());
    if (!reader.open(QIODevice::ReadOnly))
        return {};
    reader.seek(_readPosition);
    const QByteArray bytes = reader.readAll();
    _readPosition += bytes.size();
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}
