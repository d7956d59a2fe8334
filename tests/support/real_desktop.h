// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

// What the end-to-end tests take from the machine: the X tools, the clients
// they start and the real BAMF daemon with its D-Bus service file.
namespace RealDesktop {

inline const QString SessionServiceDir = QStringLiteral("/usr/share/dbus-1/services");
inline const QString BamfDaemon = QStringLiteral("/usr/libexec/bamf/bamfdaemon");
inline const QString BamfServiceFile = SessionServiceDir + QStringLiteral("/org.ayatana.bamf.service");

// What is missing, or an empty text when everything is there. The suite
// installs all of it, so a gap is a broken setup, not a reason to skip.
inline QString missingParts()
{
    static const QStringList programs = { QStringLiteral("Xvfb"),    QStringLiteral("openbox"),
                                          QStringLiteral("xdotool"), QStringLiteral("wmctrl"),
                                          QStringLiteral("xterm"),   QStringLiteral("xeyes"),
                                          QStringLiteral("dbus-daemon") };
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps.sh test)").arg(program);
    }
    if (!QFileInfo(BamfDaemon).isExecutable() || !QFileInfo::exists(BamfServiceFile))
        return QStringLiteral("bamfdaemon is not installed: %1 or %2 missing").arg(BamfDaemon, BamfServiceFile);
    return {};
}

} // namespace RealDesktop
