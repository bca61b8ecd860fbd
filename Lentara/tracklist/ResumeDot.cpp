// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracklist/ResumeDot.h"

#include "widgets/AccessibleElement.h"
#include "widgets/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lentara {

// Paints a small ring whose arc shows a fraction, as a passive decoration on its parent. The
// setters store a value and ask for a repaint only if it changed, and paintEvent() turns the
// stored progress into an arc through arcFraction(). Mouse events pass through to the widget
// beneath, so the ring does not get in the way of the parent's clicks.
ResumeDot::ResumeDot(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleElement::declare(this, QAccessible::Graphic);
}

void ResumeDot::setProgress(double progress) {
    if (m_progress == progress) {
        return;
    }
    m_progress = progress;
    update();
}

// A progress of 0.01 gives 0.05, 0.4 stays 0.4 and 1.3 gives 1. The stored progress keeps its raw
// value.
double ResumeDot::arcFraction(double progress) {
    return std::clamp(std::max(progress, kMinimumArc), 0.0, 1.0);
}

void ResumeDot::setOpacity(qreal opacity) {
    if (m_opacity == opacity) {
        return;
    }
    m_opacity = opacity;
    update();
}

void ResumeDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    constexpr qreal lineWidth = 2;
    // The stroke lies inside the frame.
    const QRectF circle =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPen ring(Theme::foreground(palette(), Theme::Foreground::quaternary), lineWidth);
    ring.setCapStyle(Qt::FlatCap);
    p.setPen(ring);
    p.drawEllipse(circle);
    QPen arc(Theme::foreground(palette(), Theme::Foreground::secondary), lineWidth);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt's angles run counter-clockwise from 3 o'clock in 1/16 degree: start at 12 o'clock and
    // run clockwise.
    const int span = static_cast<int>(std::lround(-arcFraction(m_progress) * 360 * 16));
    // At a progress of 0.25 the span is -1440, a quarter turn from 12 to 3 o'clock; the minus sign
    // makes it clockwise.
    p.drawArc(circle, 90 * 16, span);
}

} // namespace lentara
