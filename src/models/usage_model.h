// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <array>

class AppColours;

// The statistics rows as a read-only table: name, total time, sessions,
// share. A row stands for one application (the key in desktop_file) from
// its first appearance until the rows are emptied; the rows keep the order
// the applications came in, and views sort them through a proxy.
class UsageTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, TotalTimeColumn, SessionCountColumn, PercentageColumn, ColumnCount };
    enum Role {
        // What a column sorts by: the name, or the number its text shows as a double.
        SortRole = Qt::UserRole,
        // The share column's share of the whole, 0 to 1, for a bar to draw.
        ShareRole,
    };

    explicit UsageTableModel(const QList<UsageStat> &rows = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Titles, and the order a first click on a title sorts in: names A to Z,
    // numbers largest first.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The colours of the names' marks, none while null; not owned.
    void set_colours(AppColours *colours);

    // Takes the rows given, matched to the present ones by application: an
    // application not seen before gets a new row at the end, a known one
    // changes in place, and views are told which cells now read
    // differently. A known application missing from a list keeps its row as
    // it was; an empty list, as after Clear, empties the table.
    void update_data(const QList<UsageStat> &rows);

private:
    static QString _format_duration(double seconds);
    // Appends the rows of applications not seen before.
    void _append_rows(const QList<UsageStat> &rows);
    // Takes the new values of the known rows and tells views, one signal
    // per block of cells that read differently.
    void _update_rows(const QList<UsageStat> &rows);

    QList<UsageStat> _data;
    // The row of each application.
    QHash<QString, int> _row_of;
    AppColours *_colours = nullptr;
    const std::array<QString, ColumnCount> _headers;
};
