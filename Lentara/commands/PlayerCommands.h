// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace lentara {

class PlayerViewModel;

// The menu bar and every keyboard equivalent of the program: File (Open…, Open Recent, Close File,
// Settings…, Quit), View (the track list, and the notes of NoteCommands), Playback, Loop
// (LoopCommands), Markers (MarkerCommands), Metronome (with the beat items of BeatCommands) and
// Help. Ctrl stands for the
// Command key and Alt for Option. The keys are application-wide: they also act while a popover
// is open and in the settings window, except the typing keys (A, B, L, M, = and the like), which
// the key router keeps to the main window and its popovers. Titles, enabled states and check
// marks are recomputed from the model's signals; the commands keep no state of their own. Every
// action carries an object name (e.g. "playPause", "skipBackward") by which tests and views can
// find it. Main thread only.
class PlayerCommands : public QObject {
    Q_OBJECT

public:
    // Builds the menus into `menuBar`; `dialogParent` parents the open dialog.
    PlayerCommands(PlayerViewModel& model, QMenuBar& menuBar, QWidget* dialogParent = nullptr,
                   QObject* parent = nullptr);
    ~PlayerCommands() override;

    PlayerViewModel& model() const { return m_model; }

    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* openRecentMenu() const { return m_openRecentMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QMenu* playbackMenu() const { return m_playbackMenu; }
    QMenu* tracksMenu() const { return m_tracksMenu; }
    QMenu* playbackSpeedMenu() const { return m_speedMenu; }
    QMenu* metronomeMenu() const { return m_metronomeMenu; }
    QMenu* patternMenu() const { return m_patternMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }

    // The action with this object name anywhere in the menus, or null.
    QAction* action(const QString& objectName) const;

    // "Skip Backward 15 Seconds": the seconds truncated toward zero.
    static QString skipTitle(bool forward, double seconds);
    // "Tempo Up by 5".
    static QString tempoTitle(bool up, int step);
    // A user's text (a file name, a title) as a menu item's title: an "&" in it is shown, not
    // read as the mark of a mnemonic.
    static QString menuTitle(const QString& text);
    // An item of the program's menus: named for tests, its keys working in every window.
    static QAction* addCommand(QMenu* menu, const QString& objectName, const QString& title,
                               const QList<QKeySequence>& keys = {});
    // Closes an open popover before a window opens over it.
    static void closePopovers();

    class LoopCommands* loopCommands() const {
        return m_loopCommands;
    }
    // The Metronome menu's items for the recording's beats.
    class BeatCommands* beatCommands() const {
        return m_beatCommands;
    }
    // The Markers menu, Loop This Section and the Phrase by Phrase submenu.
    class MarkerCommands* markerCommands() const {
        return m_markerCommands;
    }
    // The Playback menu's Focus submenu and "Equaliser…".
    class FocusCommands* focusCommands() const {
        return m_focusCommands;
    }
    // The View menu's items for the note view.
    class NoteCommands* noteCommands() const {
        return m_noteCommands;
    }

signals:
    // "Settings…" was chosen.
    void settingsRequested();
    // "Quit" was chosen.
    void quitRequested();
    // "Metronome Controls…" was chosen: the metronome popover should open with its first control
    // focused.
    void metronomeControlsRequested();

private:
    void buildFileMenu();
    void buildViewMenu();
    void buildPlaybackMenu();
    void buildMetronomeMenu();
    void buildPitchItems(QMenu* menu);

    void openFromPanel();
    void rebuildRecentMenus();
    void refreshLoadState();
    void refreshPlayPause();
    void refreshSkipTitles();
    void refreshTrackListTitle();
    void refreshSpeedChecks();
    void refreshMetronomeTitle();
    void refreshPatternChecks();
    void refreshPitchItems();

    PlayerViewModel& m_model;
    QMenuBar& m_menuBar;
    QWidget* m_dialogParent;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_openRecentMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_playbackMenu = nullptr;
    QMenu* m_tracksMenu = nullptr;
    QMenu* m_speedMenu = nullptr;
    QMenu* m_metronomeMenu = nullptr;
    QMenu* m_patternMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    class LoopCommands* m_loopCommands = nullptr;
    class BeatCommands* m_beatCommands = nullptr;
    class MarkerCommands* m_markerCommands = nullptr;
    class FocusCommands* m_focusCommands = nullptr;
    class NoteCommands* m_noteCommands = nullptr;

    QAction* m_closeFile = nullptr;
    QAction* m_toggleTrackList = nullptr;
    QAction* m_playPause = nullptr;
    QAction* m_skipBackward = nullptr;
    QAction* m_skipForward = nullptr;
    QAction* m_skipBackwardLarge = nullptr;
    QAction* m_skipForwardLarge = nullptr;
    QAction* m_jumpWithoutPlaying = nullptr;
    QAction* m_toggleMetronome = nullptr;
    QActionGroup* m_speedGroup = nullptr;
    QActionGroup* m_patternGroup = nullptr;
    // The transposition items of the Playback menu, enabled while a track is ready.
    QList<QAction*> m_pitchItems;
};

} // namespace lentara
