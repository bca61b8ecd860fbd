// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsWindow.h"

#include "settings/SettingsView.h"

#include <QAction>
#include <QVBoxLayout>

namespace lentara {

// Builds a top-level window around one replaceable content widget, starting with a SettingsView
// bound to the same model. The content goes in before the resize because the height comes from the
// layout's size hint, while the width is fixed by kWidth.
SettingsWindow::SettingsWindow(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_layout(new QVBoxLayout(this)) {
    setWindowTitle(QStringLiteral("Settings"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    setContentWidget(new SettingsView(model, this));
    resize(kWidth, sizeHint().height());

    // The window's own close keys; the player's commands reach it from the menu bar.
    auto* closeAction = new QAction(this);
    closeAction->setObjectName(QStringLiteral("closeSettings"));
    closeAction->setShortcuts({QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)});
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);
}

void SettingsWindow::setContentWidget(QWidget* content) {
    // Passing the current content again must stop here, or the code below would schedule the
    // widget for deletion while still showing it.
    if (m_content == content) {
        return;
    }
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_layout->addWidget(m_content);
    }
}

void SettingsWindow::present() {
    // Clears just the minimized flag, so a maximized window comes back maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

} // namespace lentara
