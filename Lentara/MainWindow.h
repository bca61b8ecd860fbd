#pragma once

#include <QMainWindow>

namespace lentara {

// The one main window. Closing it quits the application.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{836, 260};

    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace lentara
