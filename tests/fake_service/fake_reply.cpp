// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_reply.h"

#include "fake_service_control.h"

#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QHash>
#include <QJsonArray>

#include <functional>
#include <limits>

namespace {

template<typename Integer>
std::optional<QVariant> integerArgument(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < double(std::numeric_limits<Integer>::min()) || number > double(std::numeric_limits<Integer>::max()))
        return std::nullopt;
    return QVariant::fromValue(static_cast<Integer>(number));
}

// Serves both "as" and "ao". One element that is no string refuses the whole list; an empty list
// is fine.
std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings << element.toString();
    }
    return strings;
}

// Declared ahead because it and valueOfSignature call each other.
std::optional<QVariant> typedArgument(const QJsonValue &typed, QString *signature, QString *error);

// The value of one typed argument, or nothing when value does not fit the signature.
std::optional<QVariant> valueOfSignature(const QString &signature, const QJsonValue &value, QString *error)
{
    using Converter = std::function<std::optional<QVariant>(const QJsonValue &)>;
    static const QHash<QString, Converter> converters {
        { QStringLiteral("s"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              if (!v.isString())
                  return std::nullopt;
              return v.toString();
          } },
        { QStringLiteral("o"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              if (!v.isString())
                  return std::nullopt;
              return QVariant::fromValue(QDBusObjectPath(v.toString()));
          } },
        { QStringLiteral("g"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              if (!v.isString())
                  return std::nullopt;
              return QVariant::fromValue(QDBusSignature(v.toString()));
          } },
        { QStringLiteral("b"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              if (!v.isBool())
                  return std::nullopt;
              return v.toBool();
          } },
        { QStringLiteral("y"), integerArgument<uchar> },
        { QStringLiteral("n"), integerArgument<short> },
        { QStringLiteral("q"), integerArgument<ushort> },
        { QStringLiteral("i"), integerArgument<int> },
        { QStringLiteral("u"), integerArgument<uint> },
        { QStringLiteral("x"), integerArgument<qlonglong> },
        { QStringLiteral("t"), integerArgument<qulonglong> },
        { QStringLiteral("d"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              if (!v.isDouble())
                  return std::nullopt;
              return v.toDouble();
          } },
        { QStringLiteral("as"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              const std::optional<QStringList> strings = stringArray(v);
              if (!strings)
                  return std::nullopt;
              return *strings;
          } },
        { QStringLiteral("ao"),
          [](const QJsonValue &v) -> std::optional<QVariant> {
              const std::optional<QStringList> strings = stringArray(v);
              if (!strings)
                  return std::nullopt;
              QList<QDBusObjectPath> paths;
              for (const QString &path : *strings)
                  paths << QDBusObjectPath(path);
              return QVariant::fromValue(paths);
          } },
    };

    if (signature == QLatin1String("h"))
        return QVariant::fromValue(QDBusUnixFileDescriptor());
    if (signature == QLatin1String("a{sv}")) {
        if (!value.isObject()) {
            *error = QStringLiteral("an a{sv} value must be an object of typed arguments");
            return std::nullopt;
        }
        QVariantMap map;
        const QJsonObject entries = value.toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            QString entrySignature;
            const std::optional<QVariant> entryValue = typedArgument(*entry, &entrySignature, error);
            if (!entryValue)
                return std::nullopt;
            map.insert(entry.key(), *entryValue);
        }
        return map;
    }
    if (signature == QLatin1String("v")) {
        QString innerSignature;
        const std::optional<QVariant> inner = typedArgument(value, &innerSignature, error);
        if (!inner)
            return std::nullopt;
        return QVariant::fromValue(QDBusVariant(*inner));
    }
    const auto converter = converters.constFind(signature);
    if (converter == converters.constEnd()) {
        *error = QStringLiteral("unsupported argument type '%1'").arg(signature);
        return std::nullopt;
    }
    std::optional<QVariant> converted = (*converter)(value);
    if (!converted)
        *error = QStringLiteral("value does not fit argument type '%1'").arg(signature);
    return converted;
}

std::optional<QVariant> typedArgument(const QJsonValue &typed, QString *signature, QString *error)
{
    if (!typed.isObject()) {
        *error = QStringLiteral("an argument must be an object with \"type\" and \"value\"");
        return std::nullopt;
    }
    // A missing type reads as an empty signature, which valueOfSignature then refuses as
    // unsupported.
    const QJsonObject object = typed.toObject();
    *signature = object.value(FakeServiceControl::Key::Type).toString();
    QJsonValue value = object.value(FakeServiceControl::Key::Value);
    const QJsonValue repeat = object.value(FakeServiceControl::Key::Repeat);
    if (!repeat.isUndefined()) {
        // toInt gives 0 for anything but a whole number, so the check for a count below 1 catches
        // a wrong type as well.
        const int count = repeat.toInt();
        if (count < 1 || !(value.isString() || value.isArray())) {
            *error = QStringLiteral("\"repeat\" must be a positive count of a string or list value");
            return std::nullopt;
        }
        if (value.isString()) {
            // "ab" with a count of 3 becomes "ababab", so a short description can make a very long
            // argument.
            value = value.toString().repeated(count);
        } else {
            // Repeats the elements, not the list: [x, y] with a count of 2 becomes [x, y, x, y],
            // still one flat list.
            QJsonArray elements;
            for (int i = 0; i < count; ++i) {
                for (const QJsonValue &element : value.toArray())
                    elements.append(element);
            }
            value = elements;
        }
    }
    return valueOfSignature(*signature, value, error);
}

} // namespace

std::optional<QVariantList> parseFakeArguments(const QJsonValue &arguments, QStringList *signatures, QString *error)
{
    if (arguments.isUndefined() || arguments.isNull())
        return QVariantList();
    if (!arguments.isArray()) {
        *error = QStringLiteral("\"arguments\" must be a list");
        return std::nullopt;
    }
    QVariantList values;
    for (const QJsonValue &typed : arguments.toArray()) {
        QString signature;
        const std::optional<QVariant> value = typedArgument(typed, &signature, error);
        if (!value)
            return std::nullopt;
        values << *value;
        *signatures << signature;
    }
    return values;
}

std::optional<FakeReply> parseFakeReply(const QJsonObject &description, QString *error)
{
    FakeReply reply;
    // Read before the branches so that errors can be delayed too; without the key the delay is 0.
    reply.delayMs = description.value(FakeServiceControl::Key::DelayMs).toInt();
    // The presence of the key decides: with it, any arguments are ignored, and an empty name is
    // refused rather than taken for a normal reply.
    if (description.contains(FakeServiceControl::Key::Error)) {
        reply.errorName = description.value(FakeServiceControl::Key::Error).toString();
        reply.errorMessage = description.value(FakeServiceControl::Key::Message).toString();
        if (reply.errorName.isEmpty()) {
            *error = QStringLiteral("\"error\" must name a D-Bus error");
            return std::nullopt;
        }
        return reply;
    }
    const std::optional<QVariantList> arguments =
            parseFakeArguments(description.value(FakeServiceControl::Key::Arguments), &reply.signatures, error);
    if (!arguments)
        return std::nullopt;
    reply.arguments = *arguments;
    return reply;
}

// Looks at the type alone, so it finds the marks made for "h" as well as real descriptors.
bool isFakeDescriptor(const QVariant &argument)
{
    return argument.metaType() == QMetaType::fromType<QDBusUnixFileDescriptor>();
}

// Both kinds of reply are made from the call, which ties them to its sender and serial number. The
// delay is left to whoever sends the message.
QDBusMessage makeFakeReply(const QDBusMessage &call, const FakeReply &reply)
{
    if (reply.isError())
        return call.createErrorReply(reply.errorName, reply.errorMessage);
    return call.createReply(reply.arguments);
}
