// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dummy_xorg.h"

#include <QDir>
#include <QFile>

namespace {

const QString ConfigName = QStringLiteral("xorg.conf");
const QString LogName = QStringLiteral("Xorg.log");
const QString ConfigDirName = QStringLiteral("xorg.conf.d");

// Enough video memory for two large screens side by side at 24 bits.
constexpr int VideoRamKiB = 256 * 1024;

// The first output starts at the given size, one of the modes named here,
// which are what xrandr --mode may choose later; xrandr --newmode/--addmode
// gives it others. The server's built-in modes lack the wide ones.
QByteArray config(QSize screenSize)
{
    return QStringLiteral(R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam %1
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
    Modeline "1024x600" 48.96 1024 1064 1168 1312 600 601 604 622 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual %2 %3
        Modes "%2x%3" %4
    EndSubSection
EndSection
)")
            .arg(VideoRamKiB)
            .arg(screenSize.width())
            .arg(screenSize.height())
            .arg(QStringLiteral(R"("1920x1080" "1280x1024" "1024x768" "1024x600" "800x600")"))
            .toUtf8();
}

} // namespace

DummyXorg::DummyXorg(QSize screenSize)
{
    if (!_directory.isValid() || !QDir(_directory.path()).mkdir(ConfigDirName))
        return;
    QFile file(_directory.filePath(ConfigName));
    const QByteArray text = config(screenSize);
    _valid = file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QStringList DummyXorg::arguments() const
{
    return { QStringLiteral("-config"),    _directory.filePath(ConfigName),
             QStringLiteral("-configdir"), _directory.filePath(ConfigDirName),
             QStringLiteral("-logfile"),   _directory.filePath(LogName),
             QStringLiteral("-displayfd"), QStringLiteral("1"),
             QStringLiteral("-nolisten"),  QStringLiteral("tcp"),
             QStringLiteral("-noreset"),   QStringLiteral("-novtswitch"),
             QStringLiteral("-sharevts") };
}

QString DummyXorg::log() const
{
    QFile file(_directory.filePath(LogName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
