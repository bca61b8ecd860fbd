// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/AccessibleElement.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace lentara::AccessibleElement {
namespace {

// Keeps an element's role, value and selected flag as dynamic properties on the widget itself, so
// they live and die with it. declare() installs one shared factory and stores the role; when Qt
// asks for an interface, the factory builds one for a widget that carries a role, and that
// interface reads the value and the flag back from the properties at each query. setValue() is the
// one setter that also sends an accessibility event.
constexpr char kRole[] = "lentaraAccessibleRole";
constexpr char kValue[] = "lentaraAccessibleValue";
constexpr char kSelected[] = "lentaraAccessibleSelected";

class ElementInterface final : public QAccessibleWidget {
public:
    ElementInterface(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    // These four overrides must agree: together they hide the child widgets that the base class
    // would report.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return widget()->property(kValue).toString();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        auto result = QAccessibleWidget::state();
        if (widget()->property(kSelected).toBool()) {
            result.selectable = true;
            result.selected = true;
        }
        return result;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    const auto role = widget->property(kRole);
    // Null lets Qt go on to its other factories, so undeclared widgets keep their usual interface.
    if (!role.isValid()) {
        return nullptr;
    }
    return new ElementInterface(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void declare(QWidget* widget, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRole, static_cast<int>(role));
}

void setValue(QWidget* widget, const QString& value) {
    // An unset property reads as an empty string, so a first empty value is neither stored nor
    // announced.
    if (widget->property(kValue).toString() == value) {
        return;
    }
    widget->setProperty(kValue, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

QString value(const QWidget* widget) {
    return widget->property(kValue).toString();
}

void setSelected(QWidget* widget, bool selected) {
    widget->setProperty(kSelected, selected);
}

} // namespace lentara::AccessibleElement
