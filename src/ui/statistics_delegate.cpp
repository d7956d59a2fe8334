// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "statistics_delegate.h"

#include "contrast.h"
#include "models/usage_model.h"
#include "visible_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

#include <cmath>

namespace {

// The bar is the highlight laid over the cell at most this strongly, less
// where the text would read worse than TextContrast on it.
constexpr double StrongestBar = 0.5;
constexpr double BarStep = 0.05;
// On a selected row, whose background is the highlight, the bar is a shade
// of it further from the text.
constexpr int SelectedBarShade = 140;
// The grid and the focus frame stay clear around the bar.
constexpr int BarInset = 2;

// A tool tip takes any text that looks like markup for markup; as an escaped
// paragraph that keeps white space, it shows every character itself.
QString literalRichText(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// A tip of a few lines, each as much as a screen could show.
QString visibleLines(const QString &text)
{
    QStringList lines;
    for (const QStringView line : QStringView(text).split(u'\n'))
        lines << visiblePart(line.toString());
    return lines.join(u'\n');
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QColor blended(const QColor &under, const QColor &over, double alpha)
{
    const auto mix = [alpha](float a, float b) { return float(a + (b - a) * alpha); };
    return QColor::fromRgbF(mix(under.redF(), over.redF()), mix(under.greenF(), over.greenF()),
                            mix(under.blueF(), over.blueF()));
}

QPalette::ColorGroup groupOf(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// Null where not even the faintest bar leaves the text readable.
QColor barColour(const QStyleOptionViewItem &option)
{
    const QPalette::ColorGroup group = groupOf(option);
    const QPalette &palette = option.palette;
    const QColor highlight = palette.color(group, QPalette::Highlight);
    if (option.state & QStyle::State_Selected) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        return isDark(text) ? highlight.lighter(SelectedBarShade) : highlight.darker(SelectedBarShade);
    }
    const QColor background = option.backgroundBrush.style() == Qt::SolidPattern ? option.backgroundBrush.color()
            : option.features & QStyleOptionViewItem::Alternate ? palette.color(group, QPalette::AlternateBase)
                                                                : palette.color(group, QPalette::Base);
    const QColor text = palette.color(group, QPalette::Text);
    for (double alpha = StrongestBar; alpha > BarStep / 2; alpha -= BarStep) {
        const QColor bar = blended(background, highlight, alpha);
        if (contrastRatio(bar, text) >= TextContrast)
            return bar;
    }
    return {};
}

} // namespace

void StatisticsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant share = index.data(UsageTableModel::ShareRole);
    if (!share.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // The cell's background and selection, then the bar, then the text and
    // the focus frame over it, each as the style draws them.
    QStyleOptionViewItem panel = cell;
    panel.text.clear();
    panel.features &= ~QStyleOptionViewItem::HasDisplay;
    panel.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);

    const QColor bar = barColour(cell);
    const QRect room = cell.rect.adjusted(BarInset, BarInset, -BarInset, -BarInset);
    const int width = int(std::lround(qBound(0.0, share.toDouble(), 1.0) * room.width()));
    if (bar.isValid() && width > 0) {
        QRect filled(room.topLeft(), QSize(width, room.height()));
        // Right to left, a bar grows from the right as the text reads.
        filled = QStyle::visualRect(cell.direction, room, filled);
        painter->fillRect(filled, bar);
    }

    QStyleOptionViewItem text = cell;
    text.backgroundBrush = Qt::NoBrush;
    if (text.state & QStyle::State_Selected) {
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            text.palette.setColor(group, QPalette::Text, cell.palette.color(group, QPalette::HighlightedText));
        text.state &= ~QStyle::State_Selected;
    }
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
}

bool StatisticsDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);

    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), literalRichText(visibleLines(tip)), view->viewport(), option.rect);
    event->accept();
    return true;
}

void StatisticsDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // One line a row: a line break in a name reads as a space.
    QString shown = visiblePart(option->text);
    for (QChar &c : shown)
        if (isLineBreak(c))
            c = u' ';
    option->text = shown;
}
