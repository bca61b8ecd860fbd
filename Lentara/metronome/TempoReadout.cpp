// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/TempoReadout.h"

#include "metronome/MetronomePattern.h"
#include "widgets/AccessibleElement.h"
#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace lentara {

// Draws a tempo as a prefix that stands still and a number that rolls to its new value. setTempo()
// splits the text, keeps the old number and restarts the animation; each animation step asks for a
// repaint, and paintEvent() works out both numbers' place and opacity from its progress. At rest
// only the current number is drawn.
TempoReadout::TempoReadout(QWidget* parent)
    : QWidget(parent)
    , m_roll(easeOut(this, kRollMs)) {
    setFont(Theme::font(22, QFont::DemiBold, true));
    m_roll->setStartValue(0.0);
    m_roll->setEndValue(1.0);
    connect(m_roll, &QVariantAnimation::valueChanged, this, [this] { update(); });
    AccessibleElement::declare(this, QAccessible::StaticText);
    setAccessibleName(QStringLiteral("Tempo"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TempoReadout::text() const {
    return m_prefix + m_number;
}

void TempoReadout::setTempo(int bpm, const TimeSignature& signature) {
    const QString full = MetronomeTempo::format(bpm, signature);
    const QString number = QString::number(bpm);
    // "♩ = " or "♩. = ": everything before the number stays still.
    const QString prefix = full.endsWith(number) ? full.left(full.size() - number.size()) : full;
    // The first number has nothing to roll from, and an unchanged one does not roll.
    const bool numberChanged = !m_number.isEmpty() && number != m_number;
    if (numberChanged) {
        // Compared as numbers, since as text "99" would rank above "100".
        m_rollsUp = number.toInt() > m_number.toInt();
        m_previousNumber = m_number;
        // start() does nothing on a running animation, so a change in mid-roll needs the stop to
        // begin again at 0.
        m_roll->stop();
        m_roll->start();
    }
    m_prefix = full.endsWith(number) ? prefix : full;
    m_number = full.endsWith(number) ? number : QString();
    AccessibleElement::setValue(this, QStringLiteral("%1 beats per minute").arg(bpm));
    updateGeometry();
    update();
}

QSize TempoReadout::sizeHint() const {
    const QFontMetrics metrics(font());
    // Room for three digits keeps the width the same from 99 to 100.
    return {metrics.horizontalAdvance(m_prefix + QStringLiteral("000")), metrics.height()};
}

void TempoReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const QColor color = Theme::foreground(palette(), Theme::Foreground::primary);
    p.setPen(color);
    const QFontMetricsF metrics(font());
    const qreal baseline = metrics.ascent();
    p.drawText(QPointF(0, baseline), m_prefix);
    const qreal x = metrics.horizontalAdvance(m_prefix);
    p.setClipRect(QRectF(x, 0, width() - x, height()));
    if (m_roll->state() == QAbstractAnimation::Running) {
        const qreal t = m_roll->currentValue().toReal();
        // With a height of 30 the travel is 18: a quarter through, the old number is 4.5 above the
        // baseline at 75 % and the new one 13.5 below at 25 %.
        const qreal travel = metrics.height() * 0.6 * (m_rollsUp ? 1 : -1);
        QColor old = color;
        old.setAlphaF(color.alphaF() * (1 - t));
        p.setPen(old);
        p.drawText(QPointF(x, baseline - travel * t), m_previousNumber);
        QColor fresh = color;
        fresh.setAlphaF(color.alphaF() * t);
        p.setPen(fresh);
        p.drawText(QPointF(x, baseline + travel * (1 - t)), m_number);
    } else {
        p.drawText(QPointF(x, baseline), m_number);
    }
}

} // namespace lentara
