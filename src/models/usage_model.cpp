// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_model.h"

#include "duration.h"
#include "number_format.h"
#include "ui/app_colours.h"

#include <vector>

namespace {

constexpr int PercentageDecimals = 1;
constexpr int ToolTipTotalDecimals = 0;
constexpr int PaddedWidth = 2;
constexpr int DecimalBase = 10;
constexpr double WholeShare = 100;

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

using ColumnMask = unsigned;

constexpr ColumnMask bitOf(int column)
{
    return ColumnMask(1) << column;
}

// The columns whose cells read differently with the new values. Most numbers
// move without changing what they show; only a column whose value moved is
// worded again to find out. The key, and with it the row, is the same.
ColumnMask changedColumns(const UsageStat &old, const UsageStat &stat)
{
    ColumnMask changed = 0;
    if (old.app_name != stat.app_name)
        changed |= bitOf(UsageTableModel::NameColumn);
    if (old.total_time != stat.total_time
        && !(sameDuration(old.total_time, stat.total_time)
             && sameFixedDecimals(old.total_time, stat.total_time, ToolTipTotalDecimals)))
        changed |= bitOf(UsageTableModel::TotalTimeColumn);
    if (old.session_count != stat.session_count)
        changed |= bitOf(UsageTableModel::SessionCountColumn);
    if (old.percentage != stat.percentage && !sameFixedDecimals(old.percentage, stat.percentage, PercentageDecimals))
        changed |= bitOf(UsageTableModel::PercentageColumn);
    return changed;
}

} // namespace

UsageTableModel::UsageTableModel(const QList<UsageStat> &rows, QObject *parent)
    : QAbstractTableModel(parent), _headers { QStringLiteral("应用名称"), QStringLiteral("总使用时间"),
                                              QStringLiteral("会话次数"), QStringLiteral("占比") }
{
    _append_rows(rows);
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
            // The row shows as much of a long name as fits; the tip has it whole.
            return QStringLiteral("%1\n桌面文件: %2").arg(app_data.app_name, app_data.desktop_file);
        case TotalTimeColumn:
            return QStringLiteral("总时间: %1 秒").arg(fixedDecimals(app_data.total_time, ToolTipTotalDecimals));
        }
        break;
    case Qt::DecorationRole:
        if (col == NameColumn && _colours)
            return _colours->colourOf(app_data.desktop_file);
        break;
    case SortRole:
        switch (col) {
        case NameColumn:
            return app_data.app_name;
        case TotalTimeColumn:
            return app_data.total_time;
        case SessionCountColumn:
            // As a double like the other numbers: a sort compares them without converting.
            return double(app_data.session_count);
        case PercentageColumn:
            return app_data.percentage;
        }
        break;
    case ShareRole:
        if (col == PercentageColumn)
            return app_data.percentage / WholeShare;
        break;
    }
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

void UsageTableModel::set_colours(AppColours *colours)
{
    _colours = colours;
    if (_data.isEmpty())
        return;
    // Given out in the order the applications came in, as for later rows.
    if (_colours)
        for (const UsageStat &stat : std::as_const(_data))
            _colours->colourOf(stat.desktop_file);
    Q_EMIT dataChanged(index(0, NameColumn), index(int(_data.size() - 1), NameColumn), { Qt::DecorationRole });
}

void UsageTableModel::update_data(const QList<UsageStat> &rows)
{
    if (rows.isEmpty()) {
        if (_data.isEmpty())
            return;
        beginRemoveRows({}, 0, int(_data.size() - 1));
        _data.clear();
        _row_of.clear();
        endRemoveRows();
        return;
    }
    _update_rows(rows);
    _append_rows(rows);
}

void UsageTableModel::_append_rows(const QList<UsageStat> &rows)
{
    const qsizetype first = _data.size();
    QList<UsageStat> added;
    QHash<QString, qsizetype> addedAt;
    for (const UsageStat &stat : rows) {
        if (_row_of.contains(stat.desktop_file))
            continue;
        // A list that names an application twice: its last values count.
        const auto known = addedAt.constFind(stat.desktop_file);
        if (known != addedAt.cend()) {
            added[*known] = stat;
            continue;
        }
        addedAt.insert(stat.desktop_file, added.size());
        added.append(stat);
    }
    if (added.isEmpty())
        return;

    beginInsertRows({}, int(first), int(first + added.size() - 1));
    _data.append(added);
    for (qsizetype row = first; row < _data.size(); ++row) {
        const QString &key = _data.at(row).desktop_file;
        _row_of.insert(key, int(row));
        // Colours go out in the order applications first appear.
        if (_colours)
            _colours->colourOf(key);
    }
    endInsertRows();
}

void UsageTableModel::_update_rows(const QList<UsageStat> &rows)
{
    // The last values given for each known row; a list may name one twice.
    std::vector<const UsageStat *> latest(size_t(_data.size()), nullptr);
    for (const UsageStat &stat : rows) {
        const auto found = _row_of.constFind(stat.desktop_file);
        if (found != _row_of.cend())
            latest[size_t(*found)] = &stat;
    }
    std::vector<ColumnMask> changed(latest.size(), 0);
    for (size_t row = 0; row < latest.size(); ++row) {
        if (!latest[row])
            continue;
        changed[row] = changedColumns(_data.at(qsizetype(row)), *latest[row]);
        _data[qsizetype(row)] = *latest[row];
    }

    // Neighbouring rows whose same columns changed make one block; within a
    // row, neighbouring columns do.
    static const QList<int> ShownRoles { Qt::DisplayRole, Qt::ToolTipRole, SortRole, ShareRole };
    const int count = int(changed.size());
    for (int first = 0; first < count;) {
        const ColumnMask columns = changed[size_t(first)];
        int last = first;
        while (last + 1 < count && changed[size_t(last + 1)] == columns)
            ++last;
        for (int column = 0; columns != 0 && column < ColumnCount;) {
            if (!(columns & bitOf(column))) {
                ++column;
                continue;
            }
            int lastColumn = column;
            while (lastColumn + 1 < ColumnCount && (columns & bitOf(lastColumn + 1)))
                ++lastColumn;
            Q_EMIT dataChanged(index(first, column), index(last, lastColumn), ShownRoles);
            column = lastColumn + 1;
        }
        first = last + 1;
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
