// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fitted_table_view.h"

#include <QAbstractItemDelegate>
#include <QAbstractProxyModel>
#include <QEvent>
#include <QHeaderView>

#include <algorithm>

void FittedTableView::setModel(QAbstractItemModel *newModel)
{
    QTableView::setModel(newModel);
    _followRows();
}

void FittedTableView::_followRows()
{
    for (const QMetaObject::Connection &connection : std::as_const(_connections))
        disconnect(connection);
    _connections.clear();
    QAbstractItemModel *shown = model();
    _proxy = qobject_cast<QAbstractProxyModel *>(shown);
    _measured = _proxy ? _proxy->sourceModel() : shown;
    if (_proxy)
        _connections << connect(_proxy, &QAbstractProxyModel::sourceModelChanged, this, &FittedTableView::_followRows);
    if (_measured) {
        // The proxy took its source's signals first, so its rows are up to date when these come.
        _connections << connect(_measured, &QAbstractItemModel::rowsInserted, this, &FittedTableView::_onRowsInserted)
                     << connect(_measured, &QAbstractItemModel::rowsRemoved, this, &FittedTableView::_onRowsRemoved)
                     << connect(_measured, &QAbstractItemModel::dataChanged, this, &FittedTableView::_onDataChanged)
                     << connect(_measured, &QAbstractItemModel::rowsMoved, this, &FittedTableView::_invalidateAll)
                     << connect(_measured, &QAbstractItemModel::modelReset, this, &FittedTableView::_invalidateAll)
                     << connect(_measured, &QAbstractItemModel::layoutChanged, this, &FittedTableView::_invalidateAll)
                     << connect(_measured, &QAbstractItemModel::headerDataChanged, this,
                                [this](Qt::Orientation orientation) {
                                    if (orientation == Qt::Horizontal)
                                        _invalidateAll();
                                });
    }
    _invalidateAll();
}

QModelIndex FittedTableView::_viewIndex(int row, int column) const
{
    const QModelIndex cell = _measured->index(row, column);
    return _proxy ? _proxy->mapFromSource(cell) : cell;
}

void FittedTableView::setFittedColumns(const QList<int> &columns)
{
    _fitted.clear();
    for (const int column : columns) {
        // Fixed keeps the user from dragging the section and the header from sizing it, while
        // resizeSection in _fit still works.
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        _fitted.append({ column, 0, {} });
    }
    _invalidateAll();
}

void FittedTableView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // Must be set before _measureAll, because _measure returns without measuring while this is
    // false.
    _onScreen = true;
    if (_stale)
        _measureAll();
}

void FittedTableView::hideEvent(QHideEvent *event)
{
    // Also sent, spontaneously, when the window is minimized.
    _onScreen = false;
    QTableView::hideEvent(event);
}

void FittedTableView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _invalidateAll();
}

bool FittedTableView::_countsRows() const
{
    return _fitted.isEmpty() || _fitted.first().cellWidths.size() == size_t(_measured->rowCount());
}

void FittedTableView::_onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!_countsRows())
        for (FittedColumn &fitted : _fitted)
            fitted.cellWidths.insert(fitted.cellWidths.begin() + first, size_t(last - first + 1), 0);
    _measure(first, last, 0, _measured->columnCount() - 1);
}

void FittedTableView::_onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!_countsRows())
        for (FittedColumn &fitted : _fitted)
            fitted.cellWidths.erase(fitted.cellWidths.begin() + first, fitted.cellWidths.begin() + last + 1);
    if (_onScreen)
        _fit();
}

void FittedTableView::_onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (topLeft.parent().isValid())
        return;
    _measure(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column());
}

void FittedTableView::_invalidateAll()
{
    _stale = true;
    if (_onScreen)
        _measureAll();
}

void FittedTableView::_measureAll()
{
    const int rows = _measured ? _measured->rowCount() : 0;
    for (FittedColumn &fitted : _fitted) {
        fitted.cellWidths.assign(size_t(rows), 0);
        fitted.titleWidth = horizontalHeader()->sectionSizeHint(fitted.column);
    }
    _stale = false;
    if (rows > 0)
        _measure(0, rows - 1, 0, _measured->columnCount() - 1);
    else
        _fit();
}

void FittedTableView::_measure(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    if (!_onScreen) {
        _stale = true;
        return;
    }
    if (_stale) {
        _measureAll();
        return;
    }
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    bool changed = false;
    for (FittedColumn &fitted : _fitted) {
        if (fitted.column < firstColumn || fitted.column > lastColumn)
            continue;
        for (int row = firstRow; row <= lastRow; ++row) {
            const QModelIndex index = _viewIndex(row, fitted.column);
            const int width = index.isValid() ? itemDelegateForIndex(index)->sizeHint(option, index).width() : 0;
            int &known = fitted.cellWidths[size_t(row)];
            changed = changed || known != width;
            known = width;
        }
    }
    if (changed)
        _fit();
}

// With a widest cell of 80 and the grid shown, a title of 60 gives 81 and a title of 120 gives
// 120, each then held within the header's smallest and largest section size. A column without
// cells falls back to its title.
void FittedTableView::_fit()
{
    QHeaderView *header = horizontalHeader();
    // As ResizeToContents does: the grid line takes a pixel of the widest cell.
    const int gridWidth = showGrid() ? 1 : 0;
    for (const FittedColumn &fitted : _fitted) {
        const auto widest = std::max_element(fitted.cellWidths.cbegin(), fitted.cellWidths.cend());
        const int cells = widest == fitted.cellWidths.cend() ? 0 : *widest;
        const int width = qBound(header->minimumSectionSize(), qMax(cells + gridWidth, fitted.titleWidth),
                                 header->maximumSectionSize());
        if (header->sectionSize(fitted.column) != width)
            header->resizeSection(fitted.column, width);
    }
}
