// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs one command on a desktop of its own, the one the end-to-end tests use:
// an X display (Xvfb managed by openbox) and a private session bus that
// starts the real BAMF daemon on demand for that display. The command finds
// both in its environment; both are gone when it ends.
//
//   desktop_session COMMAND [ARGUMENT...]     exits with the command's status

#include "child_process.h"
#include "private_bus.h"
#include "real_desktop.h"
#include "x_session.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int UsageError = 2;

int fail(const QString &reason)
{
    std::fprintf(stderr, "desktop_session: %s\n", qPrintable(reason));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList command = app.arguments().mid(1);
    if (command.isEmpty()) {
        std::fprintf(stderr, "usage: desktop_session COMMAND [ARGUMENT...]\n");
        return UsageError;
    }
    const QString missing = RealDesktop::missingParts();
    if (!missing.isEmpty())
        return fail(missing);

    XSession x;
    if (!x.isRunning())
        return fail(x.errorString());
    const std::unique_ptr<PrivateBus> bus = RealDesktop::startBamfBus(x);
    if (!bus)
        return fail(QStringLiteral("the private bus did not start"));

    QProcessEnvironment environment = x.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    ChildProcess child;
    QProcess &process = child.process();
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!child.start(command.constFirst(), command.mid(1), environment))
        return fail(child.errorString());
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
}
