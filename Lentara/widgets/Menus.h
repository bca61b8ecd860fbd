// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QMenu;

namespace lentara {

// Empties a menu whose item may be the one being chosen right now: the items leave the menu at
// once and are deleted after the current event.
void clearMenu(QMenu* menu);

} // namespace lentara
