// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/ArrowKeyRouter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QMenu;
class QMenuBar;

namespace lentara {

class PlayerViewModel;

// Connects the application to the system: receives the files handed over (command line, a
// second launch), keeps them until the main window has appeared, keeps the arrow-key routing
// installed, tidies the menu bar after launch and shuts the player and the metronome down at
// quit. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Called when the main window first appears. Keeps the model and opens the last of the files
    // handed over before (the others are dropped). A second call does nothing.
    void attach(PlayerViewModel& model);
    PlayerViewModel* model() const { return m_model; }

    // Files handed over by the system: passed to the model's drop handling once a model is
    // attached, queued until then.
    void openUrls(const QList<QUrl>& urls);
    const QList<QUrl>& pendingUrls() const { return m_pendingUrls; }

    // Once, after the application has started: installs the arrow-key routing and, after the
    // current event, tidies `mainMenu` (keeping `helpMenu` even when empty).
    void applicationDidFinishLaunching(QMenuBar* mainMenu, QMenu* helpMenu);
    // Closing the last window quits the application.
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // At quit: tears the player down (saving the position) and the metronome, removes the
    // routing. Runs once; later calls do nothing.
    void applicationWillTerminate();

    ArrowKeyRouter& arrowKeyRouter() { return m_arrowKeyRouter; }

    // Removes stray separators from every menu of the bar, and top-level menus that are then
    // empty or hold only separators, except `helpMenu`.
    static void tidyMenuBar(QMenuBar* mainMenu, const QMenu* helpMenu);
    // Depth first: removes leading, trailing and repeated separators. A section heading (a
    // separator with a title) counts as an item.
    static void removeStraySeparators(QMenu* menu);

private:
    PlayerViewModel* m_model = nullptr;
    QList<QUrl> m_pendingUrls;
    ArrowKeyRouter m_arrowKeyRouter;
    bool m_terminated = false;
};

} // namespace lentara
