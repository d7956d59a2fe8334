// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_model.h"

#include "duration.h"
#include "number_format.h"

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
    beginResetModel();
    _data = rows;
    endResetModel();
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
