// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// KWin's names on the session bus, and those of the object its script reports to.
namespace kwin {

inline const QString Service = QStringLiteral("org.kde.KWin");
inline const QString ScriptingPath = QStringLiteral("/Scripting");
inline const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
inline const QString LoadScript = QStringLiteral("loadScript");
inline const QString IsScriptLoaded = QStringLiteral("isScriptLoaded");
inline const QString UnloadScript = QStringLiteral("unloadScript");
// Runs every script loaded and not running yet: the way older KWin runs one.
inline const QString StartScripts = QStringLiteral("start");
// One loaded script: /Scripting/Script<id> on Plasma 6, /<id> on Plasma 5.
inline const QString ScriptInterface = QStringLiteral("org.kde.kwin.Script");
inline const QString RunScript = QStringLiteral("run");

// What the program exports for its script; the script calls it on the
// program's own unique name.
inline const QString ReportPath = QStringLiteral("/org/tamsivo/Tamsivo/KWinFront");
inline const QString ReportInterface = QStringLiteral("org.tamsivo.Tamsivo.KWinFront");
inline const QString ReportMethod = QStringLiteral("Report");

} // namespace kwin
