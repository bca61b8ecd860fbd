// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace lentara {

class PlayerViewModel;

// The Loop menu, between Playback and Metronome: set the start and the end at the position
// heard (A, B; on the nearest beat when the track has a beat grid, exactly with Alt), turn the
// loop on and off (L), clear it (Shift+L), move its bounds by 10 ms and
// 100 ms (Alt with the arrows: left and right move the start, down and up the end), the count-in,
// the speed trainer, and the saved loops. Everything is enabled while a file is ready, as the
// Playback items are, except Save Loop… while the file keeps SavedLoop::maximumPerFile loops
// (its tooltip says why); titles, checks and the saved loops follow the loop controller. Main
// thread only.
class LoopCommands : public QObject {
    Q_OBJECT

public:
    LoopCommands(PlayerViewModel& model, QMenuBar& menuBar, QWidget* dialogParent,
                 QObject* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    QMenu* savedLoopsMenu() const { return m_savedMenu; }
    QMenu* countInMenu() const { return m_countInMenu; }

    // Asks for a name and saves the loop (the dialog's parent is the window); without a loop,
    // or with no room for one more, refuses before asking.
    void saveLoop();
    // Shows the speed trainer's settings and starts or stops it.
    void showSpeedTrainer();

private:
    void refresh();
    void rebuildSavedLoops();
    // The file keeps all the saved loops it can.
    bool isFull() const;

    PlayerViewModel& m_model;
    QWidget* m_dialogParent;
    QMenu* m_menu = nullptr;
    QMenu* m_moveMenu = nullptr;
    QMenu* m_countInMenu = nullptr;
    QMenu* m_savedMenu = nullptr;
    QAction* m_toggle = nullptr;
    QAction* m_save = nullptr;
    QActionGroup* m_countInGroup = nullptr;
};

} // namespace lentara
