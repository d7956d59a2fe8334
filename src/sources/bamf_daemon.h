// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "service_owner.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Follows the BAMF daemon's name on the session bus (who owns it, when it
// comes and goes) and has the bus start it again where the bus can, with a
// growing pause between tries until it is back. What the daemon says is not
// heard here.
class BamfDaemon : public QObject
{
    Q_OBJECT

public:
    explicit BamfDaemon(const QDBusConnection &bus, QObject *parent = nullptr);
    ~BamfDaemon() override;

    // Watches the name from now on, so a daemon that is not there yet is
    // followed the moment it appears, and asks the bus who owns it:
    // ownerFound() or missing().
    void lookUp();
    // After missing(): has the bus start the daemon where it can, else cannotStart().
    void startOnDemand();
    // After missing(): tries again after a pause where the bus can start it.
    void retryLater();
    // The daemon answers: one started again is back for good.
    void noteAnswer();

    // The daemon's own name on the bus while it is there; empty when it is not.
    const QString &owner() const { return _name.owner(); }
    // Its name's owner, to ask it and to hear only it.
    ServiceOwner &name() { return _name; }
    const ServiceOwner &name() const { return _name; }

Q_SIGNALS:
    // Followed from now on; justAppeared when it has just come onto the bus.
    void ownerFound(bool justAppeared);
    // The owner has left the bus.
    void left();
    // Nobody owns the name.
    void missing();
    // Not running, and the bus cannot start it now.
    void cannotStart();

private:
    void _onAppeared(bool justAppeared);
    void _onLeft();
    void _startDaemon(bool startingUp);
    void _scheduleRestart();

    QDBusConnection _bus;
    ServiceOwner _name;
    // The owner is being looked up, or the bus asked to start the daemon.
    bool _lookingUp = false;
    // The bus can start the daemon on demand, as far as is known.
    bool _activatable = false;
    // The bus has started the daemon at this program's request.
    bool _activated = false;
    QTimer _restartTimer;
    std::chrono::milliseconds _restartPause;
};
