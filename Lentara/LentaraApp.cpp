#include "LentaraApp.h"

#include "MainWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace lentara {
namespace {

int gSignalSocket[2] = {-1, -1};

// Runs in signal context: only writes one byte for the event loop to pick up.
void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalSocket[0], &byte, 1);
}

// SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) quit through the event loop,
// so that everything a normal quit saves is saved.
void quitCleanlyOnTermination(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalSocket) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalSocket[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(gSignalSocket[1], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int runLentara(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lentara"));
    QApplication::setDesktopFileName(QStringLiteral("lentara"));
    QApplication::setQuitOnLastWindowClosed(true);
    quitCleanlyOnTermination(app);

    MainWindow window;
    window.show();
    // Without a window manager nothing gives the new window the keyboard focus.
    window.activateWindow();
    window.raise();

    return QApplication::exec();
}

} // namespace lentara
