// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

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

// One session where the timeline lays it out: its application and its wall
// instants, the end being the start plus the session's duration.
struct SessionSpan
{
    QString appKey;
    QString appName;
    double start = 0;
    double end = 0;
};

// What a caller has not read yet of the sessions since recording began, so
// that a timeline refreshed every few seconds copies only what is new.
struct SessionLog
{
    // Counts the Clears: a log of another generation than the one read
    // before replaces everything read before.
    quint64 generation = 0;
    // Wall instants: when recording began (the start of the run or the last
    // Clear), and when this log was read.
    double recordStart = 0;
    double now = 0;
    // The index of the first of sessions among all finished since recordStart.
    qsizetype from = 0;
    // Finished sessions in the order they ended.
    QList<SessionSpan> sessions;
    // The running session, up to now.
    std::optional<SessionSpan> running;
};

Q_DECLARE_METATYPE(AppInfo)
Q_DECLARE_METATYPE(UsageStat)
