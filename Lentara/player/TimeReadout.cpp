// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TimeReadout.h"

#include "time/SeekMath.h"
#include "time/TimeFormatting.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace lentara {
namespace {

QFont clockFont() {
    return Theme::font(34, QFont::DemiBold, true);
}

QFont slashFont() {
    return Theme::font(20, QFont::Light, true);
}

QFont totalFont() {
    return Theme::font(20, QFont::Normal, true);
}

constexpr int kReadoutSpacing = 6;

} // namespace

TimeReadout::TimeReadout(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Before the name: naming a widget may already create and cache its accessible element.
    refreshTexts();
    setAccessibleName(QStringLiteral("Playback position"));
    setCursor(Qt::PointingHandCursor);
}

void TimeReadout::setTimes(double current, double duration) {
    if (current == m_current && duration == m_duration) {
        return;
    }
    m_current = current;
    m_duration = duration;
    refreshTexts();
}

void TimeReadout::setShowsRemaining(bool showsRemaining) {
    if (showsRemaining == m_showsRemaining) {
        return;
    }
    m_showsRemaining = showsRemaining;
    refreshTexts();
}

QString TimeReadout::currentText() const {
    return TimeFormatting::clock(m_current, TimeFormatting::needsHours(m_current, m_duration));
}

QString TimeReadout::rightText() const {
    if (m_showsRemaining) {
        return TimeFormatting::remaining(m_current, m_duration);
    }
    if (!SeekMath::isKnownDuration(m_duration)) {
        return TimeFormatting::placeholder;
    }
    return TimeFormatting::clock(m_duration, TimeFormatting::needsHours(m_current, m_duration));
}

void TimeReadout::refreshTexts() {
    setToolTip(m_showsRemaining
                   ? QStringLiteral("Showing time remaining — click for total length")
                   : QStringLiteral("Showing total length — click for time remaining"));
    Theme::setAccessibleValue(this, QAccessible::StaticText,
                              TimeFormatting::positionAndDuration(m_current, m_duration));
    update();
}

QSize TimeReadout::sizeHint() const {
    const QFontMetricsF big(clockFont());
    const QFontMetricsF small(totalFont());
    const qreal width = big.horizontalAdvance(QStringLiteral("0:00:00")) +
                        small.horizontalAdvance(QStringLiteral("/ −0:00:00")) + 2 * kReadoutSpacing;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(big.height())));
}

void TimeReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF big(clockFont());
    const QFontMetricsF slash(slashFont());
    const QFontMetricsF small(totalFont());
    const QString left = currentText();
    const QString right = rightText();
    const QString divider = QStringLiteral("/");
    const qreal total = big.horizontalAdvance(left) + slash.horizontalAdvance(divider) +
                        small.horizontalAdvance(right) + 2 * kReadoutSpacing;
    qreal x = (width() - total) / 2;
    // All three share the first baseline.
    const qreal baseline = (height() - big.height()) / 2 + big.ascent();

    painter.setFont(clockFont());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::primary));
    painter.drawText(QPointF(x, baseline), left);
    x += big.horizontalAdvance(left) + kReadoutSpacing;

    painter.setFont(slashFont());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::quaternary));
    painter.drawText(QPointF(x, baseline), divider);
    x += slash.horizontalAdvance(divider) + kReadoutSpacing;

    painter.setFont(totalFont());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::secondary));
    painter.drawText(QPointF(x, baseline), right);
}

void TimeReadout::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TimeReadout::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit toggleRequested();
    }
    m_pressed = false;
    event->accept();
}

} // namespace lentara
