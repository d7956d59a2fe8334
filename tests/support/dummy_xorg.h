// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

// How Xorg runs with the dummy video driver: a server with no hardware
// whose screens xrandr can resize, add and remove under running windows,
// which Xvfb cannot. Its configuration, log and an empty configuration
// directory live in a directory of the test's own, so nothing of the
// machine's X setup is read. Runs as root without a VT to switch to.
class DummyXorg
{
public:
    static inline const QString Program = QStringLiteral("Xorg");

    // The first screen's size, one of the usual modes (1920x1080, 1024x768,
    // 1024x600, ...); xrandr may make the framebuffer larger later.
    explicit DummyXorg(QSize screenSize);

    bool isValid() const { return _valid; }
    // The server's arguments; it reports its display number on standard output.
    QStringList arguments() const;
    // The server's log, for failure messages.
    QString log() const;

private:
    QTemporaryDir _directory;
    bool _valid = false;
};
