// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_desktop.h"

#include "sources/bamf_names.h"

FakeScenario FakeDesktop::scenario(FakeScenario base) const
{
    using namespace FakeAnswer;
    const auto answer = [this](const QJsonObject &reply) { return delayMs > 0 ? delayed(reply, delayMs) : reply; };
    if (front >= 0 && front < windows.size())
        base.answer(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow,
                    answer(string(windows.at(front).path)));
    // Slow, the daemon is slow to refuse too: the ways of naming the
    // application that come before the window's own answer UnknownMethod late.
    const QStringList lookups { bamf::Application, bamf::GetApplication, bamf::LowerCaseApplication, bamf::Parents };
    for (const Window &window : windows) {
        for (qsizetype i = 0; delayMs > 0 && i < lookups.indexOf(window.lookup); ++i)
            base.answer(window.path, bamf::ViewInterface, lookups.at(i),
                        answer(error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))));
        if (!window.lookup.isEmpty()) {
            base.answer(window.path, bamf::ViewInterface, window.lookup,
                        answer(window.lookup == bamf::Parents ? stringList({ window.application })
                                                              : string(window.application)));
        }
        base.answer(window.application, bamf::ViewInterface, bamf::Name, answer(string(window.name)))
                .answer(window.application, bamf::ApplicationInterface, bamf::DesktopFile,
                        answer(window.desktopFileFails ? error() : string(window.desktopFile)));
    }
    return base;
}

AppInfo FakeDesktop::appOf(qsizetype i) const
{
    // A failing desktop file and an empty one give the same AppInfo.
    const Window &window = windows.at(i);
    return { window.name, window.desktopFileFails ? QString() : window.desktopFile, window.path };
}
