// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TrackListToggle.h"

#include "widgets/Theme.h"

#include <QPainter>

namespace lentara {

TrackListToggle::TrackListToggle(QWidget* parent)
    : QAbstractButton(parent) {
    setFixedSize(22, 20);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Starts from the other value so that the texts are set.
    m_isShowing = true;
    setShowing(false);
}

void TrackListToggle::setShowing(bool showing) {
    if (showing == m_isShowing) {
        return;
    }
    m_isShowing = showing;
    setToolTip(showing ? QStringLiteral("Hide the track list  (Ctrl+Alt+S)")
                       : QStringLiteral("Show the track list  (Ctrl+Alt+S)"));
    setAccessibleName(showing ? QStringLiteral("Hide track list")
                              : QStringLiteral("Show track list"));
    update();
}

void TrackListToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_isHovering) {
        Theme::fillPlate(painter, rect(), 5,
                         Theme::foreground(palette(), Theme::Foreground::quaternary));
    }
    Theme::paintSymbol(painter, QStringLiteral("sidebar.trailing"), rect(), 13,
                       m_isShowing ? Theme::accent(palette())
                                   : Theme::foreground(palette(), Theme::Foreground::tertiary));
}

bool TrackListToggle::hitButton(const QPoint& pos) const {
    return Theme::plate(rect(), 5).contains(pos);
}

void TrackListToggle::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_isHovering = true;
    update();
}

void TrackListToggle::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovering = false;
    update();
}

} // namespace lentara
