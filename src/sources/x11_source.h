// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "desktop_files.h"
#include "window_change_queue.h"
#include "window_source.h"
#include "xcb_connection.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <vector>

// Follows the active window on the X display named by $DISPLAY, where no BAMF
// daemon does: the window manager's _NET_ACTIVE_WINDOW on the root window,
// over an xcb connection of its own whatever Qt itself draws on. Every change
// of it is announced by a PropertyNotify; nothing is polled. Nothing here
// waits for the server either: requests are sent, the connection's descriptor
// is watched, and each answer is taken when it has arrived. Changes are
// resolved one at a time in the order they were announced, each accounted
// from the instant it was; a change not resolved within a bounded time counts
// as no application. A window is named by its desktop file where one names
// it, else by its title, as BAMF names such windows.
class X11Source : public WindowSource
{
    Q_OBJECT

public:
    // desktopFiles outlives the source.
    explicit X11Source(const DesktopFiles &desktopFiles, Clocks clocks = {}, QObject *parent = nullptr);
    ~X11Source() override;

    void start() override;
    void request_active_app() override;

private:
    struct WindowProperties;

    bool _connect();
    void _intern_atoms();
    void _start_following();
    void _start_failed(const QString &reason);

    // Sends a property read; handler gets the reply when it has arrived.
    void _read_property(std::uint32_t window, std::uint32_t property, std::uint32_t type, std::uint32_t length,
                        XcbConnection::ReplyHandler handler);
    void _handle_event(const void *event);
    void _connection_broke();
    // Lets the connection go, with everything waiting on it.
    void _disconnect();

    void _enqueue(WindowChange::Kind kind, bool connecting = false);
    void _next();
    void _resolve();
    void _on_active_window(std::uint32_t window);
    void _name_window(const WindowProperties &properties);
    void _on_timeout();
    void _finish(const std::optional<AppInfo> &app, bool report = true);

    const DesktopFiles &_desktop_files;
    Clocks _clocks;
    QString _display;
    XcbConnection _xcb;
    // Interned at start, by the index of their names.
    std::vector<std::uint32_t> _atoms;
    std::size_t _atoms_waiting = 0;
    bool _starting = false;
    bool _following = false;
    bool _stopped = false;

    WindowChangeQueue _waiting;
    std::optional<WindowChange> _current;
    bool _advancing = false;
    // Tells the replies meant for the change being resolved from late ones.
    quint64 _generation = 0;
    QTimer _timeout;
    // The window in front as last reported, and whether that report told
    // its application, so the same window announced again is no change.
    std::uint32_t _window = 0;
    bool _window_known = false;
};
