// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <QCloseEvent>
#include <QShowEvent>

#include <algorithm>

namespace lentara {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Lentara"));
    resize(kDefaultSize);
    setCentralWidget(new QWidget(this));
}

void MainWindow::setContentWidget(QWidget* content) {
    // QMainWindow deletes the central widget it replaces.
    setCentralWidget(content);
}

void MainWindow::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::setVisible(bool visible) {
    // The menu bar is filled after construction: only now is its height known. A size set by
    // anyone else stays.
    if (visible && !m_hasBeenShown && size() == kDefaultSize) {
        resize(kDefaultSize.width(), kDefaultSize.height() + menuBarHeight(kDefaultSize.width()));
    }
    QMainWindow::setVisible(visible);
}

int MainWindow::menuBarHeight(int width) const {
    const QWidget* bar = menuWidget();
    // A menu bar shown by the desktop outside the window, or none, takes no room.
    if (!bar || bar->isHidden() || bar->isWindow()) {
        return 0;
    }
    int height = bar->heightForWidth(std::max(width, bar->minimumWidth()));
    if (height < 0) {
        height = bar->sizeHint().height();
    }
    return std::clamp(height, bar->minimumSizeHint().height(), bar->maximumHeight());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_hasBeenShown) {
        m_hasBeenShown = true;
        emit firstShown();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        emit closing();
    }
}

} // namespace lentara
