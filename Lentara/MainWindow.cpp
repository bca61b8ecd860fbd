#include "MainWindow.h"

#include <QCloseEvent>
#include <QShowEvent>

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
