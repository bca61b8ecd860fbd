// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppDelegate.h"

#include "PlayerViewModel.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace lentara {
namespace {

// Queues files until a model is attached, then forwards later ones straight to it, and brackets
// the application's run with installing and removing the key routing. Menu tidying works bottom
// up: removeStraySeparators() cleans a menu and its submenus, and tidyMenuBar() then judges each
// top-level menu by what is left. attach() has to come before termination for the player and
// metronome to be torn down.
bool isPlainSeparator(const QAction* action) {
    return action->isSeparator() && action->text().isEmpty();
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::attach(PlayerViewModel& model) {
    if (m_model) {
        return;
    }
    m_model = &model;
    // The queue is emptied before open() runs. With a, b and c pending, only c is opened.
    const auto pending = std::exchange(m_pendingUrls, {});
    if (!pending.isEmpty()) {
        m_model->open(pending.back());
    }
}

void AppDelegate::openUrls(const QList<QUrl>& urls) {
    if (m_model) {
        m_model->handleDrop(urls);
    } else {
        m_pendingUrls.append(urls);
    }
}

void AppDelegate::applicationDidFinishLaunching(QMenuBar* mainMenu, QMenu* helpMenu) {
    m_arrowKeyRouter.install();
    // The call is deferred, so either menu may be destroyed first; the guarded pointers then read
    // as null and tidyMenuBar() copes with both.
    QPointer<QMenuBar> bar(mainMenu);
    QPointer<QMenu> help(helpMenu);
    QTimer::singleShot(0, this, [bar, help] { tidyMenuBar(bar, help); });
}

void AppDelegate::applicationWillTerminate() {
    if (m_terminated) {
        return;
    }
    m_terminated = true;
    if (m_model) {
        m_model->player().tearDown();
        m_model->metronome().tearDown();
    }
    m_arrowKeyRouter.uninstall();
}

void AppDelegate::tidyMenuBar(QMenuBar* mainMenu, const QMenu* helpMenu) {
    if (!mainMenu) {
        return;
    }
    const auto items = mainMenu->actions();
    // The list is a copy, so removing an action from the bar does not disturb the loop.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        QAction* item = *it;
        QMenu* submenu = item->menu();
        if (!submenu || submenu == helpMenu) {
            continue;
        }
        removeStraySeparators(submenu);
        const auto remaining = submenu->actions();
        // True for an empty list as well, and titled separators count here, so a menu holding
        // nothing but section headings is also taken off the bar.
        const bool onlySeparators = std::all_of(remaining.begin(), remaining.end(),
                                                [](QAction* a) { return a->isSeparator(); });
        if (onlySeparators) {
            mainMenu->removeAction(item);
        }
    }
}

void AppDelegate::removeStraySeparators(QMenu* menu) {
    if (!menu) {
        return;
    }
    const auto items = menu->actions();
    for (auto* item : items) {
        if (auto* submenu = item->menu()) {
            // A submenu emptied here keeps its entry in the parent menu.
            removeStraySeparators(submenu);
        }
    }
    QList<QAction*> kept;
    for (auto* item : items) {
        // Separator, A, separator, separator, B, separator becomes A, separator, B, separator; the
        // loop below then drops the last one.
        if (isPlainSeparator(item) && (kept.isEmpty() || isPlainSeparator(kept.back()))) {
            continue;
        }
        kept.append(item);
    }
    while (!kept.isEmpty() && isPlainSeparator(kept.back())) {
        kept.removeLast();
    }
    if (kept.size() == items.size()) {
        return;
    }
    for (auto* item : items) {
        if (!kept.contains(item)) {
            menu->removeAction(item);
            // Only actions owned by this menu are deleted, since one with another parent may still
            // be in use elsewhere.
            if (item->parent() == menu) {
                item->deleteLater();
            }
        }
    }
}

} // namespace lentara
