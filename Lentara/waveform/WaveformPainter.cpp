// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformPainter.h"

#include "waveform/WaveformPeaks.h"
#include "widgets/Theme.h"

#include <QPainter>
#include <QPalette>
#include <QPolygonF>

#include <algorithm>

namespace lentara::WaveformPainter {

namespace {

// The loudest level reaches this share of the half height, leaving the knob a little air.
constexpr float kHeadroom = 0.94f;
// Quiet recordings are scaled up at most this much; a zoomed view further.
constexpr float kMaxGain = 5.0f;
// Scaling to the visible span allows more gain, so that a quiet passage still fills the groove
// when zoomed in.
constexpr float kMaxSpanGain = 20.0f;
// Half the thickness, in pixels, that silence still shows.
constexpr qreal kHairline = 0.5;

// `colour` laid over `background`: opaque, so that overlapping shapes do not darken each other.
QColor over(const QColor& colour, const QColor& background) {
    // Each channel is weighted by the alpha: black at 0.25 over white gives 0.75. The background's
    // own alpha is ignored.
    const qreal a = colour.alphaF();
    return QColor::fromRgbF(static_cast<float>(colour.redF() * a + background.redF() * (1 - a)),
                            static_cast<float>(colour.greenF() * a + background.greenF() * (1 - a)),
                            static_cast<float>(colour.blueF() * a + background.blueF() * (1 - a)));
}

} // namespace

Colours colours(const QPalette& palette, bool enabled) {
    Colours c;
    const QColor background = palette.color(QPalette::Window);
    c.unplayed = over(Theme::foreground(palette, Theme::Foreground::tertiary), background);
    // While disabled both parts share one colour, so the split at the position cannot be seen.
    c.played = enabled ? Theme::accent(palette) : c.unplayed;
    c.baseline = over(Theme::foreground(palette, Theme::Foreground::quaternary), background);
    return c;
}

// Gives one level per column, scaled for paint(). Values from 0 to 1 are shares of the half
// height; negative ones mark columns that paint() draws with no thickness. A negative count gives
// an empty result.
std::vector<float> columns(const WaveformPeaks& peaks, double from, double to, int count,
                           Scale scale) {
    std::vector<float> levels(static_cast<size_t>(std::max(count, 0)));
    peaks.columns(from, to, levels);
    float loudest = toAmplitude(peaks.maximum());
    float maxGain = kMaxGain;
    if (scale == Scale::visibleSpan) {
        // Starting from 0 keeps negative columns out of the maximum.
        loudest = 0;
        for (const float level : levels)
            loudest = std::max(loudest, level);
        maxGain = kMaxSpanGain;
    }
    // The lower limit on the loudest level bounds the gain and avoids dividing by zero in silence.
    // A loudest level of 0.1 is scaled by 4.7 to 0.47 under the normal limit, but by 9.4 to 0.94
    // for the visible span.
    const float gain = kHeadroom / std::max(loudest, 1.0f / maxGain);
    for (float& level : levels) {
        // Negative levels stay as they are, so that scaling does not turn them into silence.
        if (level >= 0)
            level = std::min(level * gain, 1.0f);
    }
    return levels;
}

void paint(QPainter& painter, const QRectF& rect, std::span<const float> levels, qreal splitX,
           const Colours& colours) {
    if (levels.empty() || rect.isEmpty())
        return;
    const size_t count = levels.size();
    const qreal middle = rect.center().y();
    const qreal half = rect.height() / 2;
    const qreal step = rect.width() / static_cast<qreal>(count);
    auto extent = [&](size_t i) {
        // Silence keeps a hairline, while a negative level collapses to the middle and leaves only
        // the baseline.
        return levels[i] < 0 ? 0.0 : std::max(static_cast<qreal>(levels[i]) * half, kHairline);
    };

    // The outline: along the top from left to right, back along the bottom.
    QPolygonF outline;
    // Two points per column and four at the edges: 3 columns make 10 points.
    outline.reserve(static_cast<qsizetype>(2 * count + 4));
    // Column points sit at the column centres, so the first and last levels are carried out flat
    // to the edges of the rect.
    outline << QPointF(rect.left(), middle - extent(0));
    for (size_t i = 0; i < count; ++i)
        outline << QPointF(rect.left() + (static_cast<qreal>(i) + 0.5) * step, middle - extent(i));
    outline << QPointF(rect.right(), middle - extent(count - 1));
    outline << QPointF(rect.right(), middle + extent(count - 1));
    // Tests before decrementing, so the unsigned index runs from count - 1 to 0 without wrapping.
    for (size_t i = count; i-- > 0;)
        outline << QPointF(rect.left() + (static_cast<qreal>(i) + 0.5) * step, middle + extent(i));
    outline << QPointF(rect.left(), middle + extent(0));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(rect.left(), middle - 0.5, rect.width(), 1.0), colours.baseline);

    // A position outside the rect gives a waveform in a single colour.
    const qreal split = std::clamp(splitX, rect.left(), rect.right());
    if (split < rect.right()) {
        painter.save();
        // The same outline is drawn for both parts and only the clip differs, so the shape runs
        // unbroken across the split. The extra pixel outside leaves room for smoothed edges, and
        // intersecting respects a clip the caller has set.
        painter.setClipRect(
            QRectF(QPointF(split, rect.top() - 1), rect.bottomRight() + QPointF(1, 1)),
            Qt::IntersectClip);
        painter.setBrush(colours.unplayed);
        painter.drawPolygon(outline);
        painter.restore();
    }
    if (split > rect.left()) {
        // Saved and restored separately, as the two clips would otherwise intersect to nothing.
        painter.save();
        painter.setClipRect(
            QRectF(rect.topLeft() - QPointF(1, 1), QPointF(split, rect.bottom() + 1)),
            Qt::IntersectClip);
        painter.setBrush(colours.played);
        painter.drawPolygon(outline);
        painter.restore();
    }
    painter.restore();
}

} // namespace lentara::WaveformPainter
