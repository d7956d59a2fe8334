// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_order.h"

#include "usage_model.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// -1, 0 or 1 as a sorts before, with or after b, smaller first.
template<typename T>
int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

QList<UsageStat> sortedUsageStats(const QList<UsageStat> &rows, int column, Qt::SortOrder direction)
{
    if (column < 0)
        return rows;

    // Names as the user's language orders them, numbers within them by value.
    std::vector<QCollatorSortKey> nameKeys;
    if (column == UsageTableModel::NameColumn) {
        QCollator collator;
        collator.setNumericMode(true);
        nameKeys.reserve(size_t(rows.size()));
        for (const UsageStat &stat : rows)
            nameKeys.push_back(collator.sortKey(stat.app_name));
    }
    const auto compareBy = [&](qsizetype a, qsizetype b) {
        const UsageStat &first = rows.at(a);
        const UsageStat &second = rows.at(b);
        switch (column) {
        case UsageTableModel::NameColumn:
            return nameKeys[size_t(a)].compare(nameKeys[size_t(b)]);
        case UsageTableModel::TotalTimeColumn:
            return compareValues(first.total_time, second.total_time);
        case UsageTableModel::SessionCountColumn:
            return compareValues(first.session_count, second.session_count);
        default:
            return compareValues(first.percentage, second.percentage);
        }
    };
    // Ties go to the larger total, then stay as they are.
    const auto before = [&](qsizetype a, qsizetype b) {
        const int order = compareBy(a, b);
        if (order != 0)
            return direction == Qt::AscendingOrder ? order < 0 : order > 0;
        return rows.at(a).total_time > rows.at(b).total_time;
    };

    std::vector<qsizetype> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    // The rows mostly come in the order shown: total time, largest first.
    if (std::is_sorted(order.cbegin(), order.cend(), before))
        return rows;
    std::stable_sort(order.begin(), order.end(), before);
    QList<UsageStat> sorted;
    sorted.reserve(rows.size());
    for (const qsizetype row : order)
        sorted.append(rows.at(row));
    return sorted;
}
