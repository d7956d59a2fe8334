// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "clocks.h"
#include "window_source.h"

#include <QDBusConnection>
#include <QProcessEnvironment>

#include <memory>

class DesktopFiles;

// The kind of graphical session the program runs in, as its environment
// tells: Wayland where WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says so
// (an X display beside it is XWayland's), X11 where only DISPLAY is.
enum class DisplaySession { X11, Wayland, None };
DisplaySession displaySessionOf(const QProcessEnvironment &environment);

// Follows the active window the way the session offers, chosen once at
// start and kept for the run: on X11 the BAMF daemon where it runs or the bus
// can start it, otherwise (or when starting it fails) the X server itself; on Wayland the compositor's
// foreign-toplevel protocol (BAMF would see XWayland's windows only); with no
// display at all, BAMF, so that a daemon appearing later is followed. The
// console says once which way is used.
class ChosenWindowSource : public WindowSource
{
    Q_OBJECT

public:
    // desktopFiles names the windows' applications and must outlive the source.
    ChosenWindowSource(DisplaySession session, const QDBusConnection &bus, const DesktopFiles &desktopFiles,
                       Clocks clocks = {}, QObject *parent = nullptr);
    ~ChosenWindowSource() override;

    void start() override;
    void request_active_app() override;

private:
    enum class Way { Bamf, X11, KWin, GnomeShell, Wlr };

    void _choose_on_x11();
    void _choose_on_wayland();
    void _use(Way way);

    DisplaySession _session;
    QDBusConnection _bus;
    const DesktopFiles &_desktop_files;
    Clocks _clocks;
    std::unique_ptr<WindowSource> _chosen;
    bool _choosing = false;
};
