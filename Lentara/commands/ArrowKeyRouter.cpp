// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/ArrowKeyRouter.h"

#include "MainWindow.h"
#include "widgets/Popover.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>

namespace lentara {
namespace {

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool isPaging(int key) {
    return key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
           key == Qt::Key_PageDown;
}

} // namespace

ArrowKeyRouter::ArrowKeyRouter(QObject* parent)
    : QObject(parent) {}

ArrowKeyRouter::~ArrowKeyRouter() = default;

void ArrowKeyRouter::install() {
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
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    m_installed = false;
}

QWidget* ArrowKeyRouter::keyReceiver() {
    // A popup takes the keyboard while it is open, whatever the application's focus widget is.
    if (auto* popup = QApplication::activePopupWidget()) {
        return popup->focusWidget() ? popup->focusWidget() : popup;
    }
    return QApplication::focusWidget();
}

QWidget* ArrowKeyRouter::focusedTextResponder() {
    QWidget* focus = keyReceiver();
    return isEditableTextInput(focus) ? focus : nullptr;
}

bool ArrowKeyRouter::isEditableTextInput(const QWidget* widget) {
    // A field on a hidden page may still hold the focus; it must not swallow keys unseen.
    if (!widget || !widget->isEnabled() || !widget->isVisible()) {
        return false;
    }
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
    const auto text = event.text();
    return !text.isEmpty() && text.front().isPrint();
}

bool ArrowKeyRouter::takesKey(const QWidget* focus, const QKeyEvent& event) {
    if (isEditableTextInput(focus)) {
        return isTextInputKey(event);
    }
    if (!focus || !focus->isEnabled() || !focus->isVisible()) {
        return false;
    }
    // With a modifier (Shift+Left skips a minute) the key stays a command.
    if (event.modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    const int key = event.key();
    if (qobject_cast<const QAbstractSlider*>(focus)) {
        return isArrow(key) || isPaging(key);
    }
    if (qobject_cast<const QComboBox*>(focus)) {
        return key == Qt::Key_Up || key == Qt::Key_Down || isPaging(key) || key == Qt::Key_Space;
    }
    if (qobject_cast<const QAbstractButton*>(focus)) {
        return key == Qt::Key_Space || (isArrow(key) && qobject_cast<Popover*>(focus->window()));
    }
    return false;
}

bool ArrowKeyRouter::isMainWindowKey(const QKeyEvent& event) {
    // The markers' keys move through and rename what the main window shows.
    constexpr auto commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((event.key() == Qt::Key_PageUp || event.key() == Qt::Key_PageDown ||
         event.key() == Qt::Key_F2) &&
        !(event.modifiers() & commandModifiers))
        return true;
    // Space stays play and pause everywhere; the arrows are not typing keys.
    return event.key() != Qt::Key_Space && event.key() != Qt::Key_Left &&
           event.key() != Qt::Key_Right && isTextInputKey(event);
}

QWidget* ArrowKeyRouter::keyWindow() {
    const QWidget* receiver = keyReceiver();
    QWidget* window = receiver ? receiver->window() : QApplication::activeWindow();
    while (qobject_cast<Popover*>(window) && window->parentWidget()) {
        window = window->parentWidget()->window();
    }
    return window;
}

bool ArrowKeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    Q_ASSERT(QThread::currentThread() == thread());
    // A widget on a hidden page that still holds the focus gets no key at all: a text field would
    // otherwise claim the typing keys from the commands and fill up unseen.
    if (auto* hidden = qobject_cast<QWidget*>(watched);
        hidden && hidden == keyReceiver() && !hidden->isVisible()) {
        return true;
    }
    if (type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    auto* popup = QApplication::activePopupWidget();
    const bool foreignPopup = popup && !qobject_cast<Popover*>(popup);
    // A letter typed in the settings window is type-ahead in its picker, not a loop bound.
    const bool notForThisWindow = isMainWindowKey(*key) && !qobject_cast<MainWindow*>(keyWindow());
    if (!foreignPopup && !notForThisWindow && !takesKey(keyReceiver(), *key)) {
        return QObject::eventFilter(watched, event);
    }
    // Accepted: no shortcut fires and the key press is delivered to the focused widget.
    key->accept();
    return true;
}

} // namespace lentara
