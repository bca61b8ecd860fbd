// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/BeatGridPainter.h"

#include "widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace lentara::BeatGridPainter {

namespace {

// A beat's tick, and a bar's at the foot over its line, in pixels.
constexpr qreal kBeatTick = 3;
// Its height is also set aside below the numbers: paint() drops them when a number's height and
// this tick do not both fit.
constexpr qreal kBarTick = 5;

QFont numberFont() {
    return Theme::font(9, QFont::Medium);
}

} // namespace

// Each share multiplies the alpha the ink already has, so a translucent theme colour stays in
// proportion. Dark palettes get the larger shares.
Colours colours(const QPalette& palette, bool enabled) {
    Colours c;
    const bool dark = Theme::isDark(palette);
    const QColor ink = Theme::foreground(palette, Theme::Foreground::secondary);
    const auto faded = [&ink](float share) {
        QColor colour = ink;
        colour.setAlphaF(ink.alphaF() * share);
        return colour;
    };
    c.beat = faded(dark ? 0.45f : 0.4f);
    c.bar = faded(dark ? 0.8f : 0.75f);
    c.barLine = faded(dark ? 0.4f : 0.3f);
    c.number = ink;
    c.halo = palette.color(QPalette::Window);
    c.halo.setAlphaF(0.75f);
    // The halo is not in this list, so disabled numbers keep a full-strength backing.
    if (!enabled) {
        for (QColor* colour : {&c.beat, &c.bar, &c.barLine, &c.number})
            colour->setAlphaF(colour->alphaF() * 0.5f);
    }
    return c;
}

// Doubles the step until a bar group is wide enough for both the label and the line spacing. With
// 6-pixel bars and a 14-pixel label the group needs 20 pixels: 6, 12, then 24, so the result is 4.
int barStep(qreal barWidth, qreal labelWidth) {
    // Written as a negation so that NaN is caught too; the 0 tells paint() to draw no bars.
    if (!(barWidth > 0))
        return 0;
    int step = 1;
    // The cap ends the loop when bars are so narrow that no useful step exists.
    while (step < (1 << 20) &&
           step * barWidth < std::max(labelWidth + kLabelGap, kMinimumBarSpacing))
        step *= 2;
    return step;
}

void paint(QPainter& painter, const QRectF& rect, const BeatGrid& grid, double from, double to,
           const Colours& colours, bool behind) {
    // A NaN bound fails the comparison and also ends here, before the division below.
    if (grid.beats.size() < 2 || rect.isEmpty() || !(to > from))
        return;
    const qreal perSecond = rect.width() / (to - from);
    const auto xAt = [&](double seconds) { return rect.left() + (seconds - from) * perSecond; };
    // On the device pixel grid, so that one-pixel lines stay sharp.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At ratio 2, x 10.3 becomes 10.25, the middle of device pixel 20. Taking off half a hairline
    // then gives a rectangle from 10.0 to 10.5, which fills exactly that pixel.
    const auto onGrid = [ratio](qreal x) { return (std::floor(x * ratio) + 0.5) / ratio; };
    const qreal hairline = 1.0 / ratio;

    // The beats in view, and one either side.
    const auto& beats = grid.beats;
    // The beat before the view is kept because its number may start left of the edge and run into
    // it.
    const auto first = std::max<std::ptrdiff_t>(
        std::lower_bound(beats.begin(), beats.end(), from) - beats.begin() - 1, 0);
    // Clamped to the final beat, since upper_bound() may return the end and the loops below
    // include `last`.
    const auto last =
        std::min<std::ptrdiff_t>(std::upper_bound(beats.begin(), beats.end(), to) - beats.begin(),
                                 std::ptrdiff_t(beats.size()) - 1);

    // Spacing comes from the tempo, not from neighbouring beats, so thinning is the same across
    // the whole view. At 120 bpm and 10 pixels a second a beat takes 5 pixels.
    const qreal beatWidth = 60.0 / std::max(grid.bpm, 1.0) * perSecond;
    const qreal barWidth = beatWidth * std::max(1, grid.beatsPerBar);
    const QFontMetricsF metrics(numberFont());
    // Measured on the highest bar number, so the step does not change while scrolling at one zoom.
    const qreal labelWidth =
        metrics.horizontalAdvance(QString::number(std::max<int64_t>(grid.barCount(), 1)));
    const int step = barStep(barWidth, labelWidth);
    const bool labels = rect.height() >= metrics.height() + kBarTick;
    const auto drawnBar = [&](int64_t index) {
        if (!grid.isBarStart(index))
            return false;
        const int64_t bar = grid.barOf(index);
        // Counted from bar 1: a step of 4 keeps bars 1, 5, 9. The step is tested first because a
        // modulo by 0 is undefined.
        return bar >= 1 && step > 0 && (bar - 1) % step == 0;
    };

    painter.save();
    painter.setClipRect(rect);
    if (behind) {
        // The bar lines through the groove, where the waveform leaves room.
        for (auto i = first; i <= last; ++i) {
            if (drawnBar(i))
                painter.fillRect(QRectF(onGrid(xAt(beats[size_t(i)])) - hairline / 2, rect.top(),
                                        hairline, rect.height()),
                                 colours.barLine);
        }
        painter.restore();
        return;
    }
    // In front: ticks at the foot and the head, so that they show over a loud passage too.
    for (auto i = first; i <= last; ++i) {
        // A bar thinned out by the step counts as an ordinary beat here and gets the short tick,
        // if beats have room at all.
        const bool bar = drawnBar(i);
        if (!bar && beatWidth < kMinimumBeatSpacing)
            continue;
        const qreal tick = bar ? kBarTick : kBeatTick;
        const qreal x = onGrid(xAt(beats[size_t(i)])) - hairline / 2;
        const QColor& ink = bar ? colours.bar : colours.beat;
        painter.fillRect(QRectF(x, rect.bottom() - tick, hairline, tick), ink);
        // A numbered bar has no tick at the head, where its number stands.
        if (!bar || !labels)
            painter.fillRect(QRectF(x, rect.top(), hairline, tick), ink);
    }
    if (labels) {
        painter.setFont(numberFont());
        painter.setRenderHint(QPainter::Antialiasing);
        for (auto i = first; i <= last; ++i) {
            if (!drawnBar(i))
                continue;
            const QString number = QString::number(grid.barOf(i));
            const QPointF at(onGrid(xAt(beats[size_t(i)])) + 2.5, rect.top() + metrics.ascent());
            QPainterPath text;
            text.addText(at, numberFont(), number);
            // Stroked before the fill, which then covers the inner half of the outline and leaves
            // the glyphs at full weight.
            painter.strokePath(text,
                               QPen(colours.halo, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(text, colours.number);
        }
    }
    painter.restore();
}

} // namespace lentara::BeatGridPainter
