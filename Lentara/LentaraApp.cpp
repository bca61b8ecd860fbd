#include "LentaraApp.h"

#include "MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// The resources live in a static library: without this reference the linker drops them. Outside
// the namespace because the macro declares the initialiser in the enclosing scope.
static void initLentaraResources() {
    Q_INIT_RESOURCE(Lentara);
}

namespace lentara {
namespace {

// The desktop entry, the icon theme and the AppStream metadata all go by this id.
const auto kAppId = QStringLiteral("org.lentara.Lentara");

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

// The bundled icon, so the window shows it before Lentara is installed too. The PNGs need no
// plugin; the SVG adds larger sizes where Qt's SVG image format plugin is present.
QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(kAppId),
                     QSize(size, size));
    }
    icon.addFile(QStringLiteral(":/icons/scalable/%1.svg").arg(kAppId));
    return icon;
}

} // namespace

int runLentara(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lentara"));
    QApplication::setDesktopFileName(kAppId);
    initLentaraResources();
    QApplication::setWindowIcon(applicationIcon());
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
