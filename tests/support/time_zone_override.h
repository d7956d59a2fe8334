// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Puts the process in the given time zone (a TZ value such as
// "Europe/Berlin") for as long as it lives, so local times come out the same
// on every machine.
class TimeZoneOverride
{
public:
    explicit TimeZoneOverride(const QByteArray &zone)
        : _hadZone(qEnvironmentVariableIsSet("TZ")), _savedZone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneOverride()
    {
        if (_hadZone)
            qputenv("TZ", _savedZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneOverride(const TimeZoneOverride &) = delete;
    TimeZoneOverride &operator=(const TimeZoneOverride &) = delete;

private:
    bool _hadZone;
    QByteArray _savedZone;
};
