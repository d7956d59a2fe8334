// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What a window says about the program that shows it. Every text is the
// window's own: any program sets it, so it may be missing, empty, huge or
// not what it claims, and it is never used as a path or a command.
struct WindowIdentity
{
    // Ids that name a desktop file ID.desktop, best first: a Wayland app id,
    // an X window's _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE.
    QStringList desktopIds;
    // WM_CLASS of an X window: its class and its instance.
    QString windowClass;
    QString windowInstance;
    // The process that shows the window, 0 when unknown.
    qint64 pid = 0;
};

// An installed application's desktop file.
struct DesktopFile
{
    // Its Name, as the user's locale shows it.
    QString name;
    // Its full path.
    QString path;
};

// Finds the desktop file that names a window's application among those
// installed, as the desktop's own menus know them (GIO's desktop file
// index), and follows what is installed while the program runs. Every
// window source shares one.
class DesktopFiles
{
public:
    DesktopFiles();
    ~DesktopFiles();
    DesktopFiles(const DesktopFiles &) = delete;
    DesktopFiles &operator=(const DesktopFiles &) = delete;

    // The desktop file of the window's application: one of its ids, then
    // StartupWMClass equal to its class or its instance, then its lower-case
    // class, then the Exec of an entry without StartupWMClass against the
    // process's command line. Nothing when none names it.
    std::optional<DesktopFile> find(const WindowIdentity &window) const;

private:
    struct Index;
    std::unique_ptr<Index> _index;
};
