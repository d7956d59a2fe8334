// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_scenario.h"

#include "fake_service_control.h"

namespace FakeAnswer {

// Builds the JSON that describes a fake service's answers. The helpers nest: argument() pairs a
// value with its D-Bus signature, returning() wraps arguments into a reply, and string(),
// stringList() and objectPath() do both for a single value. FakeScenario files such replies under
// path, interface and member, and toJson() yields the whole.
QJsonObject argument(const QString &signature, const QJsonValue &value)
{
    return { { FakeServiceControl::Key::Type, signature }, { FakeServiceControl::Key::Value, value } };
}

QJsonObject repeated(const QString &signature, const QJsonValue &piece, int count)
{
    QJsonObject typed = argument(signature, piece);
    typed.insert(FakeServiceControl::Key::Repeat, count);
    return typed;
}

QJsonObject properties(const QJsonObject &typedValues)
{
    return argument(QStringLiteral("a{sv}"), typedValues);
}

QJsonObject descriptor()
{
    // The value is null, as a descriptor cannot be written in JSON; only the type h is given.
    return argument(QStringLiteral("h"), QJsonValue());
}

QJsonObject returning(const QJsonArray &arguments)
{
    return { { FakeServiceControl::Key::Arguments, arguments } };
}

QJsonObject string(const QString &text)
{
    return returning({ argument(QStringLiteral("s"), text) });
}

QJsonObject stringList(const QStringList &strings)
{
    return returning({ argument(QStringLiteral("as"), QJsonArray::fromStringList(strings)) });
}

QJsonObject objectPath(const QString &path)
{
    return returning({ argument(QStringLiteral("o"), path) });
}

QJsonObject error(const QString &errorName, const QString &message)
{
    return { { FakeServiceControl::Key::Error, errorName }, { FakeServiceControl::Key::Message, message } };
}

QJsonObject delayed(QJsonObject answer, int delayMs)
{
    // Works on its own copy, so the caller's reply can be used again without the delay.
    answer.insert(FakeServiceControl::Key::DelayMs, delayMs);
    return answer;
}

} // namespace FakeAnswer

FakeScenario &FakeScenario::answer(const QString &path, const QString &interface, const QString &member,
                                   const QJsonObject &reply)
{
    // value() returns copies, so each changed level is put back into the one above, or the new
    // reply would be lost. An unknown path or interface starts out empty, other members are kept,
    // and a second reply for the same member replaces the first.
    QJsonObject interfaces = _objects.value(path).toObject();
    QJsonObject members = interfaces.value(interface).toObject();
    members.insert(member, reply);
    interfaces.insert(interface, members);
    _objects.insert(path, interfaces);
    return *this;
}

QJsonObject FakeScenario::toJson() const
{
    return { { FakeServiceControl::Key::Objects, _objects } };
}
