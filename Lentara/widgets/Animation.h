// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;
class QVariantAnimation;

namespace lentara {

// The window's one motion: an animation of `ms` milliseconds that starts fast and settles
// (cubic ease-out), owned by `parent`. The caller sets its values and starts it.
QVariantAnimation* easeOut(QObject* parent, int ms);

} // namespace lentara
