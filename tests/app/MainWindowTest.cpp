#include "MainWindow.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace lentara;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void titleAndDefaultSize() {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Lentara"));
        QCOMPARE(window.size(), QSize(836, 260));
    }

    void closingTheWindowEndsTheApplication() {
        QApplication::setQuitOnLastWindowClosed(true);
        auto* window = new MainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTimer::singleShot(0, window, &QWidget::close);
        // A safety net so that a regression fails instead of hanging.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
