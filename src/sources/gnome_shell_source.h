// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bus_loss.h"
#include "desktop_files.h"
#include "service_owner.h"
#include "window_source.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <optional>

// Follows the focused window of a GNOME Shell session, where no protocol
// tells an ordinary program: the program's own shell extension
// (data/gnome-shell) announces every change of focus on the session bus
// under a name of its own, owned on the shell's connection. The extension is
// followed by that name (ServiceOwner), and heard only from an owner that,
// when it appeared, owned org.gnome.Shell too; every announcement carries
// what the shell knows of the window, so a change is named at once, by its
// desktop file where GNOME or the window names one. Asking what is in front
// is the one call, sent with a timeout. Where the extension is not enabled,
// the source says how to enable it, and follows it once it appears; when the
// shell goes, the running session ends, and the window in front is asked
// again on its return.
class GnomeShellSource : public WindowSource
{
    Q_OBJECT

public:
    // desktopFiles outlives the source.
    GnomeShellSource(const QDBusConnection &bus, const DesktopFiles &desktopFiles, Clocks clocks = {},
                     QObject *parent = nullptr);
    ~GnomeShellSource() override;

    void start() override;
    void request_active_app() override;

private Q_SLOTS:
    void _on_focus_changed_slot(const QDBusMessage &message);

private:
    void _start_failed();
    void _on_appeared(bool just_appeared);
    void _on_left();
    void _on_bus_lost();
    void _ask_focused(bool connecting);
    void _finish_connecting();
    // Reports the window arguments describe, at announced; a change of
    // focus when announced_change, an answer to what is in front otherwise.
    void _take_window(const QDBusMessage &message, const ClockReading &announced, bool announced_change);

    QDBusConnection session_bus;
    const DesktopFiles &_desktop_files;
    Clocks _clocks;
    BusLoss _bus_loss;
    ServiceOwner _extension;
    bool _subscribed = false;
    // Start-up has not told its outcome yet.
    bool _starting = false;
    // Start-up succeeded once, so a shell's return just goes on.
    bool _following = false;
    // The extension's owner is the shell's: what it sends is heard.
    bool _trusted = false;
    // What is in front has been asked and not answered yet; the answer
    // finishes connecting when asked so. Announcements that come meanwhile
    // were sent before the answer, which tells what is in front after them.
    bool _asking = false;
    bool _ask_connecting = false;
    // The shell's id of the window last reported in front, empty for none.
    QString _window;
    bool _bus_lost = false;
};
