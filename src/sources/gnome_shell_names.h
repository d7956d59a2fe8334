// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the program's GNOME Shell extension serves on the session bus, and
// what it says about a window. The extension (data/gnome-shell) names the
// same; the source and the tests name them from here.
namespace gnomeshell {

inline const QString ExtensionUuid = QStringLiteral("tamsivo@tamsivo.org");
// The shell's own name: the extension's name is owned on the same connection.
inline const QString ShellService = QStringLiteral("org.gnome.Shell");

inline const QString Service = QStringLiteral("org.tamsivo.Tamsivo.GnomeShell");
inline const QString Path = QStringLiteral("/org/tamsivo/Tamsivo/GnomeShell");
inline const QString Interface = QStringLiteral("org.tamsivo.Tamsivo.GnomeShell");
// Both carry one a{sv}, empty when no window has the focus.
inline const QString FocusChanged = QStringLiteral("FocusChanged");
inline const QString GetFocused = QStringLiteral("GetFocused");

// The entries of that a{sv}; any may be missing.
inline const QString WindowId = QStringLiteral("window-id"); // t: the shell's id of the window
inline const QString ShellAppId = QStringLiteral("shell-app-id"); // s: GNOME's match, a desktop file's id
inline const QString ShellAppName = QStringLiteral("shell-app-name"); // s: that application's name
inline const QString AppId = QStringLiteral("app-id"); // s: the window's GTK application id
inline const QString WmClass = QStringLiteral("wm-class"); // s: WM_CLASS, or a Wayland window's app id
inline const QString WmClassInstance = QStringLiteral("wm-class-instance"); // s
inline const QString Title = QStringLiteral("title"); // s
inline const QString Pid = QStringLiteral("pid"); // u: 0 when unknown

} // namespace gnomeshell
