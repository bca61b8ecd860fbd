/*
 * Builds a top-level window around one replaceable content widget, which fills it without margins.
 */
#include "SettingsWindow.h"

#include "SettingsView.h"

#include <QVBoxLayout>

namespace lentara {

SettingsWindow::SettingsWindow(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_layout(new QVBoxLayout(this)) {
    setWindowTitle(QStringLiteral("Settings"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    setContentWidget(new SettingsView(model, this));
    // Comes after the content is set, so that the height hint includes it.
    resize(kWidth, sizeHint().height());
}

void SettingsWindow::setContentWidget(QWidget* content) {
    // Setting the same widget again must stop here, or it would be scheduled for deletion while
    // still in use.
    if (m_content == content) {
        return;
    }
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deferred, so the old content may be replaced from within its own event handler.
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_layout->addWidget(m_content);
    }
}

void SettingsWindow::present() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

} // namespace lentara
