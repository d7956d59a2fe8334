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
    _name_keys.clear();
    QSortFilterProxyModel::setSourceModel(model);
    // Rows go only all at once, on Clear: the names' keys go with them.
    if (model) {
        const auto forget = [this] { _name_keys.clear(); };
        _source_connections = { connect(model, &QAbstractItemModel::rowsRemoved, this, forget),
                                connect(model, &QAbstractItemModel::modelReset, this, forget) };
    }
}

bool UsageSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant first = left.data(sortRole());
    const QVariant second = right.data(sortRole());
    int order = 0;
    if (left.column() == UsageTableModel::NameColumn) {
        order = _key_of(first.toString()).compare(_key_of(second.toString()));
    } else {
        const QPartialOrdering compared = QVariant::compare(first, second);
        order = compared == QPartialOrdering::Less ? -1 : compared == QPartialOrdering::Greater ? 1 : 0;
    }
    if (order != 0)
        return order < 0;
    // Descending order asks lessThan(right, left): the rows' own order is
    // turned too, so ties come out in it either way.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

const QCollatorSortKey &UsageSortModel::_key_of(const QString &name) const
{
    auto found = _name_keys.find(name);
    if (found == _name_keys.end())
        found = _name_keys.insert(name, _collator.sortKey(name));
    return *found;
}
