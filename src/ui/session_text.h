// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// How the window words a running session.

// "1小时 0分钟 5秒", "1分钟 5秒", "5秒": no leading zeros, the largest unit first.
QString sessionDurationText(double seconds);

// The session line in its pieces, so that only the duration is shaped again
// as it changes every second.
QStringList sessionLineSegments(const QString &duration_str, const QString &start_time);

// The session line of a long session: the room the line asks for, so that it
// never asks for more as the session goes on.
QString sessionLineSizeSample();
