// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace lentara {

// Makes a composite widget one accessibility element: its children are hidden from assistive
// technology, and it reports a fixed role, a value and a selected state set by the widget. The
// name comes from QWidget::accessibleName, the hint from accessibleDescription. Main thread only.
namespace AccessibleElement {

// Call once, before the widget is first queried.
void declare(QWidget* widget, QAccessible::Role role);
// Announces the change to assistive technology when it differs from the previous value.
void setValue(QWidget* widget, const QString& value);
QString value(const QWidget* widget);
void setSelected(QWidget* widget, bool selected);

} // namespace AccessibleElement

} // namespace lentara
