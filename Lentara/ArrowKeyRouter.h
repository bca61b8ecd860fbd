#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace lentara {

// Gives typing priority over the menu's key equivalents. While an editable text input has the
// keyboard focus, Left and Right (with any modifiers) and every plain typing key (no Ctrl, Alt or
// Meta) go to that input, never to a shortcut; otherwise keys take their normal way to the
// menus. Up and Down are never taken. Works on Qt's ShortcutOverride event, which the toolkit
// sends before it looks for a shortcut: accepting it hands the key press to the focused widget.
// Main thread only.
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

    // The editable text input that has the keyboard focus in the active window, if any.
    static QWidget* focusedTextResponder();
    // Line edits, text views and spin boxes that are not read-only, editable combo boxes, and
    // any other widget that takes text input and does not report itself read-only.
    static bool isEditableTextInput(const QWidget* widget);
    // Whether the key goes to a focused editable text input before any shortcut.
    static bool isTextInputKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_installed = false;
};

} // namespace lentara
