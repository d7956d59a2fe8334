// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// How a test steers the fake BAMF daemon: the control object beside the BAMF
// ones, its methods, the line the daemon prints once it serves, and the keys
// of the JSON it reads (scenarios, replies) and writes (its call log).
namespace FakeBamfControl {

inline const QString Path = QStringLiteral("/org/tamsivo/FakeBamf");
inline const QString Interface = QStringLiteral("org.tamsivo.FakeBamf");

inline const QString LoadScenario = QStringLiteral("LoadScenario");
inline const QString EmitSignal = QStringLiteral("EmitSignal");
inline const QString EmitSignals = QStringLiteral("EmitSignals");
inline const QString Calls = QStringLiteral("Calls");
inline const QString ReleaseName = QStringLiteral("ReleaseName");

// Followed by the daemon's unique name on the bus.
inline const QByteArray ReadyPrefix = QByteArrayLiteral("ready ");

namespace Key {
// A scenario: {Objects: {path: {interface: {member: reply}}}}.
inline const QString Objects = QStringLiteral("objects");
// A reply: {Arguments: [argument...], DelayMs} or {Error, Message, DelayMs}.
inline const QString Arguments = QStringLiteral("arguments");
inline const QString DelayMs = QStringLiteral("delay_ms");
inline const QString Error = QStringLiteral("error");
inline const QString Message = QStringLiteral("message");
// An argument: {Type: signature, Value, Repeat}.
inline const QString Type = QStringLiteral("type");
inline const QString Value = QStringLiteral("value");
inline const QString Repeat = QStringLiteral("repeat");
// One entry of the call log.
inline const QString Path = QStringLiteral("path");
inline const QString Interface = QStringLiteral("interface");
inline const QString Member = QStringLiteral("member");
} // namespace Key

} // namespace FakeBamfControl
