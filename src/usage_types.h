// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The application in front. The empty record (all fields empty) stands for
// "no active application".
struct AppInfo
{
    QString name;
    QString desktop_file;
    QString window_path;

    // Usage is accounted per desktop file; applications without one by name.
    QString app_key() const { return desktop_file.isEmpty() ? name : desktop_file; }
};

// One finished session. Instants are wall-clock seconds since the epoch;
// they are turned into local date-times only when shown or written.
struct SessionRecord
{
    double start = 0;
    double end = 0;
    double duration = 0;
};

// The ledger entry of one app key.
struct UsageRecord
{
    double total_time = 0;
    QList<SessionRecord> sessions;
    QString name;
};

// One row of the statistics; desktop_file holds the app key.
struct UsageStat
{
    QString app_name;
    QString desktop_file;
    double total_time = 0;
    qsizetype session_count = 0;
    double percentage = 0;
};

// The running session.
struct CurrentAppInfo
{
    QString name;
    QString desktop_file;
    double current_session_duration = 0;
    double current_session_start = 0;
};

Q_DECLARE_METATYPE(AppInfo)
Q_DECLARE_METATYPE(UsageStat)
