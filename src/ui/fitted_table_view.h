// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMetaObject>
#include <QTableView>

#include <vector>

class QAbstractProxyModel;

// A table view whose fitted columns are as wide as their widest cell or their
// title, as QHeaderView::ResizeToContents makes them, but measured cell by
// cell as the model reports changes, where ResizeToContents measures every
// cell of the column on every change. Off screen (hidden or minimized)
// nothing is measured; the columns catch up when the view is shown again.
// Behind a proxy that sorts (a QAbstractProxyModel), the cells are followed
// in the rows of the model under it, which a sort leaves alone: a click on
// a title measures nothing. A proxy must show every row of its source.
class FittedTableView : public QTableView
{
    Q_OBJECT

public:
    using QTableView::QTableView;

    void setModel(QAbstractItemModel *model) override;
    // The columns to fit; their sections become fixed in size.
    void setFittedColumns(const QList<int> &columns);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct FittedColumn
    {
        int column = 0;
        int titleWidth = 0;
        std::vector<int> cellWidths; // one a row, in the measured model's row order
    };

    // Follows the model whose rows are measured: the view's own, or the
    // source of its proxy.
    void _followRows();
    // The view's index of a cell of the measured model.
    QModelIndex _viewIndex(int row, int column) const;
    // Whether the widths already have one entry a row: everything was
    // measured again while the rows changed, before their signal came here.
    bool _countsRows() const;
    void _onRowsInserted(const QModelIndex &parent, int first, int last);
    void _onRowsRemoved(const QModelIndex &parent, int first, int last);
    void _onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    // Everything measured again, when shown; at once when on screen.
    void _invalidateAll();
    void _measureAll();
    void _measure(int firstRow, int lastRow, int firstColumn, int lastColumn);
    void _fit();

    QList<FittedColumn> _fitted;
    QAbstractProxyModel *_proxy = nullptr;
    QAbstractItemModel *_measured = nullptr;
    QList<QMetaObject::Connection> _connections;
    bool _onScreen = false;
    bool _stale = true;
};
