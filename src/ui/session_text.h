// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// How the window words a running session.

// "1小时 0分钟 5秒", "1分钟 5秒", "5秒": no leading zeros, the largest unit first.
QString sessionDurationText(double seconds);

// The session line's fixed words, before its duration and before its start.
inline const QString SessionDurationHead = QStringLiteral("\u23F1\uFE0F 当前会话: ");
inline const QString SessionStartHead = QStringLiteral(" | \U0001F550 开始于: ");
