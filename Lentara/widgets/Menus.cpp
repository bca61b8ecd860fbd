// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Menus.h"

#include <QMenu>

namespace lentara {

// Walks the list that actions() returns by value, so removing items does not disturb the loop.
void clearMenu(QMenu* menu) {
    for (auto* item : menu->actions()) {
        menu->removeAction(item);
        item->deleteLater();
    }
}

} // namespace lentara
