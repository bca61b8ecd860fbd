// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Animation.h"

#include <QVariantAnimation>

namespace lentara {

// Sets duration and curve only, leaving the animation stopped; since `parent` deletes it, callers
// can hold a plain pointer.
QVariantAnimation* easeOut(QObject* parent, int ms) {
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

} // namespace lentara
