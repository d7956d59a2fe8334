// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>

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
    // A name's key is made once; comparing two keys is cheap, comparing two
    // names with the collator is not.
    const QCollatorSortKey &_key_of(const QString &name) const;

    QCollator _collator;
    QList<QMetaObject::Connection> _source_connections;
    mutable QHash<QString, QCollatorSortKey> _name_keys;
};
