// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_process.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, gone when the object is. It activates
// only the services found in the given directories.
class PrivateBus
{
public:
    explicit PrivateBus(const QStringList &serviceDirs = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !_address.isEmpty(); }
    QString address() const { return _address; }

    // A new connection to this bus under its own name; closed with the bus.
    QDBusConnection connect(const QString &connectionName);
    // The environment of a process that should take this bus as its session bus.
    QProcessEnvironment environment() const;
    // Ends the bus daemon with signal, as a crash (SIGKILL) or a shutdown
    // (SIGTERM) would, and returns once it has gone.
    void end(int signal);
    // Sets extra variables (DISPLAY, for example) in the bus's activation environment.
    bool updateActivationEnvironment(const QMap<QString, QString> &variables);

private:
    QTemporaryDir _dir;
    ChildProcess _daemon;
    QString _address;
    QStringList _connectionNames;
};
