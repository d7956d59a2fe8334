// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "expected_lines.h"
#include "fake_desktop.h"
#include "fake_scenario.h"

#include <QList>
#include <QString>

// The fake BAMF daemon's desktop for runs of the built program, with the
// console lines the program writes about it: the window
// changes go round one window of each of three applications, the first in
// front when tracking starts; a fourth application's window, the newcomer,
// is there for a change whose lines can be told from all others. Long window
// paths make long console lines, and leave the window as it is.
class ConsoleDesktop
{
public:
    using Window = FakeDesktop::Window;

    explicit ConsoleDesktop(qsizetype pathPadding = 0);

    // Window change k (from 1 on) moves to the next window round.
    const Window &windowAfter(int change) const { return _desktop.windows.at(change % RoundSize); }
    const Window &newcomer() const { return _desktop.windows.constLast(); }

    // The daemon with front reported active. One whose every answer comes
    // only after delayMs has stopped answering.
    FakeScenario scenario(const Window &front, int delayMs = 0) const;
    FakeScenario scenario() const { return scenario(windowAfter(0)); }

    static QString changeLine(const Window &from, const Window &to);
    static ExpectedLine sessionEnd(const Window &window);
    // What the console says while the program finds window's application.
    static QList<ExpectedLine> resolveLines(const Window &window);
    // What the console says about one change, in order.
    static QList<ExpectedLine> changeLines(const Window &from, const Window &to);
    // The same for the changes first to last round.
    QList<ExpectedLine> changeLines(int first, int last) const;

private:
    static constexpr int RoundSize = 3;
    FakeDesktop _desktop;
};
