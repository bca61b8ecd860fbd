// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/HeaderReadout.h"

#include "widgets/Popover.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace lentara {
namespace {

// Draws a text on a plate and tells a single click from a double click with a one-shot timer. A
// release on the plate starts the timer, whose timeout toggles the popover; a double click stops
// it and calls the subclass's reset(). Opening and closing both go through setShowingPopover, also
// when the popover closes by itself, so the flag and the pointer stay in step.
constexpr qreal kRadius = 6;

} // namespace

HeaderReadout::HeaderReadout(QWidget* parent)
    : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    m_singleClick.setSingleShot(true);
    m_singleClick.setInterval(QApplication::doubleClickInterval());
    connect(&m_singleClick, &QTimer::timeout, this,
            [this] { setShowingPopover(!m_isShowingPopover); });
}

QFont HeaderReadout::readoutFont() {
    return Theme::font(13, QFont::Medium, true);
}

QSize HeaderReadout::plateSize(qreal textWidth) {
    const QFontMetricsF metrics(readoutFont());
    // Rounded up so that no part of the text is cut, with 8 left at each side and 3 above and
    // below: a width of 30.2 gives 31 + 16 = 47.
    return QSize(static_cast<int>(std::ceil(textWidth)) + 16,
                 static_cast<int>(std::ceil(metrics.height())) + 6);
}

void HeaderReadout::setShowingPopover(bool showing) {
    if (showing == m_isShowingPopover) {
        return;
    }
    // Set before anything opens or closes, so a closed signal that leads back here during close()
    // finds the state already changed and returns above.
    m_isShowingPopover = showing;
    if (showing) {
        m_popover = makePopover();
        connect(m_popover, &Popover::closed, this, [this] {
            // The popover is already closing, so the pointer is cleared first and the call below
            // has nothing left to close.
            m_popover = nullptr;
            setShowingPopover(false);
        });
        m_popover->popUp(this);
    } else if (m_popover) {
        auto* popover = m_popover.data();
        m_popover = nullptr;
        popover->close();
    }
}

void HeaderReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Theme::fillPlate(painter, rect(), kRadius,
                     Theme::foreground(palette(), Theme::Foreground::quinary));
    painter.setFont(readoutFont());
    painter.setPen(textColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void HeaderReadout::mousePressEvent(QMouseEvent* event) {
    // Tested against the plate's shape with the radius it is painted with, not against the whole
    // rectangle.
    m_pressInside = event->button() == Qt::LeftButton &&
                    Theme::plate(rect(), kRadius).contains(event->position());
    event->accept();
}

void HeaderReadout::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressInside && event->button() == Qt::LeftButton &&
        Theme::plate(rect(), kRadius).contains(event->position())) {
        // Waits for a possible second click, which would mean a reset instead.
        m_singleClick.start();
    }
    m_pressInside = false;
    event->accept();
}

void HeaderReadout::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_singleClick.stop();
    // Qt sends press, release, double click, release. With the flag cleared, the last release does
    // not start the timer again, which would open the popover after the reset.
    m_pressInside = false;
    reset();
    event->accept();
}

} // namespace lentara
