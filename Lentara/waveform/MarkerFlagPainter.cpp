// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/MarkerFlagPainter.h"

#include "widgets/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace lentara::MarkerFlagPainter {

namespace {

constexpr qreal kTextPadding = 3;
// Space kept between a flag's head and the next flag's line.
constexpr qreal kGap = 2;

QFont nameFont() {
    return Theme::font(9, QFont::Medium);
}

} // namespace

// The result has one entry per flag in the same order, so an index means the same flag in both
// lists. Entries that are skipped keep their default empty head, which paint() passes over.
std::vector<Placed> layout(const std::vector<Flag>& flags, const QRectF& rect, double from,
                           double to) {
    std::vector<Placed> placed(flags.size());
    if (!(to > from) || rect.isEmpty())
        return placed;
    const qreal perSecond = rect.width() / (to - from);
    const QFontMetricsF metrics(nameFont());
    for (size_t i = 0; i < flags.size(); ++i) {
        // Rounded to a whole pixel, then moved to its middle; paint() takes the half off again, so
        // the line starts on a pixel edge.
        const qreal x = std::round(rect.left() + (flags[i].seconds - from) * perSecond) + 0.5;
        placed[i].x = x;
        // The half pixel of tolerance keeps a marker at the very end: in a rect from 0 to 100 it
        // lands on 100.5.
        if (x < rect.left() - 0.5 || x > rect.right() + 0.5)
            continue;
        // Expects flags in ascending time. A next flag at or before this one leaves no room, and
        // the head stays bare.
        const qreal next = i + 1 < flags.size()
                               ? rect.left() + (flags[i + 1].seconds - from) * perSecond - kGap
                               : rect.right();
        // May be negative (-6 when flags touch), which fails the test below even for an empty
        // name.
        const qreal room = std::max<qreal>(0, next - x) - 2 * kTextPadding;
        const qreal wanted = metrics.horizontalAdvance(flags[i].name);
        // A 15-pixel name needs only its own 15 pixels; an 80-pixel name is shown elided from 22
        // pixels up.
        if (room >= std::min(wanted, kMinimumText))
            placed[i].text = metrics.elidedText(flags[i].name, Qt::ElideRight, room);
        const qreal width = placed[i].text.isEmpty()
                                ? kBareHead
                                : metrics.horizontalAdvance(placed[i].text) + 2 * kTextPadding;
        placed[i].head = QRectF(x, rect.top(), width, kHeadHeight);
    }
    return placed;
}

QColor colour(const QPalette& palette, bool enabled) {
    QColor ink = Theme::isDark(palette) ? QColor(191, 90, 242) : QColor(160, 60, 210);
    if (!enabled)
        ink.setAlphaF(0.45f);
    return ink;
}

void paint(QPainter& painter, const QRectF& rect, const std::vector<Placed>& placed,
           const QColor& colour, int highlighted) {
    painter.save();
    // One pixel wider on the right, or the line of a marker at the very end would be cut off.
    painter.setClipRect(rect.adjusted(0, 0, 1, 0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(nameFont());
    const QFontMetricsF metrics(nameFont());
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& flag = placed[i];
        if (flag.head.isEmpty())
            continue;
        // No index equals -1, so that value lights nothing.
        const bool lit = static_cast<int>(i) == highlighted;
        QColor line = colour;
        line.setAlphaF(colour.alphaF() * (lit ? 1.0f : 0.8f));
        painter.fillRect(QRectF(flag.x - 0.5, rect.top(), lit ? 1.5 : 1, rect.height()), line);
        // The head: a pennant with a square edge on the line and a rounded far end.
        QPainterPath head;
        head.addRoundedRect(flag.head, 3, 3);
        head.addRect(QRectF(flag.head.left(), flag.head.top(), 3, flag.head.height()));
        // The square edge overlaps the rounded shape; the default odd-even rule would leave a hole
        // where they meet.
        head.setFillRule(Qt::WindingFill);
        painter.fillPath(head, lit ? colour.lighter(115) : colour);
        if (!flag.text.isEmpty()) {
            painter.setPen(Qt::white);
            painter.drawText(flag.head.adjusted(kTextPadding, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, flag.text);
        }
    }
    painter.restore();
}

} // namespace lentara::MarkerFlagPainter
