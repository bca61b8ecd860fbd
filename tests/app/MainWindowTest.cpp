// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

using namespace lentara;

// Checks the main window's title, its default and preset sizes, and that closing the last window
// ends the event loop with exit code 0. Each test builds its own window, so the tests share
// nothing but the application-wide quit setting.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void titleAndDefaultSize() {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Lentara"));
        QCOMPARE(window.size(), QSize(836, 260));
    }

    // The menu bar comes on top of the default size: the content area gets all of it, not the
    // content's minimum height.
    void theContentAreaHasTheDefaultSizeBelowTheMenuBar() {
        MainWindow window;
        auto* content = new QWidget;
        // Lower than the default height of 260, so a window sized from the content's minimum would
        // fail the comparison below.
        content->setMinimumHeight(240);
        window.setContentWidget(content);
        window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open…"));
        window.menuBar()->addMenu(QStringLiteral("Playback"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.menuBar()->height() > 0);
        QCOMPARE(content->size(), MainWindow::kDefaultSize);
        QCOMPARE(window.height(), 260 + window.menuBar()->height());
    }

    void aSizeSetBeforeShowingStays() {
        MainWindow window;
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.resize(900, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(900, 300));
    }

    void closingTheWindowEndsTheApplication() {
        QApplication::setQuitOnLastWindowClosed(true);
        auto* window = new MainWindow;
        // Qt deletes the window when it closes, so the test must not delete it or use it after
        // exec().
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Runs in the first pass of the event loop, because exec() blocks and nothing after it
        // could close the window.
        QTimer::singleShot(0, window, &QWidget::close);
        // A safety net so that a regression fails instead of hanging.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
