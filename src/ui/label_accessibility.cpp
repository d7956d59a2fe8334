// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "label_accessibility.h"

#include "eliding_label.h"
#include "segmented_label.h"

#include <QAccessibleWidget>

namespace {

// A label of plain text: its name is what it says, unless one was set.
template<typename Label>
class LabelAccessible : public QAccessibleWidget
{
public:
    explicit LabelAccessible(Label *label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    QString text(QAccessible::Text kind) const override
    {
        // A name set on the widget wins over its text, and the other kinds, such as the
        // description, stay as Qt gives them.
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        return static_cast<const Label *>(widget())->text();
    }
};

template<typename Label>
QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    // Qt asks with the name of the object's class and then with those of its base classes. A null
    // answer lets it go on to other factories; an interface returned here belongs to Qt from then
    // on.
    if (className != QLatin1String(Label::staticMetaObject.className()))
        return nullptr;
    if (auto *label = qobject_cast<Label *>(object))
        return new LabelAccessible<Label>(label);
    return nullptr;
}

QAccessibleInterface *labelInterface(const QString &className, QObject *object)
{
    if (QAccessibleInterface *segmented = interfaceFor<SegmentedLabel>(className, object))
        return segmented;
    return interfaceFor<ElidingLabel>(className, object);
}

} // namespace

void installLabelAccessibility()
{
    // The initializer of a static local runs once, so repeated calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(labelInterface);
        return true;
    }();
    Q_UNUSED(installed)
}

void notifyLabelTextChanged(QWidget *label)
{
    // The event costs a lookup of the label's accessible interface.
    if (!QAccessible::isActive())
        return;
    // The event is NameChanged because LabelAccessible reports the label's text as its name.
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
