// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fitted_table_view.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>

#include <algorithm>

// Keeps chosen columns as wide as their widest cell or their title by remembering one width for
// each row, so that a change in the model need not measure whole columns again. The model's
// signals connected here lead to _measure, which asks the delegates for the size of the touched
// cells and calls _fit when a width has changed. Changes that can affect every cell, such as a
// reset or a new font, go through _invalidateAll instead. While the view is off screen, both paths
// only set _stale, and showEvent then measures everything.
void FittedTableView::setModel(QAbstractItemModel *newModel)
{
    if (QAbstractItemModel *old = model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(newModel);
    if (newModel) {
        connect(newModel, &QAbstractItemModel::rowsInserted, this, &FittedTableView::_onRowsInserted);
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, &FittedTableView::_onRowsRemoved);
        connect(newModel, &QAbstractItemModel::rowsMoved, this, &FittedTableView::_onRowsMoved);
        connect(newModel, &QAbstractItemModel::dataChanged, this, &FittedTableView::_onDataChanged);
        connect(newModel, &QAbstractItemModel::modelReset, this, &FittedTableView::_invalidateAll);
        connect(newModel, &QAbstractItemModel::layoutChanged, this, &FittedTableView::_invalidateAll);
        connect(newModel, &QAbstractItemModel::headerDataChanged, this, &FittedTableView::_invalidateAll);
    }
    _invalidateAll();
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

void FittedTableView::_onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (FittedColumn &fitted : _fitted)
        fitted.cellWidths.insert(fitted.cellWidths.begin() + first, size_t(last - first + 1), 0);
    if (!model())
        return;
    _measure(first, last, 0, model()->columnCount() - 1);
}

void FittedTableView::_onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (FittedColumn &fitted : _fitted)
        fitted.cellWidths.erase(fitted.cellWidths.begin() + first, fitted.cellWidths.begin() + last + 1);
    if (_onScreen)
        _fit();
}

void FittedTableView::_onRowsMoved(const QModelIndex &parent, int first, int last,
                                   const QModelIndex &destination, int destinationRow)
{
    if (parent.isValid() || destination.isValid())
        return;
    // destinationRow counts the rows before the move, as beginMoveRows does.
    for (FittedColumn &fitted : _fitted) {
        const auto begin = fitted.cellWidths.begin();
        // Either way the moved block trades places with the rows between it and its destination.
        // Moving rows 1 to 2 of A B C D E to 4 gives A D B C E, and so does moving row 3 to 1. The
        // widths only change places, so the widest stays the same and no _fit is needed.
        if (destinationRow < first)
            std::rotate(begin + destinationRow, begin + first, begin + last + 1);
        else
            std::rotate(begin + first, begin + last + 1, begin + destinationRow);
    }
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
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    for (FittedColumn &fitted : _fitted) {
        // Starting from zeros, any cell with a width counts as changed in _measure, so _fit also
        // runs when only a title has become wider or narrower.
        fitted.cellWidths.assign(size_t(rows), 0);
        fitted.titleWidth = horizontalHeader()->sectionSizeHint(fitted.column);
    }
    // Cleared before _measure is called, which would otherwise see stale widths and call back here
    // without end.
    _stale = false;
    // With no rows there is no cell to report a change, so _fit is called directly to apply the
    // title widths.
    if (rows > 0)
        _measure(0, rows - 1, 0, model()->columnCount(rootIndex()) - 1);
    else
        _fit();
}

void FittedTableView::_measure(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    if (!_onScreen) {
        _stale = true;
        return;
    }
    // Measuring everything includes the range asked for, so nothing is left to do afterwards.
    if (_stale) {
        _measureAll();
        return;
    }
    // The option takes its font from the view, so the style must have been applied to the view
    // before cells are measured with it.
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    bool changed = false;
    for (FittedColumn &fitted : _fitted) {
        if (fitted.column < firstColumn || fitted.column > lastColumn)
            continue;
        for (int row = firstRow; row <= lastRow; ++row) {
            const QModelIndex index = model()->index(row, fitted.column, rootIndex());
            const int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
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
