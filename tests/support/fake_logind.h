// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fake_scenario.h"

class FakeServiceProcess;

// logind as a fake service shows it: the program's login session, whether
// its screen is locked, and how a delay on sleep is answered; with the
// signals logind sends, from the fake itself or, as a look-alike, from the
// test's own connection.
struct FakeLogind
{
    enum class Sender { Logind, LookAlike };
    enum class Inhibit { Granted, Refused };

    QString sessionId = QStringLiteral("c7");
    QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");
    bool locked = false;
    // Whether logind knows the session at all, by its id or by the process.
    bool sessionKnown = true;
    Inhibit inhibit = Inhibit::Granted;

    FakeScenario scenario() const;

    // PrepareForSleep(sleeping) on the manager.
    static bool emitPrepareForSleep(FakeServiceProcess &fake, bool sleeping, Sender sender = Sender::Logind);
    // LockedHint changes: from now on the session answers it when asked, and
    // PropertiesChanged announces it. A look-alike only sends the signal.
    bool setLocked(FakeServiceProcess &fake, bool locked, Sender sender = Sender::Logind);
};
