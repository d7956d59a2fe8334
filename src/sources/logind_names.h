// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where logind serves on the system bus, and the members the program uses.
// The program, the stand-in logind and the tests all name them from here.
namespace logind {

inline const QString Service = QStringLiteral("org.freedesktop.login1");
inline const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
inline const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
inline const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

inline const QString GetSession = QStringLiteral("GetSession");
inline const QString GetSessionByPID = QStringLiteral("GetSessionByPID");
inline const QString Inhibit = QStringLiteral("Inhibit");
inline const QString PrepareForSleep = QStringLiteral("PrepareForSleep");
inline const QString Get = QStringLiteral("Get");
inline const QString PropertiesChanged = QStringLiteral("PropertiesChanged");
inline const QString LockedHint = QStringLiteral("LockedHint");

} // namespace logind
