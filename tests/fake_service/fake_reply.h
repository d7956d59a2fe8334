// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusMessage>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

#include <optional>

// How one member of a fake service answers a call. In scenario text:
//   {"arguments": [{"type": "s", "value": "text"}, ...], "delay_ms": 200}
//   {"error": "org.freedesktop.DBus.Error.Failed", "message": "why", "delay_ms": 0}
// "type" is a D-Bus signature: s o g b y n q i u x t d as ao; v, whose value
// is another typed argument; a{sv}, whose value is an object of typed
// arguments; or h, a descriptor the service makes afresh for every reply
// (its value is not read). An empty or missing "arguments" list is a reply
// without arguments. A string or list value may come with "repeat": n, which
// makes the argument n copies of it (of its elements, for a list), so a huge
// argument needs no huge scenario.
struct FakeReply
{
    QVariantList arguments;
    QStringList signatures; // one per argument, for introspection
    QString errorName; // set for an error reply
    QString errorMessage;
    int delayMs = 0;

    bool isError() const { return !errorName.isEmpty(); }
};

// Both parsers leave a description of the fault in *error when they fail.
std::optional<FakeReply> parseFakeReply(const QJsonObject &description, QString *error);
std::optional<QVariantList> parseFakeArguments(const QJsonValue &arguments, QStringList *signatures, QString *error);

// Whether an argument stands for a descriptor still to be made.
bool isFakeDescriptor(const QVariant &argument);

// The message that answers call as reply describes.
QDBusMessage makeFakeReply(const QDBusMessage &call, const FakeReply &reply);
