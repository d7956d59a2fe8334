// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console_desktop.h"

#include "program_run.h"

#include <algorithm>

ConsoleDesktop::ConsoleDesktop(qsizetype pathPadding)
{
    const QString padding(pathPadding, QLatin1Char('x'));
    const QString names[] = { QStringLiteral("Text Editor"), QStringLiteral("Terminal"), QStringLiteral("文件"),
                              QStringLiteral("Newcomer") };
    for (const QString &name : names) {
        const qsizetype number = _desktop.windows.size() + 1;
        _desktop.windows.append({ QStringLiteral("/org/ayatana/bamf/window/%1%2").arg(padding).arg(10485760 + number),
                                  QStringLiteral("/org/ayatana/bamf/application/%1").arg(number), name, QString() });
    }
}

FakeScenario ConsoleDesktop::scenario(const Window &front, int delayMs) const
{
    FakeDesktop desktop = _desktop;
    // Windows are matched by path. An unknown one gives an index past the end, and then
    // ActiveWindow gets no answer.
    desktop.front = std::find_if(desktop.windows.cbegin(), desktop.windows.cend(),
                                 [&](const Window &window) { return window.path == front.path; })
            - desktop.windows.cbegin();
    desktop.delayMs = delayMs;
    return desktop.scenario();
}

QString ConsoleDesktop::changeLine(const Window &from, const Window &to)
{
    return QStringLiteral("窗口变化: %1 -> %2").arg(from.path, to.path);
}

ExpectedLine ConsoleDesktop::sessionEnd(const Window &window)
{
    return ExpectedLine::startingWith(QStringLiteral("结束应用会话: %1, 时长: ").arg(window.name));
}

QList<ExpectedLine> ConsoleDesktop::resolveLines(const Window &window)
{
    return { ExpectedLine::exactly(QStringLiteral("窗口路径: ") + window.path),
             ExpectedLine::exactly(QStringLiteral("通过Parents方法获取应用路径: ") + window.application) };
}

QList<ExpectedLine> ConsoleDesktop::changeLines(const Window &from, const Window &to)
{
    return QList<ExpectedLine> { ExpectedLine::exactly(changeLine(from, to)) }
    << resolveLines(to) << sessionEnd(from) << ExpectedLine::exactly(ProgramRun::SessionStartedPrefix + to.name);
}

QList<ExpectedLine> ConsoleDesktop::changeLines(int first, int last) const
{
    QList<ExpectedLine> lines;
    // Changes 1 to 3 go from window 0 to 1, 1 to 2 and 2 to 0. first must be at least 1, as change
    // 0 would ask for index -1.
    for (int change = first; change <= last; ++change)
        lines << changeLines(windowAfter(change - 1), windowAfter(change));
    return lines;
}
