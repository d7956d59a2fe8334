// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fake_desktop.h"

#include <iterator>

// The small desktop that the benchmarks' fake daemon serves: one window of
// each of a few applications with desktop files, as BAMF describes them.
namespace bench {

inline const FakeDesktop::Window ExampleWindows[] = {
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
// Parents; older ones answered Application.
inline FakeScenario exampleDesktop(const QString &lookup = bamf::Parents)
{
    FakeDesktop desktop;
    for (FakeDesktop::Window window : ExampleWindows) {
        window.lookup = lookup;
        desktop.windows.append(window);
    }
    return desktop.scenario();
}

} // namespace bench
