// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class PrivateBus;
class XSession;

// What the end-to-end runs take from the machine (the X tools, the clients
// they start, the real BAMF daemon with its D-Bus service file) and how they
// bring BAMF up on a display of their own.
namespace RealDesktop {

inline const QString SessionServiceDir = QStringLiteral("/usr/share/dbus-1/services");
inline const QString BamfDaemon = QStringLiteral("/usr/libexec/bamf/bamfdaemon");
inline const QString BamfServiceFile = SessionServiceDir + QStringLiteral("/org.ayatana.bamf.service");

// What is missing, or an empty text when everything is there. The suite
// installs all of it, so a gap is a broken setup, not a reason to skip.
QString missingParts();

// A private bus that activates the real BAMF daemon on x's display; nothing
// when the bus did not start.
std::unique_ptr<PrivateBus> startBamfBus(const XSession &x);

// The object path under which BAMF shows an X window.
QString windowPath(quint64 window);

// Has the bus start BAMF and returns once BAMF has announced windowPath in
// front. A freshly started BAMF answers ActiveWindow at once but announces
// that window a moment later; waiting for the announcement keeps it away from
// a tracker, which would open a second session on it.
bool startBamfOn(QDBusConnection connection, const QString &windowPath, int timeoutMs);

} // namespace RealDesktop
