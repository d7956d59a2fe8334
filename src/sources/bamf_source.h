// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "application_lookup.h"
#include "bamf_daemon.h"
#include "bus_call.h"
#include "bus_loss.h"
#include "daemon_probe.h"
#include "window_change_queue.h"
#include "window_source.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QPointer>
#include <QString>

#include <optional>

// Follows the active window through BAMF, the desktop's window daemon, on the
// session bus: the only code that talks to it. Nothing here waits for the
// daemon: every call is sent with a timeout of its own and answered later.
// Changes are resolved one at a time in the order the daemon announced them,
// each accounted from the instant it was announced; those announced meanwhile
// wait their turn. A daemon that stops answering is asked again in the
// background until it answers. Its comings and goings are followed by its
// name (BamfDaemon); while it is away nobody can tell what is in front, and a
// daemon the bus can start is started again, with a growing pause between
// tries. ApplicationLookup resolves one window; DaemonProbe asks a stalled
// daemon again.
class BamfSource : public WindowSource, protected QDBusContext
{
    Q_OBJECT

public:
    explicit BamfSource(const QDBusConnection &bus, Clocks clocks = {}, QObject *parent = nullptr);
    ~BamfSource() override;

    void start() override;
    void request_active_app() override;

private Q_SLOTS:
    void _on_active_window_changed_slot(const QString &old_path, const QString &new_path);

private:
    void _start_failed();
    // Asks the daemon followed what is in front; connecting when start-up has
    // not succeeded yet, appeared when the daemon has just come onto the bus.
    void _ask_in_front(bool connecting, bool appeared);
    void _finish_connecting();
    void _on_daemon_left();
    void _on_bus_lost();

    void _enqueue(WindowChange change);
    void _begin_change(WindowChange change);
    void _end_change();
    void _next();
    void _ask_active_window();
    void _handle_window_change(const QString &window_path);
    void _finish(const std::optional<AppInfo> &app, bool report = true);
    void _fail_unanswered(const QString &prefix);
    // Sends a call to the daemon whose answer reaches handler only while the
    // change that sent it is still the one being resolved, and the daemon asked is still there.
    void _call(const QString &path, const QString &interface, const QString &member, buscall::Handler handler);

    QDBusConnection session_bus;
    Clocks _clocks;
    BusLoss _bus_loss;
    BamfDaemon _daemon;
    DaemonProbe _probe;
    ApplicationLookup _lookup;
    bool _subscribed = false;
    // Start-up has not told its outcome yet.
    bool _starting = false;
    // Start-up succeeded once, so a daemon's return just goes on.
    bool _following = false;

    WindowChangeQueue _waiting;
    std::optional<WindowChange> _current;
    bool _advancing = false;
    // What is asked for the change being resolved hangs off it, so that late
    // answers go with it.
    QPointer<QObject> _change_context;
    // The window the last appearance named, until the next announcement.
    QString _appeared_window;
    // The session bus has gone, and with it everything the daemon could tell.
    bool _bus_lost = false;
};
