// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/PlateButton.h"

#include "widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace lentara {

namespace {

// Draws a text button by hand on top of QAbstractButton, which supplies clicks, focus and the
// pressed state. The enter and leave handlers track the hover, and paintEvent() works out its
// colours anew from hover, press, accent and enabled state, so each change of state just needs
// update(). Painting and hit testing share rect() and kRadius, which keeps the clickable shape
// equal to the plate.
constexpr qreal kRadius = 5;

} // namespace

PlateButton::PlateButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setFont(Theme::caption());
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void PlateButton::setAccented(bool accented) {
    if (accented == m_accented)
        return;
    m_accented = accented;
    update();
}

QSize PlateButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Leaves 7 pixels at each side and 3 above and below: a text 40.2 wide gives 41 + 14 = 55.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 14,
                 int(std::ceil(metrics.height())) + 6);
}

void PlateButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    Theme::fillPlate(painter, rect(), kRadius,
                     Theme::foreground(palette(), enabled && (m_hovering || isDown())
                                                      ? Theme::Foreground::quaternary
                                                      : Theme::Foreground::quinary));
    QColor colour = m_accented ? Theme::accent(palette())
                               : Theme::foreground(palette(), Theme::Foreground::secondary);
    // Comes after the accent choice so that a disabled button looks faint even when accented.
    if (!enabled)
        colour = Theme::foreground(palette(), Theme::Foreground::quaternary);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        Theme::paintFocusRing(painter, rect(), kRadius, Theme::focusRingColor(palette()));
}

bool PlateButton::hitButton(const QPoint& pos) const {
    // A press in the corners outside the rounded plate is no click.
    return Theme::plate(rect(), kRadius).contains(pos);
}

void PlateButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void PlateButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

} // namespace lentara
