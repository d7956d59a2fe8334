// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_sort_model.h"

#include "usage_model.h"

UsageSortModel::UsageSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    _collator.setNumericMode(true);
    setSortRole(UsageTableModel::SortRole);
}

void UsageSortModel::setSourceModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(_source_connections))
        disconnect(connection);
    _source_connections.clear();
    _forget_keys();
    // Connected before the proxy's own handlers, which re-sort: the keys
    // follow the rows first.
    if (model) {
        _source_connections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, &UsageSortModel::_on_rows_inserted),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &UsageSortModel::_on_rows_removed),
            connect(model, &QAbstractItemModel::dataChanged, this, &UsageSortModel::_on_data_changed),
            connect(model, &QAbstractItemModel::rowsMoved, this, &UsageSortModel::_forget_keys),
            connect(model, &QAbstractItemModel::layoutChanged, this, &UsageSortModel::_forget_keys),
            connect(model, &QAbstractItemModel::modelReset, this, &UsageSortModel::_forget_keys),
        };
    }
    QSortFilterProxyModel::setSourceModel(model);
}

bool UsageSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    int order = 0;
    if (left.column() == UsageTableModel::NameColumn) {
        // Room for both keys first: making the second must not move the first.
        const auto rows = size_t(qMax(left.row(), right.row())) + 1;
        if (_name_keys.size() < rows)
            _name_keys.resize(rows);
        order = _key_of(left).compare(_key_of(right));
    } else {
        // Every other column holds a number, a count well within a double's exact range.
        const double first = left.data(sortRole()).toDouble();
        const double second = right.data(sortRole()).toDouble();
        order = first < second ? -1 : second < first ? 1 : 0;
    }
    if (order != 0)
        return order < 0;
    // Descending order asks lessThan(right, left): the rows' own order is
    // turned too, so ties come out in it either way.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

const QCollatorSortKey &UsageSortModel::_key_of(const QModelIndex &name) const
{
    std::optional<QCollatorSortKey> &key = _name_keys[size_t(name.row())];
    if (!key)
        key = _collator.sortKey(name.data(sortRole()).toString());
    return *key;
}

void UsageSortModel::_on_rows_inserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || size_t(first) >= _name_keys.size())
        return;
    _name_keys.insert(_name_keys.begin() + first, size_t(last - first + 1), std::nullopt);
}

void UsageSortModel::_on_rows_removed(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || size_t(first) >= _name_keys.size())
        return;
    const auto end = qMin(size_t(last) + 1, _name_keys.size());
    _name_keys.erase(_name_keys.begin() + first, _name_keys.begin() + qsizetype(end));
}

void UsageSortModel::_on_data_changed(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (topLeft.parent().isValid() || topLeft.column() > UsageTableModel::NameColumn
        || bottomRight.column() < UsageTableModel::NameColumn)
        return;
    for (size_t row = size_t(topLeft.row()); row <= size_t(bottomRight.row()) && row < _name_keys.size(); ++row)
        _name_keys[row].reset();
}

void UsageSortModel::_forget_keys()
{
    _name_keys.clear();
}
