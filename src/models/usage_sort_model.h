// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <QSortFilterProxyModel>

#include <optional>
#include <vector>

// UsageTableModel's rows in the order of one column, kept in it as the rows
// change: names as the user's language orders them (numbers within them by
// value), the other columns by the number they show. Rows that tie keep the
// order their applications first appeared in, whichever way the column runs.
// A cell is re-sorted when the model reports it reads differently, so rows
// that read the same keep their places until one of them changes.
class UsageSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit UsageSortModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // A name's collation key is made once, the first time its row is
    // compared, and kept until the name or the rows change: comparing two
    // keys is cheap, comparing two names with the collator is not. The row
    // must have its place in _nameKeys.
    const QCollatorSortKey &_keyOf(const QModelIndex &name) const;
    void _onRowsInserted(const QModelIndex &parent, int first, int last);
    void _onRowsRemoved(const QModelIndex &parent, int first, int last);
    void _onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void _forgetKeys();

    QCollator _collator;
    // One a row of the source, in its order.
    mutable std::vector<std::optional<QCollatorSortKey>> _nameKeys;
    QList<QMetaObject::Connection> _sourceConnections;
};
