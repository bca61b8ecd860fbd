#include "MainWindow.h"

namespace lentara {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Lentara"));
    resize(kDefaultSize);
    setCentralWidget(new QWidget(this));
}

} // namespace lentara
