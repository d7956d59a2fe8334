// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A stand-in for a service the program talks to (the BAMF daemon, logind)
// that answers exactly as a test tells it to. Run as
// `fake_service NAME [SCENARIO-FILE]`, it owns NAME on the bus in
// DBUS_SESSION_BUS_ADDRESS, serving the scenario in the file from the moment
// it does, and prints "ready <unique name>"; the control object is reachable
// under that unique name also after the well-known name has been given up.

#include "fake_service.h"
#include "fake_service_control.h"
#include "sources/bamf_names.h"
#include "sources/logind_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

const char MatcherSignals[] = R"(    <signal name="ActiveWindowChanged">
      <arg name="old_win" type="s"/>
      <arg name="new_win" type="s"/>
    </signal>
)";

const char ManagerSignals[] = R"(    <signal name="PrepareForSleep">
      <arg name="start" type="b"/>
    </signal>
)";

// The object each service this fake can stand for always has.
std::optional<ServedObject> baseObjectOf(const QString &serviceName)
{
    if (serviceName == bamf::Service)
        return ServedObject { bamf::MatcherPath, bamf::MatcherInterface, QString::fromLatin1(MatcherSignals) };
    if (serviceName == logind::Service)
        return ServedObject { logind::ManagerPath, logind::ManagerInterface, QString::fromLatin1(ManagerSignals) };
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    const QString serviceName = arguments.value(1);
    const std::optional<ServedObject> base = baseObjectOf(serviceName);
    if (arguments.size() < 2 || arguments.size() > 3 || !base) {
        std::fprintf(stderr, "usage: fake_service %s|%s [SCENARIO-FILE]\n", qPrintable(bamf::Service),
                     qPrintable(logind::Service));
        return 2;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_service: no bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    FakeService service(bus, serviceName, *base);
    if (arguments.size() == 3) {
        QFile scenario(arguments.at(2));
        if (!scenario.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fake_service: cannot read %s\n", qPrintable(scenario.fileName()));
            return 1;
        }
        if (const QString error = service.loadScenario(scenario.readAll()); !error.isEmpty()) {
            std::fprintf(stderr, "fake_service: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "fake_service: cannot serve the object tree\n");
        return 1;
    }
    if (!bus.registerService(serviceName)) {
        std::fprintf(stderr, "fake_service: cannot own %s: %s\n", qPrintable(serviceName),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("%s%s\n", FakeServiceControl::ReadyPrefix.constData(), qPrintable(bus.baseService()));
    std::fflush(stdout);
    return app.exec();
}
