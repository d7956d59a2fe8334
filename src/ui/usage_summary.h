// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QList>
#include <QString>

// The line above the table that says what its shares are shares of: the time
// recorded, the number of applications and since when (the start of the run
// or the last Clear), "共记录 2小时 13分钟 · 14 个应用 · 自 09:12 起". The
// date is added when recording began on another local day than now.
QString usageSummaryText(const QList<UsageStat> &rows, double recordStart, double now);

// Its parts, which the timeline's description shares: "2小时 13分钟", "13分钟"
// or "45秒"; "09:12", or "12月30日 23:40" when recordStart is on another day than now.
QString recordedDurationText(double seconds);
QString recordStartText(double recordStart, double now);
