// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "desktop_files.h"
#include "window_source.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct wl_callback;
struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;

// Follows the active window on a wlroots compositor (Sway, Hyprland, labwc,
// Wayfire, niri, river) through its list of toplevels,
// zwlr_foreign_toplevel_manager_v1: the toplevel the compositor marks
// activated is the application in front, none is no application. Nothing
// here waits for the compositor: its socket is watched by the event loop and
// each batch of events is taken as it arrives, so a switch told in several
// events is one change. The compositor's texts name the application through
// the desktop files; they are bounded and never used as a path or a command.
class WlrSource : public WindowSource
{
    Q_OBJECT

public:
    // desktopFiles outlives the source.
    explicit WlrSource(const DesktopFiles &desktopFiles, Clocks clocks = {}, QObject *parent = nullptr);
    ~WlrSource() override;

    void start() override;
    void request_active_app() override;

private:
    // The callbacks libwayland-client calls, with access to what they change.
    struct Listeners;
    struct Toplevel;

    void _on_readable();
    void _on_writable();
    // Sends what is queued, or as much as the socket takes now.
    void _flush();
    // What the batch just dispatched changed: the end of start-up, a new front.
    void _after_batch();
    void _on_burst_over();
    Toplevel *_front() const;
    std::optional<AppInfo> _app_of(const Toplevel *toplevel) const;
    void _report_front(const Toplevel *front, const ClockReading &announced);
    void _remove(Toplevel *toplevel);
    void _fail(const QString &reason);
    void _disconnect();

    const DesktopFiles &_desktop_files;
    Clocks _clocks;
    wl_display *_display = nullptr;
    wl_registry *_registry = nullptr;
    // Answered once the compositor has told everything asked before it.
    wl_callback *_sync = nullptr;
    zwlr_foreign_toplevel_manager_v1 *_manager = nullptr;
    QSocketNotifier *_read_notifier = nullptr;
    QSocketNotifier *_write_notifier = nullptr;
    std::vector<std::unique_ptr<Toplevel>> _toplevels;
    // Names each toplevel for the run.
    quint64 _next_toplevel = 0;
    // Orders activations, so that of two toplevels marked activated at once
    // the one activated last is in front.
    quint64 _activations = 0;
    // Start-up waits for two bursts: the globals, then the toplevels of the
    // manager bound on the first.
    enum class Stage { Idle, Globals, Toplevels, Following, Ended };
    Stage _stage = Stage::Idle;
    // The compositor answered _sync in the batch being dispatched.
    bool _burst_over = false;
    // The compositor said it sends no more toplevels.
    bool _finished = false;
    // The toplevel last reported in front (empty: none) and its app id then.
    QString _reported_window;
    QByteArray _reported_app_id;
    // When the batch being dispatched arrived.
    ClockReading _batch_arrived;
};
