// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QDBusConnection>

// A connection that never reached a bus, for a tracker that follows none.
inline QDBusConnection noBus()
{
    return QDBusConnection(QStringLiteral("tamsivo-test-no-bus"));
}

// An application as BAMF would report it, in the window tests use unless they name one.
inline AppInfo app(const QString &name, const QString &desktopFile = QString(),
                   const QString &window = QStringLiteral("/org/ayatana/bamf/window/1"))
{
    return { name, desktopFile, window };
}

// The record app_changed carries when no application is in front.
inline bool isNoApp(const AppInfo &app)
{
    return app.name.isEmpty() && app.desktop_file.isEmpty() && app.window_path.isEmpty();
}

inline bool operator==(const AppInfo &a, const AppInfo &b)
{
    return a.name == b.name && a.desktop_file == b.desktop_file && a.window_path == b.window_path;
}
