// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

class QCloseEvent;
class QShowEvent;

namespace lentara {

// The one main window. Closing it quits the application. Its content is the player view, set by
// the application; until then an empty placeholder.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The content area's size at first launch; the menu bar comes on top of it.
    static constexpr QSize kDefaultSize{836, 260};

    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces the content; the window takes ownership and deletes the previous content.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return centralWidget(); }

    // Shows the window, restores it from a minimised state and asks for the keyboard focus.
    void bringToFront();

    // The first time, grows the window by the menu bar's height when it still has its default
    // size, so that the content area gets kDefaultSize.
    void setVisible(bool visible) override;

signals:
    // Once, when the window is first shown.
    void firstShown();
    // The window is closing (the application then quits).
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The height the menu bar takes in the window at `width`, as the layout will give it.
    int menuBarHeight(int width) const;

    bool m_hasBeenShown = false;
};

} // namespace lentara
