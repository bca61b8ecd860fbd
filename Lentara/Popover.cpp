/*
 * Places a popup under an anchor widget and shapes it as a rounded panel with an arrow. The
 * position is worked out first, since the arrow's offset depends on how far the screen edge pushed
 * the panel aside; the window mask and the painted border then both follow that offset.
 */
#include "Popover.h"

#include "Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>

namespace lentara {

Popover::Popover(int width, int arrowHeight, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_arrowHeight(arrowHeight)
    , m_arrowX(width / 2) {
    // Closing deletes the popover, so a plain pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
}

void Popover::popUp(QWidget* anchor) {
    m_anchor = anchor;
    // The size must be settled first: the width centres the panel and the height shapes the mask.
    adjustSize();
    const QPoint anchorBottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QPoint topLeft(anchorBottom.x() - width() / 2, anchorBottom.y());
    if (const auto* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the panel is wider than the screen.
        topLeft.setX(std::clamp(topLeft.x(), available.left() + 4,
                                std::max(available.left() + 4, available.right() - width() - 4)));
    }
    // The arrow makes up for the shift: with width 300, an anchor centre at 100 and a screen
    // starting at 0, the left edge moves from -50 to 4 and the arrow sits at 96.
    m_arrowX = std::clamp(anchorBottom.x() - topLeft.x(), 20, width() - 20);
    move(topLeft);
    show();
    // Set again here because a moved arrow alone causes no resize event.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void Popover::mousePressEvent(QMouseEvent* event) {
    if (!rect().contains(event->position().toPoint()) && m_anchor &&
        m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint()))) {
        // Qt would otherwise replay the closing click to the anchor, which would open the popover
        // again.
        setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

QPainterPath Popover::outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, m_arrowHeight, width(), height() - m_arrowHeight), kRadius,
                        kRadius);
    QPainterPath arrow;
    // The arrow's base reaches one pixel into the body, so that the union is a single outline.
    arrow.moveTo(m_arrowX - m_arrowHeight - 2, m_arrowHeight + 1);
    arrow.lineTo(m_arrowX, 0);
    arrow.lineTo(m_arrowX + m_arrowHeight + 2, m_arrowHeight + 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void Popover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor window = palette().color(QPalette::Window);
    painter.fillRect(rect(), Theme::isDark(palette()) ? window.lighter(125) : window.lighter(104));
    painter.setPen(QPen(Theme::foreground(palette(), Theme::Foreground::tertiary), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, so that the one-pixel line lies inside the mask.
    const QRectF body =
        QRectF(0, m_arrowHeight, width(), height() - m_arrowHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath edge;
    edge.addRoundedRect(body, kRadius - 0.5, kRadius - 0.5);
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - m_arrowHeight - 2, m_arrowHeight + 1);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + m_arrowHeight + 2, m_arrowHeight + 1);
    arrow.closeSubpath();
    painter.drawPath(edge.united(arrow));
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

} // namespace lentara
