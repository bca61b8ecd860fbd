// SPDX-License-Identifier: GPL-3.0-or-later
#include "LentaraApp.h"

#include "AppDelegate.h"
#include "MainWindow.h"
#include "PlayerViewModel.h"
#include "SingleInstance.h"
#include "analysis/FfmpegBeatSource.h"
#include "analysis/FfmpegPhraseSource.h"
#include "commands/FocusCommands.h"
#include "commands/PlayerCommands.h"
#include "decode/FfmpegAssetProbe.h"
#include "mpris/MprisService.h"
#include "notes/FfmpegSpectrumSource.h"
#include "output/AudioOutput.h"
#include "output/OutputBarPlayer.h"
#include "player/FfmpegMediaPlayer.h"
#include "player/MainPlayerView.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/AppPreferences.h"
#include "settings/SettingsWindow.h"
#include "settings/UserDefaultsPreferenceStore.h"
#include "waveform/FfmpegWaveformSource.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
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

LentaraApp::LentaraApp()
    : LentaraApp(std::make_unique<UserDefaultsPreferenceStore>()) {}

LentaraApp::LentaraApp(std::unique_ptr<PreferenceStore> store)
    : m_delegate(std::make_unique<AppDelegate>())
    , m_store(std::move(store)) {
    m_preferences = std::make_unique<AppPreferences>(*m_store);
    m_positionStore =
        std::make_unique<PlaybackPositionStore>(*m_store, PlaybackPositionStore::defaultStorageKey);
    m_output = std::make_unique<AudioOutput>();
    auto mediaPlayer = std::make_unique<FfmpegMediaPlayer>(*m_output);
    auto barPlayer = std::make_unique<OutputBarPlayer>(*m_output);
    // The metronome follows the track by what the output played of it.
    barPlayer->setTrackTimeline(&mediaPlayer->timeline());
    m_model = std::make_unique<PlayerViewModel>(
        *m_preferences, *m_positionStore, std::move(mediaPlayer),
        std::make_unique<FfmpegAssetProbe>(), std::move(barPlayer),
        std::make_unique<FfmpegWaveformSource>(), std::make_unique<FfmpegBeatSource>());
    QObject::connect(m_model.get(), &PlayerViewModel::alertSoundRequested, m_model.get(),
                     [] { QApplication::beep(); });
    m_model->markers().setPhraseSource(std::make_unique<FfmpegPhraseSource>());
    m_model->notes().setSource(std::make_unique<FfmpegSpectrumSource>());

    m_mainWindow = std::make_unique<MainWindow>();
    m_mainWindow->setContentWidget(new MainPlayerView(*m_model));
    m_commands =
        std::make_unique<PlayerCommands>(*m_model, *m_mainWindow->menuBar(), m_mainWindow.get());
    m_settingsWindow = std::make_unique<SettingsWindow>(*m_model);

    auto* delegate = m_delegate.get();
    auto* model = m_model.get();
    auto* settings = m_settingsWindow.get();
    QObject::connect(m_mainWindow.get(), &MainWindow::firstShown, delegate,
                     [delegate, model] { delegate->attach(*model); });
    // The settings belong to the main window: closing it leaves no window, and the application
    // quits.
    QObject::connect(m_mainWindow.get(), &MainWindow::closing, settings, &QWidget::close);
    QObject::connect(m_commands.get(), &PlayerCommands::settingsRequested, settings,
                     &SettingsWindow::present);
    auto* window = m_mainWindow.get();
    QObject::connect(m_commands.get(), &PlayerCommands::metronomeControlsRequested, window,
                     [window] {
                         window->bringToFront();
                         if (auto* view = qobject_cast<MainPlayerView*>(window->contentWidget())) {
                             view->showMetronomeControls();
                         }
                     });
    QObject::connect(m_commands->focusCommands(), &FocusCommands::equaliserRequested, window,
                     [window] {
                         window->bringToFront();
                         if (auto* view = qobject_cast<MainPlayerView*>(window->contentWidget())) {
                             view->showEqualiser();
                         }
                     });
    QObject::connect(m_commands.get(), &PlayerCommands::quitRequested, qApp,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate,
                     &AppDelegate::applicationWillTerminate);
}

LentaraApp::~LentaraApp() {
    // Also when the event loop never ran: nothing is left unsaved.
    m_delegate->applicationWillTerminate();
    m_commands.reset();
    m_settingsWindow.reset();
    m_mainWindow.reset();
    m_model.reset();
    m_output.reset();
}

void LentaraApp::show() {
    m_mainWindow->show();
    // Without a window manager nothing gives the new window the keyboard focus.
    m_mainWindow->activateWindow();
    m_mainWindow->raise();
    m_delegate->applicationDidFinishLaunching(m_mainWindow->menuBar(), m_commands->helpMenu());
}

void LentaraApp::openUrls(const QList<QUrl>& urls) {
    m_delegate->openUrls(urls);
}

void LentaraApp::activate() {
    m_mainWindow->bringToFront();
}

int runLentara(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lentara"));
    QApplication::setDesktopFileName(kAppId);
    initLentaraResources();
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setQuitOnLastWindowClosed(
        AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    const auto urls = SingleInstance::urlsFromArguments(QApplication::arguments().mid(1));
    SingleInstance instance;
    if (instance.claim(urls) == SingleInstance::Role::handedOver) {
        return 0;
    }
    quitCleanlyOnTermination(app);

    LentaraApp lentara;
    // Queued until the window has appeared; then the last of them is opened.
    lentara.openUrls(urls);
    QObject::connect(&instance, &SingleInstance::filesHandedOver, &instance,
                     [&lentara](const QList<QUrl>& handed) { lentara.openUrls(handed); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                     [&lentara] { lentara.activate(); });
    lentara.show();
    MprisService mpris(lentara.model(), [&lentara] { lentara.activate(); });
    mpris.registerOnSessionBus();

    return QApplication::exec();
}

} // namespace lentara
