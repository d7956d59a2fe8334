// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStyledItemDelegate>

// The statistics table's cells. Texts are drawn and measured on one line
// from at most what a screen could show of them, and tool tips are plain
// text: names and desktop-file keys come from any X client. A cell that
// gives a share (UsageTableModel::ShareRole) draws it as a bar behind its
// text, from the leading edge, in the palette's highlight made as light as
// keeps the text readable; the text stays what it was, for screen readers too.
class StatisticsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
