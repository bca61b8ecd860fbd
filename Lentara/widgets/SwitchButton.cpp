// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SwitchButton.h"

#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace lentara {

namespace {
// Draws a switch from one number, t, which runs from 0 (off) to 1 (on) and sets both the knob's
// place and the track's colour. QAbstractButton holds the checked state and calls nextCheckState()
// for a click, which slides the knob, and checkStateSet() for setChecked(), which moves it at
// once. While m_knob runs, t is its current value; at rest, t follows isChecked().
constexpr int kWidth = 30;
constexpr int kHeight = 17;
constexpr int kKnobMs = 120;
} // namespace

SwitchButton::SwitchButton(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
    , m_knob(easeOut(this, kKnobMs)) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_knob->setStartValue(0.0);
    m_knob->setEndValue(0.0);
    connect(m_knob, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize SwitchButton::sizeHint() const {
    return {kWidth, kHeight};
}

void SwitchButton::checkStateSet() {
    // Set from code (the state followed elsewhere): no slide.
    m_knob->stop();
    // Equal ends make currentValue() the resting position, which the next slide starts from.
    m_knob->setStartValue(isChecked() ? 1.0 : 0.0);
    m_knob->setEndValue(isChecked() ? 1.0 : 0.0);
    update();
}

void SwitchButton::nextCheckState() {
    // Read before the toggle, so a click in mid-slide turns back from where the knob is: from 0.4
    // to 0, say, with no jump.
    const qreal from = m_knob->currentValue().toReal();
    QAbstractButton::nextCheckState();
    // start() does nothing on a running animation, so it has to be stopped first.
    m_knob->stop();
    m_knob->setStartValue(from);
    m_knob->setEndValue(isChecked() ? 1.0 : 0.0);
    m_knob->start();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_knob->state() == QAbstractAnimation::Running ? m_knob->currentValue().toReal()
                                                                   : (isChecked() ? 1.0 : 0.0);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QColor off = Theme::foreground(palette(), Theme::Foreground::quaternary);
    QColor on = Theme::accent(palette());
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * t,
                 off.greenF() + (on.greenF() - off.greenF()) * t,
                 off.blueF() + (on.blueF() - off.blueF()) * t,
                 off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    if (!isEnabled()) {
        fill.setAlphaF(fill.alphaF() * 0.5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    // At 30 by 17 the track is 29 by 16 and the knob 12 wide, which leaves 29 - 4 - 12 = 13 of
    // travel: x goes from 2.5 to 15.5.
    const qreal x = track.left() + inset + (track.width() - 2 * inset - knob) * t;
    p.setBrush(QColor(255, 255, 255));
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    if (hasFocus()) {
        // Past halfway the fill is closer to the accent, and the ring changes colour with it.
        Theme::paintFocusRing(p, rect(), radius + 0.5,
                              t > 0.5 ? Theme::foreground(palette(), Theme::Foreground::secondary)
                                      : Theme::focusRingColor(palette()));
    }
}

} // namespace lentara
