// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The statistics rows as a read-only table: name, total time, sessions, share.
class UsageTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, TotalTimeColumn, SessionCountColumn, PercentageColumn };

    explicit UsageTableModel(const QList<UsageStat> &rows = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces every row; attached views reload completely and lose their selection.
    void update_data(const QList<UsageStat> &rows);

private:
    static QString _format_duration(double seconds);

    QList<UsageStat> _data;
    QStringList _headers;
};
