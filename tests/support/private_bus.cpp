// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "private_bus.h"

#include <csignal>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>

namespace {

// The paths are escaped because they land in XML, and both are filled in by one arg() call so that
// a percent sign in one is not taken for a placeholder. Without service directories there are no
// servicedir elements, and the bus can start nothing on demand.
QString configuration(const QString &socketDir, const QStringList &serviceDirs)
{
    QString serviceDirElements;
    for (const QString &dir : serviceDirs)
        serviceDirElements += QStringLiteral("  <servicedir>%1</servicedir>\n").arg(dir.toHtmlEscaped());
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
%2  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(socketDir.toHtmlEscaped(), serviceDirElements);
}

} // namespace

// Failures leave _address empty, which is what isRunning() reports; callers have to check it.
PrivateBus::PrivateBus(const QStringList &serviceDirs)
{
    const QString configPath = _dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(configuration(_dir.path(), serviceDirs).toUtf8());
    // Flushes the configuration to disk before the daemon reads it.
    config.close();

    // With --nofork the daemon stays the process started here, so stop() ends the right one. Its
    // address goes to descriptor 1, standard output, where readLine() picks it up.
    if (!_daemon.start(QStringLiteral("dbus-daemon"),
                       { QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                         QStringLiteral("--config-file=") + configPath })) {
        qWarning("%s", qPrintable(_daemon.errorString()));
        return;
    }
    // It prints its address once it listens.
    if (const std::optional<QByteArray> line = _daemon.readLine())
        _address = QString::fromUtf8(*line).trimmed();
}

// The connections are closed first, while the daemon still runs, which also frees their names
// within Qt.
PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    _daemon.stop();
}

void PrivateBus::end(int signal)
{
    ::kill(pid_t(_daemon.process().processId()), signal);
    _daemon.process().waitForFinished(int(ChildProcess::StopGrace.count()));
}

// A name used twice gives the same connection again, not a second one.
QDBusConnection PrivateBus::connect(const QString &connectionName)
{
    _connectionNames << connectionName;
    return QDBusConnection::connectToBus(_address, connectionName);
}

// The test's own environment with just the bus address replaced.
QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    return env;
}

bool PrivateBus::updateActivationEnvironment(const QMap<QString, QString> &variables)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QString connectionName = QStringLiteral("private-bus-activation-env");
    QDBusConnection bus = connect(connectionName);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(variables);
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}
