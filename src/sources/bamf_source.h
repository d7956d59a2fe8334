// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "window_source.h"

#include <QDBusConnection>
#include <QString>

class CallBudget;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Follows the active window through BAMF, the desktop's window daemon, on the
// session bus: the only code that talks to it. Every call is bounded, and so
// is all that one window change asks, so a daemon that stops answering never
// holds the program for long; it is asked again in the background until it
// answers. The daemon's comings and goings are followed by its name: while it
// is away nobody can tell what is in front.
class BamfSource : public WindowSource
{
    Q_OBJECT

public:
    explicit BamfSource(const QDBusConnection &bus, QObject *parent = nullptr);
    ~BamfSource() override;

    bool start() override;
    void request_active_app() override;

private Q_SLOTS:
    void _on_active_window_changed_slot(const QString &old_path, const QString &new_path);

private:
    bool connect_to_dbus();
    void _get_initial_active_window();
    void _handle_window_change(const QString &window_path);
    // Finds window_path's application within what is left of budget and reports it.
    void _report_window(CallBudget &budget, const QString &window_path);
    void _on_owner_changed(const QString &old_owner, const QString &new_owner);
    void _wait_until_answering();
    void _on_probe_answered(QDBusPendingCallWatcher *probe);

    QDBusConnection session_bus;
    QDBusServiceWatcher *_owner_watcher = nullptr;
    // The daemon's own name on the bus while it is followed; empty before.
    QString _owner;
    bool _subscribed = false;
    // Set when a call went unanswered; cleared by the daemon's next answer.
    bool _unanswered = false;
    QDBusPendingCallWatcher *_probe = nullptr;
};
