// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the BAMF daemon serves on the session bus. The tracker, the fake
// daemon and the tests that talk to either all name it from here.
namespace bamf {

inline const QString Service = QStringLiteral("org.ayatana.bamf");
inline const QString MatcherPath = QStringLiteral("/org/ayatana/bamf/matcher");
inline const QString MatcherInterface = QStringLiteral("org.ayatana.bamf.matcher");
inline const QString ViewInterface = QStringLiteral("org.ayatana.bamf.view");
inline const QString ApplicationInterface = QStringLiteral("org.ayatana.bamf.application");

} // namespace bamf
