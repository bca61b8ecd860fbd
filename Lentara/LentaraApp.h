// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

#include <memory>

namespace lentara {

class AppDelegate;
class AppPreferences;
class AudioOutput;
class MainWindow;
class PlaybackPositionStore;
class PlayerCommands;
class PlayerViewModel;
class PreferenceStore;
class SettingsWindow;

// The application: in this order the delegate, the settings store over the per-user database,
// the preferences, the position store under "recentAudioFiles", the audio output and the view
// model (which creates the player and the metronome); then the main window with the menu bar and
// the settings window. Needs a QApplication. Main thread only.
class LentaraApp {
public:
    // Over the per-user settings database.
    LentaraApp();
    // Over `store` (tests).
    explicit LentaraApp(std::unique_ptr<PreferenceStore> store);
    ~LentaraApp();

    LentaraApp(const LentaraApp&) = delete;
    LentaraApp& operator=(const LentaraApp&) = delete;

    // Shows the main window (which attaches the model to the delegate) and, after the current
    // event, finishes the launch: arrow-key routing and menu tidying.
    void show();
    // Files handed over by the system (command line, a second launch).
    void openUrls(const QList<QUrl>& urls);
    // Brings the main window to the front.
    void activate();

    AppDelegate& delegate() const { return *m_delegate; }
    PreferenceStore& store() const { return *m_store; }
    AppPreferences& preferences() const { return *m_preferences; }
    PlaybackPositionStore& positionStore() const { return *m_positionStore; }
    PlayerViewModel& model() const { return *m_model; }
    MainWindow& mainWindow() const { return *m_mainWindow; }
    SettingsWindow& settingsWindow() const { return *m_settingsWindow; }
    PlayerCommands& commands() const { return *m_commands; }

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<PlaybackPositionStore> m_positionStore;
    // Outlives the players that play on it.
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<PlayerViewModel> m_model;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<PlayerCommands> m_commands;
};

// The program's entry: one instance per user session (a second launch hands its files over and
// exits), files named on the command line opened once the window has appeared, the event loop.
int runLentara(int argc, char** argv);

} // namespace lentara
