// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_model.h"

#include "duration.h"
#include "number_format.h"

#include <QSet>
#include <QVarLengthArray>

namespace {

constexpr int PercentageDecimals = 1;
constexpr int ToolTipTotalDecimals = 0;
constexpr int PaddedWidth = 2;
constexpr int DecimalBase = 10;

QString padded(int value)
{
    return QStringLiteral("%1").arg(value, PaddedWidth, DecimalBase, QLatin1Char('0'));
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
    return parent.isValid() ? 0 : static_cast<int>(_data.size());
}

int UsageTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_headers.size());
}

QVariant UsageTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _data.size() || index.column() >= _headers.size())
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
            return QStringLiteral("桌面文件: %1").arg(app_data.desktop_file);
        case TotalTimeColumn:
            return QStringLiteral("总时间: %1 秒")
                    .arg(fixedDecimals(app_data.total_time, ToolTipTotalDecimals));
        }
        break;
    }
    return {};
}

QVariant UsageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= _headers.size())
        return {};
    return _headers.at(section);
}

void UsageTableModel::update_data(const QList<UsageStat> &rows)
{
    QSet<QString> keys;
    keys.reserve(rows.size());
    for (const UsageStat &stat : rows)
        keys.insert(stat.desktop_file);

    // Rows whose application is gone, bottom up in runs, so the rows above keep their numbers.
    for (qsizetype last = _data.size() - 1; last >= 0; --last) {
        if (keys.contains(_data.at(last).desktop_file))
            continue;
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
        const UsageStat &stat = rows.at(target);
        if (target < _data.size() && _data.at(target).desktop_file == stat.desktop_file) {
            _update_row(int(target), stat);
            continue;
        }
        const qsizetype from = _row_of(stat.desktop_file, target + 1);
        if (from < 0) {
            beginInsertRows({}, int(target), int(target));
            _data.insert(target, stat);
            endInsertRows();
            continue;
        }
        beginMoveRows({}, int(from), int(from), {}, int(target));
        _data.move(from, target);
        endMoveRows();
        _update_row(int(target), stat);
    }

    // Only a list that names an application twice leaves rows over.
    if (_data.size() > rows.size()) {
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
    const UsageStat &old = _data.at(row);
    if (old.app_name == stat.app_name && old.total_time == stat.total_time
        && old.session_count == stat.session_count && old.percentage == stat.percentage)
        return;

    // Views repaint and re-measure what they are told changed; most numbers
    // move without changing what they show.
    static const QList<int> ShownRoles { Qt::DisplayRole, Qt::ToolTipRole };
    QVarLengthArray<QVariant, ColumnCount * 2> before;
    for (int column = 0; column < ColumnCount; ++column)
        for (const int role : ShownRoles)
            before.append(data(index(row, column), role));
    _data[row] = stat;
    for (int column = 0; column < ColumnCount; ++column) {
        const QModelIndex cell = index(row, column);
        for (qsizetype r = 0; r < ShownRoles.size(); ++r) {
            if (data(cell, ShownRoles.at(r)) != before.at(column * ShownRoles.size() + r)) {
                Q_EMIT dataChanged(cell, cell, ShownRoles);
                break;
            }
        }
    }
}

QString UsageTableModel::_format_duration(double seconds)
{
    const DurationParts parts = splitDuration(seconds);
    if (parts.hours > 0)
        return QStringLiteral("%1h %2m %3s").arg(parts.hours).arg(padded(parts.minutes), padded(parts.seconds));
    if (parts.minutes > 0)
        return QStringLiteral("%1m %2s").arg(parts.minutes).arg(padded(parts.seconds));
    return QStringLiteral("%1s").arg(parts.seconds);
}
