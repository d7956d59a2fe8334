// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_model.h"

#include "duration.h"
#include "number_format.h"
#include "usage_order.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Feeds usage rows to Qt views and carries each new list over into the rows already shown. Both
// sort() and update_data() take their order from sortedUsageStats() with the remembered column and
// direction, then match rows by desktop_file. The first reports a layout change and remaps
// persistent indexes itself; the second reports removals, insertions and moves one by one, editing
// _data between each begin and end call so that Qt can shift those indexes. Cell changes are
// signalled only when the text shown would differ.
constexpr int PercentageDecimals = 1;
constexpr int ToolTipTotalDecimals = 0;
constexpr int PaddedWidth = 2;
constexpr int DecimalBase = 10;

QString padded(int value)
{
    return QStringLiteral("%1").arg(value, PaddedWidth, DecimalBase, QLatin1Char('0'));
}

// Compares the same parts that _format_duration() prints, so a match means the same cell text
// without building either string.
bool sameDuration(double a, double b)
{
    const DurationParts first = splitDuration(a);
    const DurationParts second = splitDuration(b);
    return first.hours == second.hours && first.minutes == second.minutes && first.seconds == second.seconds;
}

} // namespace

UsageTableModel::UsageTableModel(const QList<UsageStat> &rows, QObject *parent)
    : QAbstractTableModel(parent),
      _data(rows),
      _headers { QStringLiteral("应用名称"), QStringLiteral("总使用时间"), QStringLiteral("会话次数"),
                 QStringLiteral("占比") }
{
}

int UsageTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, so a valid parent must report zero rows, as Qt expects of a table.
    return parent.isValid() ? 0 : static_cast<int>(_data.size());
}

int UsageTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UsageTableModel::data(const QModelIndex &index, int role) const
{
    // No index is an ordinary question; one of another model or past the
    // rows is a caller's mistake, and checkIndex() says so in the log.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UsageStat &app_data = _data.at(index.row());
    const int col = index.column();

    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case NameColumn:
            return app_data.app_name;
        case TotalTimeColumn:
            return _format_duration(app_data.total_time);
        case SessionCountColumn:
            return QString::number(app_data.session_count);
        case PercentageColumn:
            // The share is already in percent and is not scaled here: 12.34 shows as "12.3%".
            return fixedDecimals(app_data.percentage, PercentageDecimals) + QLatin1Char('%');
        }
        break;
    case Qt::TextAlignmentRole:
        if (col == NameColumn)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole:
        switch (col) {
        case NameColumn:
            return QStringLiteral("桌面文件: %1").arg(app_data.desktop_file);
        case TotalTimeColumn:
            return QStringLiteral("总时间: %1 秒")
                    .arg(fixedDecimals(app_data.total_time, ToolTipTotalDecimals));
        }
        break;
    }
    // An invalid QVariant tells the view there is nothing for this role, so the session and share
    // columns get no tool tip.
    return {};
}

QVariant UsageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check also guards the lookup in _headers; vertical headers get no text from here.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return _headers.at(size_t(section));
    case Qt::InitialSortOrderRole:
        return int(section == NameColumn ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    return {};
}

void UsageTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount) {
        _sort_column = -1;
        return;
    }
    _sort_column = column;
    _sort_order = order;
    const QList<UsageStat> sorted = sortedUsageStats(_data, _sort_column, _sort_order);
    // Both lists have the same length, so comparing against _data from its start stays in bounds.
    // When no key changes place, views are told nothing.
    if (std::equal(sorted.cbegin(), sorted.cend(), _data.cbegin(), [](const UsageStat &a, const UsageStat &b) {
            return a.desktop_file == b.desktop_file;
        }))
        return;

    Q_EMIT layoutAboutToBeChanged({}, VerticalSortHint);
    // Rows are told apart by their key; a list that names one twice keeps its order.
    QHash<QString, int> new_rows;
    new_rows.reserve(sorted.size());
    // insert() replaces an earlier entry, so walking upwards leaves the topmost row of a repeated
    // key: for a, b, a the entry for a is first 2, then 0.
    for (qsizetype row = sorted.size() - 1; row >= 0; --row)
        new_rows.insert(sorted.at(row).desktop_file, int(row));
    // Read after layoutAboutToBeChanged, since listeners may create persistent indexes in response
    // to that signal.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // The held rows are numbers in the old order, so this lookup has to finish before _data is
    // replaced.
    for (const QModelIndex &held : before)
        after.append(index(new_rows.value(_data.at(held.row()).desktop_file), held.column()));
    _data = sorted;
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, VerticalSortHint);
}

void UsageTableModel::update_data(const QList<UsageStat> &given)
{
    const QList<UsageStat> rows = sortedUsageStats(given, _sort_column, _sort_order);
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const UsageStat &stat : rows)
        keys.insert(stat.desktop_file);

    // Rows whose application is gone, bottom up in runs, so the rows above keep their numbers.
    for (qsizetype last = _data.size() - 1; last >= 0; --last) {
        if (keys.contains(_data.at(last).desktop_file))
            continue;
        // Grows the run upwards so that neighbours go in one removal. With A, B, C, D and only A
        // and D kept, last is 2 and first becomes 1; after the removal last is 1, where D now
        // sits, and the loop goes on with A.
        qsizetype first = last;
        while (first > 0 && !keys.contains(_data.at(first - 1).desktop_file))
            --first;
        beginRemoveRows({}, int(first), int(last));
        _data.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }

    // Then, top down, every position gets its application: kept, moved up from below, or new.
    for (qsizetype target = 0; target < rows.size(); ++target) {
        // At this point the rows above target already match the new list and are not touched
        // again.
        const UsageStat &stat = rows.at(target);
        if (target < _data.size() && _data.at(target).desktop_file == stat.desktop_file) {
            _update_row(int(target), stat);
            continue;
        }
        // The search can start below target, because the row there has just been found to differ
        // or does not exist.
        const qsizetype from = _row_of(stat.desktop_file, target + 1);
        if (from < 0) {
            beginInsertRows({}, int(target), int(target));
            _data.insert(target, stat);
            endInsertRows();
            continue;
        }
        // The destination names the row to insert before, and from is always greater than target,
        // so the move is one Qt accepts. Going from A, B, C to C, A, B takes a single move from 2
        // to 0; A and B then match where they stand.
        beginMoveRows({}, int(from), int(from), {}, int(target));
        _data.move(from, target);
        endMoveRows();
        // The moved row still carries its old numbers.
        _update_row(int(target), stat);
    }

    // Only a list that names an application twice leaves rows over.
    if (_data.size() > rows.size()) {
        // With A twice in the table and once in the new list, both rows survive the removal pass,
        // and the second is cut off here.
        beginRemoveRows({}, int(rows.size()), int(_data.size() - 1));
        _data.resize(rows.size());
        endRemoveRows();
    }
}

qsizetype UsageTableModel::_row_of(const QString &key, qsizetype from) const
{
    for (qsizetype row = from; row < _data.size(); ++row)
        if (_data.at(row).desktop_file == key)
            return row;
    return -1;
}

void UsageTableModel::_update_row(int row, const UsageStat &stat)
{
    // Views repaint and re-measure what they are told changed; most numbers
    // move without changing what they show, and only a column whose value
    // moved is worded again to find out. The key, and with it the name's
    // tool tip, is the row's own.
    const UsageStat &old = _data.at(row);
    std::array<bool, ColumnCount> changed {};
    changed[NameColumn] = old.app_name != stat.app_name;
    // This column shows the total twice, split into units in the cell and as whole seconds in the
    // tool tip, so both texts must agree for the change to go unreported.
    changed[TotalTimeColumn] = old.total_time != stat.total_time
            && !(sameDuration(old.total_time, stat.total_time)
                 && sameFixedDecimals(old.total_time, stat.total_time, ToolTipTotalDecimals));
    changed[SessionCountColumn] = old.session_count != stat.session_count;
    // A share going from 12.31 to 12.34 still reads "12.3" and is not signalled; going on to 12.36
    // it reads "12.4" and is.
    changed[PercentageColumn] = old.percentage != stat.percentage
            && !sameFixedDecimals(old.percentage, stat.percentage, PercentageDecimals);
    // The comparisons have to come before this, as old refers into _data, and the signals after
    // it, as a view may call data() while handling them.
    _data[row] = stat;

    // The other roles data() answers depend on the column alone, so new values cannot change them.
    static const QList<int> ShownRoles { Qt::DisplayRole, Qt::ToolTipRole };
    for (int column = 0; column < ColumnCount; ++column) {
        if (changed[size_t(column)]) {
            const QModelIndex cell = index(row, column);
            Q_EMIT dataChanged(cell, cell, ShownRoles);
        }
    }
}

// Starts at the largest unit that is not zero and pads only the units after it, so 1, 2 and 5 give
// "1h 02m 05s", and 2 minutes 5 seconds give "2m 05s". With no hours or minutes the seconds stand
// alone, down to "0s".
QString UsageTableModel::_format_duration(double seconds)
{
    const DurationParts parts = splitDuration(seconds);
    if (parts.hours > 0)
        return QStringLiteral("%1h %2m %3s").arg(parts.hours).arg(padded(parts.minutes), padded(parts.seconds));
    if (parts.minutes > 0)
        return QStringLiteral("%1m %2s").arg(parts.minutes).arg(padded(parts.seconds));
    return QStringLiteral("%1s").arg(parts.seconds);
}
