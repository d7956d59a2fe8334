// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QString>
#include <QVariantList>

#include <chrono>

// True for the error a call gets when nobody answered it in time.
bool isUnanswered(const QDBusMessage &reply);

// Calls to another process that share one deadline, so that all a task asks
// of it together holds the program no longer than that. Once a call has gone
// unanswered, or the time is spent, no further call is made: each returns an
// unanswered error at once.
class CallBudget
{
public:
    CallBudget(const QDBusConnection &bus, std::chrono::milliseconds budget);

    // Never starts a service that is not running.
    QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                      const QString &member, const QVariantList &arguments = {});
    bool unanswered() const { return _unanswered; }

    // The unique name that owns service on the bus now; empty when none does.
    QString ownerOf(const QString &service);
    // Asks the bus to start service on demand and waits for it.
    void startService(const QString &service);

private:
    QDBusConnection _bus;
    QDeadlineTimer _deadline;
    bool _unanswered = false;
};
