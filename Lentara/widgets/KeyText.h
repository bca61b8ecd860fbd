// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QKeySequence;

namespace lentara {

// A shortcut as tooltips and help texts write it: the platform's own spelling ("Ctrl+Up").
QString keyText(const QKeySequence& keys);

} // namespace lentara
