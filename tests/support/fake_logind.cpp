// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_logind.h"

#include "fake_service_process.h"
#include "sources/logind_names.h"

namespace {

// Plays logind for a test: scenario() turns the fields into answers, and the emit functions send
// the matching signals. The sender decides the route, either from the fake service itself or as a
// look-alike signal. setLocked() ties both together, as it changes the state, reloads the answers
// and then announces the change.
bool emitFrom(FakeServiceProcess &fake, FakeLogind::Sender sender, const QString &path, const QString &interface,
              const QString &member, const QJsonArray &arguments)
{
    return sender == FakeLogind::Sender::Logind ? fake.emitSignal(path, interface, member, arguments)
                                                : fake.emitLookAlikeSignal(path, interface, member, arguments);
}

QJsonObject lockedHint(bool locked)
{
    // Shared by the answer to Get, which wraps it in a variant, and by PropertiesChanged, so both
    // give the value the same type.
    return FakeAnswer::argument(QStringLiteral("b"), locked);
}

} // namespace

FakeScenario FakeLogind::scenario() const
{
    using namespace FakeAnswer;
    FakeScenario scenario;
    // logind's own answer for a process outside any session.
    const QJsonObject session = sessionKnown ? objectPath(sessionPath)
                                             : error(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                     QStringLiteral("no session for the test"));
    scenario.answer(logind::ManagerPath, logind::ManagerInterface, logind::GetSession, session)
            .answer(logind::ManagerPath, logind::ManagerInterface, logind::GetSessionByPID, session)
            .answer(logind::ManagerPath, logind::ManagerInterface, logind::Inhibit,
                    inhibit == Inhibit::Granted ? returning({ descriptor() })
                                                : error(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                        QStringLiteral("no delay for the test")))
            .answer(sessionPath, logind::PropertiesInterface, logind::Get,
                    returning({ argument(QStringLiteral("v"), lockedHint(locked)) }));
    return scenario;
}

bool FakeLogind::emitPrepareForSleep(FakeServiceProcess &fake, bool sleeping, Sender sender)
{
    return emitFrom(fake, sender, logind::ManagerPath, logind::ManagerInterface, logind::PrepareForSleep,
                    { FakeAnswer::argument(QStringLiteral("b"), sleeping) });
}

bool FakeLogind::setLocked(FakeServiceProcess &fake, bool nowLocked, Sender sender)
{
    if (sender == Sender::Logind) {
        locked = nowLocked;
        // The new answers are loaded before the signal goes out, so a program that asks back on
        // hearing it finds the new state. If loading fails, no signal is sent, though the field
        // has already changed.
        if (!fake.loadScenario(scenario()))
            return false;
    }
    // Announces nowLocked and not the field, which a look-alike leaves alone: with locked false, a
    // look-alike can announce true while Get still answers false. The empty list at the end names
    // no invalidated properties.
    return emitFrom(fake, sender, sessionPath, logind::PropertiesInterface, logind::PropertiesChanged,
                    { FakeAnswer::argument(QStringLiteral("s"), logind::SessionInterface),
                      FakeAnswer::properties({ { logind::LockedHint, lockedHint(nowLocked) } }),
                      FakeAnswer::argument(QStringLiteral("as"), QJsonArray()) });
}
