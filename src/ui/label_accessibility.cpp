// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "label_accessibility.h"

#include "segmented_label.h"

#include <QAccessibleWidget>

namespace {

// A label of plain text: its name is what it says, unless one was set.
class SegmentedLabelAccessible : public QAccessibleWidget
{
public:
    explicit SegmentedLabelAccessible(SegmentedLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        return static_cast<const SegmentedLabel *>(widget())->text();
    }
};

QAccessibleInterface *labelInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String(SegmentedLabel::staticMetaObject.className()))
        return nullptr;
    if (auto *label = qobject_cast<SegmentedLabel *>(object))
        return new SegmentedLabelAccessible(label);
    return nullptr;
}

} // namespace

void installLabelAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(labelInterface);
        return true;
    }();
    Q_UNUSED(installed)
}
