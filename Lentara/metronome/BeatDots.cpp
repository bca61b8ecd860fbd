// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/BeatDots.h"

#include "metronome/MetronomePopover.h"
#include "widgets/AccessibleElement.h"
#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace lentara {

// Draws a bar as a row of dots and cross-fades the light from one beat to the next. setBeats()
// sets the row and its label; setLitBeat() moves the light and remembers the dot it left. The
// animation holds no colours: each of its steps only asks for a repaint, and paintEvent() works
// out both changing dots from its current value. Beats count from 0 in the code and from 1 in the
// accessible text.
BeatDots::BeatDots(QWidget* parent)
    : QWidget(parent)
    , m_fade(easeOut(this, kFadeMs)) {
    setFixedHeight(12);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    AccessibleElement::declare(this, QAccessible::Indicator);
    setAccessibleName(QStringLiteral("Beat"));
    AccessibleElement::setValue(this, accessibilityValue(std::nullopt, m_beats));
}

void BeatDots::setBeats(int beatsPerBar, const QString& signatureLabel) {
    // A bar has at least one dot, even for a count of 0 or less.
    m_beats = std::max(1, beatsPerBar);
    m_label = signatureLabel;
    AccessibleElement::setValue(this, accessibilityValue(m_lit, m_beats));
    update();
}

void BeatDots::setLitBeat(std::optional<int> beat, bool animated) {
    if (m_lit == beat) {
        return;
    }
    // Saved before m_lit is overwritten, as this is the dot that fades out. Stopping first lets a
    // beat that arrives during a fade start a new one from 0.
    m_fading = m_lit;
    m_lit = beat;
    m_fade->stop();
    if (animated) {
        m_fade->start();
    }
    AccessibleElement::setValue(this, accessibilityValue(m_lit, m_beats));
    update();
}

QString BeatDots::accessibilityValue(std::optional<int> beat, int beatsPerBar) {
    if (!beat) {
        return QStringLiteral("stopped");
    }
    return QStringLiteral("%1 of %2").arg(*beat + 1).arg(beatsPerBar);
}

QSize BeatDots::sizeHint() const {
    return {MetronomePopover::kWidth - 2 * MetronomePopover::kPadding, 12};
}

void BeatDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& pal = palette();
    const QColor dim = Theme::foreground(pal, Theme::Foreground::quaternary);
    const QColor lit = Theme::accent(pal);
    // Without a running fade the blend counts as finished, so a change that is not animated shows
    // at once.
    const qreal t =
        m_fade->state() == QAbstractAnimation::Running ? m_fade->currentValue().toReal() : 1.0;
    auto mix = [](const QColor& a, const QColor& b, qreal f) {
        QColor c;
        c.setRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                  a.blueF() + (b.blueF() - a.blueF()) * f,
                  a.alphaF() + (b.alphaF() - a.alphaF()) * f);
        return c;
    };
    qreal x = 0;
    const qreal centreY = height() / 2.0;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_beats; ++i) {
        const qreal size = dotSize(i);
        QColor color = dim;
        if (m_lit == i) {
            color = mix(dim, lit, t);
        } else if (m_fading == i) {
            // The same blend in reverse: at t = 0.25 the old dot is still three quarters lit and
            // the new one a quarter.
            color = mix(lit, dim, t);
        }
        p.setBrush(color);
        p.drawEllipse(QRectF(x, centreY - size / 2, size, size));
        // Advances by this dot's own size plus the gap: the dots start at 0, 19, 35 and 51.
        x += size + 8;
    }
    p.setFont(Theme::caption2());
    p.setPen(Theme::foreground(pal, Theme::Foreground::tertiary));
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_label);
}

} // namespace lentara
