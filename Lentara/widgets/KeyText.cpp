// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/KeyText.h"

#include <QKeySequence>

namespace lentara {

// Converts through QKeySequence::NativeText, so the result varies by platform and suits display,
// not storage.
QString keyText(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

} // namespace lentara
