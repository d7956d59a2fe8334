// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <array>

// The statistics rows as a read-only table: name, total time, sessions, share.
class UsageTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, TotalTimeColumn, SessionCountColumn, PercentageColumn, ColumnCount };

    explicit UsageTableModel(const QList<UsageStat> &rows = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Titles, and the order a first click on a title sorts in: names A to Z,
    // numbers largest first.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Orders the rows by a column, ties in the order update_data() was given
    // them, and keeps that order through later updates. Until it is called
    // the rows keep the order given; a column out of range returns to it
    // from the next update on.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Makes the rows those given, in their order, or in the sort order once
    // sort() chose one. The rows are matched to the present ones by
    // application (the key in desktop_file) and changed in place: cells whose
    // text changed, rows inserted, removed or moved. Selections, the current
    // cell and other persistent indexes stay with their application and go
    // with a removed row.
    void update_data(const QList<UsageStat> &rows);

private:
    static QString _format_duration(double seconds);
    // The row of key at or after from; -1 when there is none.
    qsizetype _row_of(const QString &key, qsizetype from) const;
    // Takes the new values of a row and tells views which cells now read differently.
    void _update_row(int row, const UsageStat &stat);

    QList<UsageStat> _data;
    const std::array<QString, ColumnCount> _headers;
    int _sort_column = -1;
    Qt::SortOrder _sort_order = Qt::AscendingOrder;
};
