// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <optional>

// Reading what the services on the bus answer, for every source. Where a
// typed answer is all that is needed, QDBusReply and QDBusPendingReply read
// it. They turn a reply without arguments and an argument of another type
// than the one documented into the same InvalidSignature error, told apart
// only by Qt's English message ("got "<empty signature>"", "got "i" (int)").
// Here a reply without arguments is no answer rather than a failure, an
// argument of the wrong type is described in the console's own words, and an
// "as" argument gives its first element.
namespace busreply {

// True for the error a call gets when nobody answered it in time.
bool isUnanswered(const QDBusMessage &reply);

// The first argument of a method reply that carries one; an error reply or a
// reply without arguments is no answer.
std::optional<QVariant> firstArgument(const QDBusMessage &reply);

// A reply argument read as the type the service documents, or why it could not be.
struct Text
{
    QString value;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// An "s" argument.
Text readString(const QVariant &argument);
// A reply's first argument read as an "s", empty when it carries none.
Text readOptionalString(const QDBusMessage &reply);
// The first element of an "as" argument; std::nullopt for an empty list.
std::optional<Text> readFirstOfStringList(const QVariant &argument);

// Qt refuses to send a message to a malformed object path and says so on
// standard error, so a path that came from the bus is checked before any
// call is made on it.
bool isValidObjectPath(const QString &path);

} // namespace busreply
