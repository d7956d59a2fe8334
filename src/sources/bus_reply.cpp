// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bus_reply.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>

namespace busreply {

namespace {

QString dbusSignature(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    const char *signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString::fromLatin1(value.typeName());
}

QString wrongTypeDescription(const QVariant &value, const char *expected)
{
    return QStringLiteral("回复参数类型为 %1，应为 %2").arg(dbusSignature(value), QLatin1String(expected));
}

} // namespace

bool isUnanswered(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut;
}

std::optional<QVariant> firstArgument(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    if (!first.isValid())
        return std::nullopt;
    return first;
}

Text readString(const QVariant &argument)
{
    if (argument.metaType() != QMetaType::fromType<QString>())
        return { {}, wrongTypeDescription(argument, "s") };
    return { argument.toString(), {} };
}

Text readOptionalString(const QDBusMessage &reply)
{
    const std::optional<QVariant> argument = firstArgument(reply);
    return argument ? readString(*argument) : Text {};
}

std::optional<Text> readFirstOfStringList(const QVariant &argument)
{
    if (argument.metaType() != QMetaType::fromType<QStringList>())
        return Text { {}, wrongTypeDescription(argument, "as") };
    const QStringList paths = argument.toStringList();
    if (paths.isEmpty())
        return std::nullopt;
    return Text { paths.constFirst(), {} };
}

bool isValidObjectPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    if (path.endsWith(QLatin1Char('/')))
        return false;
    bool previousWasSlash = false;
    for (const QChar c : path) {
        const bool slash = c == QLatin1Char('/');
        if (slash && previousWasSlash)
            return false;
        const char16_t u = c.unicode();
        const bool allowed =
                slash || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!allowed)
            return false;
        previousWasSlash = slash;
    }
    return true;
}

} // namespace busreply
