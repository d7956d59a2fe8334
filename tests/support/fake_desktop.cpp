// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_desktop.h"

#include "program_run.h"
#include "sources/bamf_names.h"

FakeDesktop::FakeDesktop(qsizetype pathPadding)
{
    const QString padding(pathPadding, QLatin1Char('x'));
    const QString names[] = { QStringLiteral("Text Editor"), QStringLiteral("Terminal"), QStringLiteral("文件"),
                              QStringLiteral("Newcomer") };
    for (const QString &name : names) {
        const qsizetype number = _windows.size() + 1;
        _windows.append({ QStringLiteral("/org/ayatana/bamf/window/%1%2").arg(padding).arg(10485760 + number),
                          QStringLiteral("/org/ayatana/bamf/application/%1").arg(number), name });
    }
}

FakeScenario FakeDesktop::scenario(const Window &front, int delayMs) const
{
    using namespace FakeAnswer;
    const auto answer = [delayMs](const QJsonObject &reply) { return delayMs > 0 ? delayed(reply, delayMs) : reply; };
    FakeScenario scenario;
    scenario.answer(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindow"),
                    answer(string(front.path)));
    for (const Window &window : _windows) {
        scenario.answer(window.path, bamf::ViewInterface, QStringLiteral("Parents"),
                        answer(stringList({ window.application })))
                .answer(window.application, bamf::ViewInterface, QStringLiteral("Name"), answer(string(window.name)))
                .answer(window.application, bamf::ApplicationInterface, QStringLiteral("DesktopFile"),
                        answer(string(QString())));
    }
    return scenario;
}

QString FakeDesktop::changeLine(const Window &from, const Window &to)
{
    return QStringLiteral("窗口变化: %1 -> %2").arg(from.path, to.path);
}

ExpectedLine FakeDesktop::sessionEnd(const Window &window)
{
    return ExpectedLine::startingWith(QStringLiteral("结束应用会话: %1, 时长: ").arg(window.name));
}

QList<ExpectedLine> FakeDesktop::resolveLines(const Window &window)
{
    return { ExpectedLine::exactly(QStringLiteral("窗口路径: ") + window.path),
             ExpectedLine::exactly(QStringLiteral("通过Parents方法获取应用路径: ") + window.application) };
}

QList<ExpectedLine> FakeDesktop::changeLines(const Window &from, const Window &to)
{
    return QList<ExpectedLine> { ExpectedLine::exactly(changeLine(from, to)) } << resolveLines(to)
            << sessionEnd(from) << ExpectedLine::exactly(ProgramRun::SessionStartedPrefix + to.name);
}

QList<ExpectedLine> FakeDesktop::changeLines(int first, int last) const
{
    QList<ExpectedLine> lines;
    for (int change = first; change <= last; ++change)
        lines << changeLines(windowAfter(change - 1), windowAfter(change));
    return lines;
}
