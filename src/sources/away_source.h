// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

// Where the tracker learns that the user is away: the machine asleep, the
// session's screen locked. logind is one such source.
class AwaySource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts following; ready() tells when whether the screen is locked is known.
    virtual void start() = 0;

Q_SIGNALS:
    // Whether the session is locked has been told, or start-up has waited
    // long enough for it; once.
    void ready();
    // The machine is about to sleep; whatever it holds back sleep with is let
    // go once the handlers return.
    void preparing_for_sleep();
    void woke();
    void lock_changed(bool locked);
};
