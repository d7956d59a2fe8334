// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the BAMF daemon serves on the session bus, and the members the
// program uses. The program, the stand-in daemon and the tests all name them
// from here.
namespace bamf {

inline const QString Service = QStringLiteral("org.ayatana.bamf");
inline const QString MatcherPath = QStringLiteral("/org/ayatana/bamf/matcher");
inline const QString MatcherInterface = QStringLiteral("org.ayatana.bamf.matcher");
inline const QString ViewInterface = QStringLiteral("org.ayatana.bamf.view");
inline const QString ApplicationInterface = QStringLiteral("org.ayatana.bamf.application");

// On the matcher.
inline const QString ActiveWindowChanged = QStringLiteral("ActiveWindowChanged");
inline const QString ActiveWindow = QStringLiteral("ActiveWindow");
// On a window's view: the ways BAMF versions have named its application.
inline const QString Application = QStringLiteral("Application");
inline const QString GetApplication = QStringLiteral("GetApplication");
inline const QString LowerCaseApplication = QStringLiteral("application");
inline const QString Parents = QStringLiteral("Parents");
// On an application's view and application interface.
inline const QString Name = QStringLiteral("Name");
inline const QString DesktopFile = QStringLiteral("DesktopFile");

} // namespace bamf
