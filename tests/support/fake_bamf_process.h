// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QProcess>
#include <QStringList>

#include <utility>

class PrivateBus;

// Answers for FakeBamfScenario, in the form the fake daemon reads.
namespace FakeBamfAnswer {

// One reply argument of the given D-Bus signature; a "v" takes another argument.
QJsonObject argument(const QString &signature, const QJsonValue &value);
// An argument whose value is count copies of piece: a string, or a list whose
// elements are repeated.
QJsonObject repeated(const QString &signature, const QJsonValue &piece, int count);
// A method reply carrying exactly these arguments (none at all for an empty list).
QJsonObject returning(const QJsonArray &arguments);
QJsonObject string(const QString &text);
QJsonObject stringList(const QStringList &strings);
QJsonObject error(const QString &errorName = QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                  const QString &message = QStringLiteral("refused by the test"));
// The same answer, sent only after delayMs.
QJsonObject delayed(QJsonObject answer, int delayMs);

} // namespace FakeBamfAnswer

// The objects a fake BAMF daemon serves and how each of their members answers.
// Members not given answer UnknownMethod, as the real daemon's missing ones do.
class FakeBamfScenario
{
public:
    FakeBamfScenario &answer(const QString &path, const QString &interface, const QString &member,
                             const QJsonObject &reply);
    QJsonObject toJson() const;

private:
    QJsonObject _objects;
};

Q_DECLARE_METATYPE(FakeBamfScenario)

// One call the fake daemon received.
struct FakeBamfCall
{
    QString path;
    QString interface;
    QString member;
};

// The fake BAMF daemon as a process of its own on a private bus. It can be
// stopped to make the service vanish and started again under the same name.
class FakeBamfProcess
{
public:
    explicit FakeBamfProcess(PrivateBus &bus);
    ~FakeBamfProcess();
    FakeBamfProcess(const FakeBamfProcess &) = delete;
    FakeBamfProcess &operator=(const FakeBamfProcess &) = delete;

    // Returns once the daemon owns the service name, or false if it never does.
    bool start();
    // Ends the daemon (SIGTERM, then SIGKILL) and returns once the bus has
    // dropped its connection.
    void stop();
    // stop(), start() and the last scenario loaded again.
    bool restart();
    bool isRunning() const;
    // The daemon's own name on the bus, which stays its own after releaseName().
    QString uniqueName() const { return _uniqueName; }

    bool loadScenario(const FakeBamfScenario &scenario);
    bool emitSignal(const QString &path, const QString &interface, const QString &member,
                    const QJsonArray &arguments);
    bool emitActiveWindowChanged(const QString &oldPath, const QString &newPath);
    // Many signals in one go, one per argument list, sent before the call returns.
    bool emitSignals(const QString &path, const QString &interface, const QString &member,
                     const QList<QJsonArray> &argumentLists);
    // (old path, new path) per signal.
    bool emitActiveWindowChanges(const QList<std::pair<QString, QString>> &changes);
    // Gives up the service name while staying on the bus, as an old owner would.
    bool releaseName();

    // Every call received since the scenario was loaded, in order.
    QList<FakeBamfCall> calls();
    qsizetype callCount(const QString &path, const QString &interface, const QString &member);

private:
    QDBusMessage control(const QString &method, const QVariantList &arguments = {});
    bool succeeded(const QDBusMessage &reply, const char *what) const;

    QDBusConnection _connection;
    QProcess _process;
    QString _uniqueName;
    QString _lastScenario;
};
