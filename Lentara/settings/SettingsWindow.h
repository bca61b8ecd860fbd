// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace lentara {

class PlayerViewModel;

// The settings window: a separate top-level window opened with "Settings…" (Ctrl+,). Its content
// is the settings view, set by the application; the window itself keeps no state. Ctrl+W (the
// platform's close key) and Escape close it; the menu bar's commands work in it as well, except
// the typing keys (A, B, L, M, = …), which are the main window's and type into its controls here.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    // Points; the form inside sets the height.
    static constexpr int kWidth = 420;

    explicit SettingsWindow(PlayerViewModel& model, QWidget* parent = nullptr);

    PlayerViewModel& model() const { return m_model; }

    // Replaces the content; the window takes ownership and deletes the previous content.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }

    // Shows the window, or brings it to the front when it is open already.
    void present();

private:
    PlayerViewModel& m_model;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

} // namespace lentara
