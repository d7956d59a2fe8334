// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Answers for FakeScenario, in the form the fake service reads.
namespace FakeAnswer {

// One reply argument of the given D-Bus signature; a "v" takes another argument.
QJsonObject argument(const QString &signature, const QJsonValue &value);
// An argument whose value is count copies of piece: a string, or a list whose
// elements are repeated.
QJsonObject repeated(const QString &signature, const QJsonValue &piece, int count);
// An a{sv} argument: each value is itself an argument().
QJsonObject properties(const QJsonObject &typedValues);
// A descriptor made afresh for each reply, whose other end the fake keeps.
QJsonObject descriptor();
// A method reply carrying exactly these arguments (none at all for an empty list).
QJsonObject returning(const QJsonArray &arguments);
QJsonObject string(const QString &text);
QJsonObject stringList(const QStringList &strings);
QJsonObject objectPath(const QString &path);
QJsonObject error(const QString &errorName = QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                  const QString &message = QStringLiteral("refused by the test"));
// The same answer, sent only after delayMs.
QJsonObject delayed(QJsonObject answer, int delayMs);

} // namespace FakeAnswer

// The objects a fake service serves and how each of their members answers.
// Members not given answer UnknownMethod, as a real service's missing ones do.
class FakeScenario
{
public:
    FakeScenario &answer(const QString &path, const QString &interface, const QString &member,
                         const QJsonObject &reply);
    QJsonObject toJson() const;

private:
    QJsonObject _objects;
};

Q_DECLARE_METATYPE(FakeScenario)

// One call a fake service received.
struct FakeCall
{
    QString path;
    QString interface;
    QString member;
};
