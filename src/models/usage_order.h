// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QList>
#include <Qt>

// The rows ordered by one of UsageTableModel's columns: names as the user's
// language orders them (numbers within them by value), the other columns by
// value. Ties go to the larger total time, then keep the order given. A
// column below zero leaves the rows as given.
QList<UsageStat> sortedUsageStats(const QList<UsageStat> &rows, int column, Qt::SortOrder direction);
