// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_desktop.h"

#include "sources/bamf_names.h"

FakeScenario FakeDesktop::scenario(FakeScenario base) const
{
    using namespace FakeAnswer;
    const auto answer = [this](const QJsonObject &reply) { return delayMs > 0 ? delayed(reply, delayMs) : reply; };
    if (front >= 0 && front < windows.size())
        base.answer(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindow"),
                    answer(string(windows.at(front).path)));
    for (const Window &window : windows) {
        if (!window.lookup.isEmpty()) {
            base.answer(window.path, bamf::ViewInterface, window.lookup,
                        answer(window.lookup == Parents ? stringList({ window.application })
                                                        : string(window.application)));
        }
        base.answer(window.application, bamf::ViewInterface, QStringLiteral("Name"), answer(string(window.name)))
                .answer(window.application, bamf::ApplicationInterface, QStringLiteral("DesktopFile"),
                        answer(window.desktopFileFails ? error() : string(window.desktopFile)));
    }
    return base;
}

AppInfo FakeDesktop::appOf(qsizetype i) const
{
    const Window &window = windows.at(i);
    return { window.name, window.desktopFileFails ? QString() : window.desktopFile, window.path };
}
