// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A stand-in for the BAMF daemon that answers exactly as a test tells it to.
// It owns BAMF's service name on the bus in DBUS_SESSION_BUS_ADDRESS and prints
// "ready <unique name>" once it does; the control object is reachable under
// that unique name also after the well-known name has been given up.

#include "bamf_names.h"
#include "fake_bamf_control.h"
#include "fake_bamf_service.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_bamf: no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    FakeBamfService service(bus);
    if (!bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "fake_bamf: cannot serve the object tree\n");
        return 1;
    }
    if (!bus.registerService(bamf::Service)) {
        std::fprintf(stderr, "fake_bamf: cannot own %s: %s\n", qPrintable(bamf::Service),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("%s%s\n", FakeBamfControl::ReadyPrefix.constData(), qPrintable(bus.baseService()));
    std::fflush(stdout);
    return app.exec();
}
