/*
 * Filters the application's events so that typing reaches a focused editable input before any
 * shortcut. Once installed on the application object, the filter looks at ShortcutOverride events
 * alone and asks two questions: is this a typing key, and does an editable input have the focus?
 * Only when both hold is the event accepted and stopped; otherwise it takes its normal way.
 */
#include "ArrowKeyRouter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>

namespace lentara {

ArrowKeyRouter::ArrowKeyRouter(QObject* parent)
    : QObject(parent) {}

ArrowKeyRouter::~ArrowKeyRouter() = default;

void ArrowKeyRouter::install() {
    // Without an application object the flag stays false, so a later call can still install the
    // filter.
    if (m_installed || !qApp) {
        return;
    }
    qApp->installEventFilter(this);
    m_installed = true;
}

void ArrowKeyRouter::uninstall() {
    if (!m_installed) {
        return;
    }
    // The application object may already be gone at shutdown; the flag is cleared either way.
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    m_installed = false;
}

QWidget* ArrowKeyRouter::focusedTextResponder() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return nullptr;
    }
    return isEditableTextInput(focus) ? focus : nullptr;
}

bool ArrowKeyRouter::isEditableTextInput(const QWidget* widget) {
    if (!widget || !widget->isEnabled()) {
        return false;
    }
    // Each known type answers for itself, so a read-only line edit never reaches the input-method
    // test at the end.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
        return !spin->isReadOnly();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    // A custom text input: it accepts input methods and does not call itself read-only.
    return widget->testAttribute(Qt::WA_InputMethodEnabled) &&
           !widget->inputMethodQuery(Qt::ImReadOnly).toBool();
}

bool ArrowKeyRouter::isTextInputKey(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Left || event.key() == Qt::Key_Right) {
        return true;
    }
    constexpr auto commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event.modifiers() & commandModifiers) {
        return false;
    }
    // Shift is allowed: Shift+A gives "A" and counts, while Ctrl+A was turned away above. Tab,
    // Return and Backspace give control characters or no text, so they stay free for shortcuts.
    const auto text = event.text();
    return !text.isEmpty() && text.front().isPrint();
}

bool ArrowKeyRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    Q_ASSERT(QThread::currentThread() == thread());
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isTextInputKey(*key) || !focusedTextResponder()) {
        return QObject::eventFilter(watched, event);
    }
    // Accepted: no shortcut fires and the key press is delivered to the focused input.
    key->accept();
    return true;
}

} // namespace lentara
