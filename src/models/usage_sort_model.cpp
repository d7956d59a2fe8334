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
    for (const QMetaObject::Connection &connection : std::as_const(_sourceConnections))
        disconnect(connection);
    _sourceConnections.clear();
    _forgetKeys();
    // Connected before the proxy's own handlers, which re-sort: the keys
    // follow the rows first.
    if (model) {
        _sourceConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, &UsageSortModel::_onRowsInserted),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &UsageSortModel::_onRowsRemoved),
            connect(model, &QAbstractItemModel::dataChanged, this, &UsageSortModel::_onDataChanged),
            connect(model, &QAbstractItemModel::rowsMoved, this, &UsageSortModel::_forgetKeys),
            connect(model, &QAbstractItemModel::layoutChanged, this, &UsageSortModel::_forgetKeys),
            connect(model, &QAbstractItemModel::modelReset, this, &UsageSortModel::_forgetKeys),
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
        if (_nameKeys.size() < rows)
            _nameKeys.resize(rows);
        order = _keyOf(left).compare(_keyOf(right));
    } else {
        // Every other column sorts by a double.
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

const QCollatorSortKey &UsageSortModel::_keyOf(const QModelIndex &name) const
{
    std::optional<QCollatorSortKey> &key = _nameKeys[size_t(name.row())];
    if (!key)
        key = _collator.sortKey(name.data(sortRole()).toString());
    return *key;
}

void UsageSortModel::_onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || size_t(first) >= _nameKeys.size())
        return;
    _nameKeys.insert(_nameKeys.begin() + first, size_t(last - first + 1), std::nullopt);
}

void UsageSortModel::_onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || size_t(first) >= _nameKeys.size())
        return;
    const auto end = qMin(size_t(last) + 1, _nameKeys.size());
    _nameKeys.erase(_nameKeys.begin() + first, _nameKeys.begin() + qsizetype(end));
}

void UsageSortModel::_onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (topLeft.parent().isValid() || topLeft.column() > UsageTableModel::NameColumn
        || bottomRight.column() < UsageTableModel::NameColumn)
        return;
    for (size_t row = size_t(topLeft.row()); row <= size_t(bottomRight.row()) && row < _nameKeys.size(); ++row)
        _nameKeys[row].reset();
}

void UsageSortModel::_forgetKeys()
{
    _nameKeys.clear();
}
