// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>
#include <QTemporaryFile>

// Sends standard output to a file for as long as it lives, so a test can
// read back exactly the console lines the program wrote.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Every line written since the capture began, or since the last take().
    // What is not taken goes on to the real standard output at the end.
    QStringList take();

private:
    QTemporaryFile _file;
    int _savedStdout = -1;
    qint64 _readPosition = 0;
};

// The console lines written while work runs. The capture ends before the
// caller checks anything, so QtTest's own report of a failing check is not
// caught with them.
template<typename Work>
QStringList consoleLinesOf(Work &&work)
{
    StdoutCapture console;
    work();
    return console.take();
}
