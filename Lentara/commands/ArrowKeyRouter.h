// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace lentara {

// Gives a focused control the keys it works with before the menu's key equivalents; every other
// key takes its normal way to the menus:
// - an editable text input: Left and Right (with any modifiers) and every plain typing key (no
//   Ctrl, Alt or Meta);
// - a slider: the arrows, Home, End, Page Up and Page Down;
// - a picker (a combo box that is not editable): Up, Down, Home, End, Page Up, Page Down and
//   Space;
// - a button or switch: Space, and inside a popover the arrows, which move between its controls.
// The window's own controls never take the focus, so there Space and the arrows always reach the
// menus; the controls of the popovers and of the settings window take it from Tab. While a popup
// that is not one of the program's popovers is open (a menu, a picker's list), every key stays
// with it. The typing keys other than Space (the letters, = - [ ] \ and the like, with or without
// Shift) belong to the main window and its popovers: in any other window (settings, a dialog)
// they go to the focused widget, a picker's type-ahead for one, and never to a command. A control
// that is hidden or disabled takes nothing, and a widget on a hidden page that still holds the
// focus gets no key at all. Works on Qt's ShortcutOverride event, which the toolkit sends before
// it looks for a shortcut: accepting it hands the key press to the focused widget. Main thread
// only.
class ArrowKeyRouter : public QObject {
    Q_OBJECT

public:
    explicit ArrowKeyRouter(QObject* parent = nullptr);
    ~ArrowKeyRouter() override;

    // Starts watching the application's key events; a second call does nothing.
    void install();
    // Stops watching; does nothing when not installed.
    void uninstall();
    bool isInstalled() const { return m_installed; }

    // The widget that gets the next key press: the focused control of the open popup (or the
    // popup itself), else the application's focus widget.
    static QWidget* keyReceiver();
    // The editable text input that gets the next key press, if any.
    static QWidget* focusedTextResponder();
    // Visible, enabled line edits, text views and spin boxes that are not read-only, editable
    // combo boxes, and any other widget that takes text input and does not report itself
    // read-only.
    static bool isEditableTextInput(const QWidget* widget);
    // Whether the key goes to a focused editable text input before any shortcut.
    static bool isTextInputKey(const QKeyEvent& event);
    // Whether `focus`, having the keyboard focus, takes the key before any shortcut.
    static bool takesKey(const QWidget* focus, const QKeyEvent& event);
    // Whether the key is one of the main window's own: a typing key other than Space, or Page Up,
    // Page Down or F2 (the markers'), without Ctrl, Alt or Meta.
    static bool isMainWindowKey(const QKeyEvent& event);
    // The top-level window that the next key press is for: the key receiver's, or the active
    // one when nothing has the focus; for one of the program's popovers, the window of the
    // control that opened it.
    static QWidget* keyWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_installed = false;
};

} // namespace lentara
