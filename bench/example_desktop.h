// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bamf_names.h"
#include "fake_bamf_process.h"

#include <iterator>

// The small desktop that the benchmarks' fake daemon serves: one window of
// each of a few applications with desktop files, as BAMF describes them.
namespace bench {

struct ExampleWindow
{
    QString path;
    QString application;
    QString name;
    QString desktopFile;
};

inline const ExampleWindow ExampleWindows[] = {
    { QStringLiteral("/org/ayatana/bamf/window/10485763"), QStringLiteral("/org/ayatana/bamf/application/1"),
      QStringLiteral("Text Editor"), QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop") },
    { QStringLiteral("/org/ayatana/bamf/window/12582915"), QStringLiteral("/org/ayatana/bamf/application/2"),
      QStringLiteral("Terminal"), QStringLiteral("/usr/share/applications/org.gnome.Terminal.desktop") },
    { QStringLiteral("/org/ayatana/bamf/window/14680067"), QStringLiteral("/org/ayatana/bamf/application/3"),
      QStringLiteral("文件"), QStringLiteral("/usr/share/applications/org.gnome.Nautilus.desktop") },
};
inline constexpr long ExampleWindowCount = long(std::size(ExampleWindows));

// The fake daemon's answers for them, the first window in front. A window
// names its application through lookup: the real daemon answers only
// Parents, with a list; older ones answered Application with a string.
inline FakeBamfScenario exampleDesktop(const QString &lookup = QStringLiteral("Parents"), bool asList = true)
{
    using FakeBamfAnswer::string;
    FakeBamfScenario scenario;
    scenario.answer(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindow"),
                    string(ExampleWindows[0].path));
    for (const ExampleWindow &window : ExampleWindows) {
        scenario.answer(window.path, bamf::ViewInterface, lookup,
                        asList ? FakeBamfAnswer::stringList({ window.application }) : string(window.application))
                .answer(window.application, bamf::ViewInterface, QStringLiteral("Name"), string(window.name))
                .answer(window.application, bamf::ApplicationInterface, QStringLiteral("DesktopFile"),
                        string(window.desktopFile));
    }
    return scenario;
}

} // namespace bench
