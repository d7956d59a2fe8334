// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// How a test steers a fake service: the control object beside the served
// ones, its methods, the line the fake prints once it serves, and the keys of
// the JSON it reads (scenarios, replies) and writes (its call log).
namespace FakeServiceControl {

inline const QString Path = QStringLiteral("/org/tamsivo/FakeService");
inline const QString Interface = QStringLiteral("org.tamsivo.FakeService");

inline const QString LoadScenario = QStringLiteral("LoadScenario");
inline const QString EmitSignal = QStringLiteral("EmitSignal");
inline const QString EmitSignals = QStringLiteral("EmitSignals");
inline const QString Calls = QStringLiteral("Calls");
inline const QString Descriptors = QStringLiteral("Descriptors");
inline const QString ReleaseName = QStringLiteral("ReleaseName");

// Followed by the fake's unique name on the bus.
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
// One entry of the call log, and of the list of descriptors handed out.
inline const QString Path = QStringLiteral("path");
inline const QString Interface = QStringLiteral("interface");
inline const QString Member = QStringLiteral("member");
// Whether the caller still holds the descriptor.
inline const QString Open = QStringLiteral("open");
} // namespace Key

} // namespace FakeServiceControl
