// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformSlider.h"

#include "loop/LoopRangeParser.h"
#include "time/TimeFormatting.h"
#include "waveform/BeatGridPainter.h"
#include "waveform/WaveformPainter.h"
#include "waveform/WaveformPeaks.h"
#include "widgets/Theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Above and below the waveform, inside the slider's height.
constexpr qreal kVerticalInset = 1;
// Sizes the painted knob, its grab area in loopPartAt() and the strip sliderChange() repaints. The
// knob's travel does not come from it: waveformRect() takes that from the style's handle width.
constexpr qreal kKnobRadius = 6.5;
// The groove drawn while there is no waveform.
constexpr qreal kPlainGrooveHeight = 4;
// A loop bracket: its upright and the serifs that turn inward at the top and bottom.
constexpr qreal kBracketWidth = 2;
// An upper limit: paintLoop() shortens the serifs when the bounds lie close together.
constexpr qreal kSerifLength = 4;

// The round knob, with a faint shadow; pressed it darkens a little, disabled it fades.
void paintKnob(QPainter& painter, const QPointF& centre, const QPalette& palette, bool enabled,
               bool pressed) {
    const bool dark = Theme::isDark(palette);
    QColor fill = dark ? QColor(214, 214, 218) : QColor(255, 255, 255);
    if (pressed)
        fill = fill.darker(108);
    QColor border(0, 0, 0, dark ? 110 : 56);
    // Comes after the pressed shade and replaces it, so a disabled knob looks the same pressed or
    // not. The border's alpha halves, for example from 56 to 28 on a light palette.
    if (!enabled) {
        fill = palette.color(QPalette::Window).lighter(dark ? 160 : 103);
        border.setAlpha(border.alpha() / 2);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (enabled) {
        // The shadow's radius is 7.25 and its centre 0.75 lower, so it shows mostly below the
        // knob. The margin in sliderChange() must stay wider than this, or moving the knob leaves
        // traces of shadow.
        painter.setBrush(QColor(0, 0, 0, dark ? 70 : 30));
        painter.drawEllipse(centre + QPointF(0, 0.75), kKnobRadius + 0.75, kKnobRadius + 0.75);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The 1 px pen straddles the outline, so half a pixel less here puts the outer edge at exactly
    // kKnobRadius.
    painter.drawEllipse(centre, kKnobRadius - 0.5, kKnobRadius - 0.5);
    painter.restore();
}

} // namespace

// At least one step per second, since every conversion between slider values and seconds divides
// by it. Mouse tracking delivers moves with no button held, which the hover cursor and the
// following tooltip in mouseMoveEvent() depend on.
WaveformSlider::WaveformSlider(int stepsPerSecond, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_stepsPerSecond(std::max(stepsPerSecond, 1)) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps the pointer without owning the peaks. Nothing is computed here: levels() sees the new
// revision at the next paint and refills its cache then.
void WaveformSlider::setPeaks(const WaveformPeaks* peaks, quint64 revision) {
    if (peaks == m_peaks && revision == m_revision)
        return;
    m_peaks = peaks;
    m_revision = revision;
    update();
}

// Null and empty peaks both count as no waveform. paintEvent() asks this before calling levels(),
// which dereferences m_peaks unchecked.
bool WaveformSlider::showsWaveform() const {
    return m_peaks && !m_peaks->isEmpty();
}

void WaveformSlider::setVisibleSpan(std::optional<std::pair<double, double>> span) {
    // Written as a negated comparison so that a NaN bound is rejected too. An empty or reversed
    // span, such as 5 to 5, falls back to the whole range instead of giving a mapping of zero
    // width.
    if (span && !(span->second > span->first))
        span.reset();
    if (span == m_span)
        return;
    m_span = span;
    update();
}

void WaveformSlider::setBeatGrid(std::optional<BeatGrid> grid) {
    if (grid == m_beatGrid)
        return;
    m_beatGrid = std::move(grid);
    update();
}

std::pair<double, double> WaveformSlider::visibleSpan() const {
    return m_span.value_or(std::pair{0.0, rangeSeconds()});
}

// The length in seconds that the slider's range stands for: 0 to 60000 at 1000 steps per second
// gives 60. It is 0 while the range is empty, which xAt() has to allow for.
double WaveformSlider::rangeSeconds() const {
    return static_cast<double>(maximum() - minimum()) / m_stepsPerSecond;
}

// Asks the style for groove and handle at each call, so it follows resizing and style changes.
// With a groove from 0, 400 wide, and a 15 px handle, the left edge is 0 + 7 + 0.5 = 7.5 and the
// width 385, ending at 392.5.
QRectF WaveformSlider::waveformRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The knob's centre travels from the groove's start plus half the knob to its end less half
    // the knob; QSlider maps pixels to values over the same stretch.
    const qreal left = groove.left() + (handle.width() - 1) / 2 + 0.5;
    // Never below 1, because secondsAt(), unclampedSecondsAt() and snapped() divide by this width.
    const qreal width = std::max(groove.width() - handle.width(), 1);
    return QRectF(left, kVerticalInset, width, height() - 2 * kVerticalInset);
}

// Positions beside the waveform give the span's nearer end. With the area from 7.5, 385 wide, and
// 60 s shown, x = 200 is 192.5 / 385 = 0.5 of the way, so 30 s.
double WaveformSlider::secondsAt(qreal x) const {
    const QRectF area = waveformRect();
    const auto [from, to] = visibleSpan();
    const double fraction = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    return from + fraction * (to - from);
}

// For drags: a pointer beyond the edge of a zoomed span still yields times outside it, so a bound
// can be pulled past what is in view. Callers have to limit the result to the track themselves.
double WaveformSlider::unclampedSecondsAt(qreal x) const {
    const QRectF area = waveformRect();
    const auto [from, to] = visibleSpan();
    return from + (x - area.left()) / area.width() * (to - from);
}

// The inverse of unclampedSecondsAt(). Times outside the span give positions outside the area,
// which the painting clips or skips. An empty range maps everything to the left edge rather than
// dividing by zero.
qreal WaveformSlider::xAt(double seconds) const {
    const QRectF area = waveformRect();
    const auto [from, to] = visibleSpan();
    if (!(to > from))
        return area.left();
    return area.left() + (seconds - from) / (to - from) * area.width();
}

QString WaveformSlider::timeTextAt(qreal x) const {
    // Pixels are addressed by their left edge; the pointer is at the pixel's middle.
    const double seconds = secondsAt(std::floor(x) + 0.5);
    // Whether hours are shown depends on the whole range, not the visible span, so the format does
    // not change when zooming.
    return TimeFormatting::clock(seconds, TimeFormatting::needsHours(rangeSeconds()));
}

QSize WaveformSlider::sizeHint() const {
    // With the fixed vertical policy this is the height the slider gets in a layout: kHeight, or
    // more if the style asks for it.
    return QSize(QSlider::sizeHint().width(), std::max(QSlider::sizeHint().height(), kHeight));
}

QSize WaveformSlider::minimumSizeHint() const {
    return QSize(QSlider::minimumSizeHint().width(),
                 std::max(QSlider::minimumSizeHint().height(), kHeight));
}

// Tooltips are answered here and never reach QSlider, so a text set with setToolTip() does not
// appear. An empty range or a disabled slider shows none.
bool WaveformSlider::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isEnabled() && maximum() > minimum())
            QToolTip::showText(help->globalPos(), hoverTextAt(help->pos()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QSlider::event(event);
}

// --- the loop ---

QString WaveformSlider::hoverTextAt(QPointF pos) const {
    const bool hours = TimeFormatting::needsHours(rangeSeconds());
    // Markers are asked before the loop, in the same order as mousePressEvent() and
    // updateCursor(), so the text names what a press would take hold of. The three have to change
    // together.
    if (const auto marker = markerAt(pos)) {
        const auto& flag = m_flags[static_cast<size_t>(*marker)];
        return flag.name + QStringLiteral(" \u00B7 ") +
               LoopRangeParser::boundText(flag.seconds, hours);
    }
    switch (loopPartAt(pos)) {
    case LoopPart::start:
        return QStringLiteral("Loop start ") + LoopRangeParser::boundText(m_loop->start, hours);
    case LoopPart::end:
        return QStringLiteral("Loop end ") + LoopRangeParser::boundText(m_loop->end, hours);
    default:
        return timeTextAt(pos.x());
    }
}

// A loop that arrives while another is being dragged does not disturb the drag, which works on its
// own copies in m_dragFrom and m_dragLoop. Without a loop the enabled flag is stored as off.
void WaveformSlider::setLoop(std::optional<LoopRange> loop, bool enabled, double length) {
    if (loop == m_loop && enabled == m_loopEnabled && length == m_loopLength)
        return;
    m_loop = loop;
    m_loopEnabled = enabled && loop.has_value();
    m_loopLength = length;
    if (!m_loop && m_drag != Drag::none) {
        m_drag = Drag::none;
        emit loopPreviewChanged(std::nullopt);
        QToolTip::hideText();
    }
    update();
}

// A press in the band that has not yet passed the threshold is not a drag, so m_loop is still
// shown then.
std::optional<LoopRange> WaveformSlider::shownLoop() const {
    return isDraggingLoop() ? std::optional(m_dragLoop) : m_loop;
}

// Tests the brackets first, then the knob, then the band, so a bracket within reach wins even
// where the knob covers it. It uses the set loop, not the one being dragged.
WaveformSlider::LoopPart WaveformSlider::loopPartAt(QPointF pos) const {
    if (!m_loop || !isEnabled() || maximum() <= minimum())
        return LoopPart::none;
    const qreal start = xAt(m_loop->start);
    const qreal end = xAt(m_loop->end);
    const qreal x = pos.x();
    const qreal toStart = std::abs(x - start);
    const qreal toEnd = std::abs(x - end);
    // With brackets at 100 and 106, x = 102 is 2 from the start and 4 from the end, so it takes
    // the start. Distances also tie when both brackets fall on the same pixel: at 100, x = 98
    // takes the start and x = 101 the end, so both stay within reach.
    if (std::min(toStart, toEnd) <= kHandleReach) {
        // Brackets close together: the nearer one, or by the side of their middle.
        if (toStart != toEnd)
            return toStart < toEnd ? LoopPart::start : LoopPart::end;
        return x < (start + end) / 2 ? LoopPart::start : LoopPart::end;
    }
    if (x <= start || x >= end)
        return LoopPart::none;
    // The knob keeps its own drag where it lies inside the band.
    if (!m_span) {
        // Only for the unzoomed view, as a visible span is painted with a playhead line instead of
        // a knob. The reach is 7.5 px around the knob's centre.
        const QPointF knob(xAt(static_cast<double>(sliderPosition()) / m_stepsPerSecond),
                           waveformRect().center().y());
        if (QLineF(knob, pos).length() <= kKnobRadius + 1)
            return LoopPart::none;
    }
    return LoopPart::band;
}

// Offers the press to a marker's head, then to the loop, and leaves the rest to QSlider. A marker
// or loop press taken here does not reach QSlider, so it does not move the slider's value.
void WaveformSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_drag == Drag::none) {
        if (const auto marker = markerAt(event->position())) {
            m_markerDrag = *marker;
            m_markerMoved = false;
            m_pressPos = event->position();
            m_markerSeconds = m_flags[static_cast<size_t>(*marker)].seconds;
            // Pointer and flag rarely coincide: taken at 103 with the flag at 100, the offset is
            // 3, and each move subtracts it so that the flag does not jump.
            m_grabOffset = m_pressPos.x() - xAt(m_markerSeconds);
            event->accept();
            return;
        }
    }
    const LoopPart part =
        event->button() == Qt::LeftButton ? loopPartAt(event->position()) : LoopPart::none;
    if (part == LoopPart::none || m_drag != Drag::none) {
        QSlider::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position();
    // m_dragFrom stays as it is for the whole drag and m_dragLoop follows the pointer. Each move
    // is worked out from the former, so rounding does not add up.
    m_dragFrom = *m_loop;
    m_dragLoop = *m_loop;
    m_grabOffset = 0;
    switch (part) {
    case LoopPart::start:
        m_drag = Drag::start;
        // Measured before the zoom below changes the mapping. It is a distance in pixels, so it
        // stays valid afterwards.
        m_grabOffset = m_pressPos.x() - xAt(m_loop->start);
        break;
    case LoopPart::end:
        m_drag = Drag::end;
        m_grabOffset = m_pressPos.x() - xAt(m_loop->end);
        break;
    default:
        // A click or a drag of the whole loop: the move decides.
        m_drag = Drag::pendingBand;
        break;
    }
    if (m_drag == Drag::start || m_drag == Drag::end) {
        // Zoomed about the bracket, which stays where it is under the pointer: the whole file
        // maps a bound's time to the same fraction of the width as the span does, so the span
        // always lies inside the file.
        const double bound = m_drag == Drag::start ? m_loop->start : m_loop->end;
        const QRectF area = waveformRect();
        if (!m_span && rangeSeconds() > kZoomSeconds && area.width() > 0) {
            // In a 120 s file a bound at 40 s lies a third of the way across, so the span becomes
            // 39 to 42 s and the bound keeps its x. Bounds at 0 and 120 s give 0 to 3 and 117 to
            // 120.
            const double fraction = std::clamp((xAt(bound) - area.left()) / area.width(), 0.0, 1.0);
            const double from = bound - fraction * kZoomSeconds;
            setVisibleSpan(std::pair{from, from + kZoomSeconds});
            // Set only when the zoom was made here. A span that was already in place is left
            // alone, and endLoopDrag() must not remove it.
            m_zoomedForDrag = true;
        }
    }
    // False for a pending band press, so a plain click announces no preview.
    if (isDraggingLoop()) {
        emit loopPreviewChanged(m_dragLoop);
        showDragTip(event->globalPosition().toPoint());
    }
    event->accept();
}

void WaveformSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_markerDrag >= 0) {
        // Small movements during a click or double-click leave the marker in place. Once the
        // threshold is passed m_markerMoved stays set, so the marker can also be dragged back
        // close to where it began.
        if (!m_markerMoved && std::abs(event->position().x() - m_pressPos.x()) < kDragThreshold) {
            event->accept();
            return;
        }
        m_markerMoved = true;
        setCursor(Qt::SizeHorCursor);
        // Without a known track length the slider's own range is the limit.
        const double length = m_loopLength > 0 ? m_loopLength : rangeSeconds();
        m_markerSeconds =
            std::clamp(boundAt(event->position().x() - m_grabOffset), 0.0, std::max(length, 0.0));
        showMarkerTip(event->globalPosition().toPoint());
        update();
        event->accept();
        return;
    }
    if (m_drag != Drag::none) {
        if (m_drag == Drag::pendingBand) {
            // m_pressPos is kept once the drag begins and the shift is measured from it, so the
            // first few pixels count too.
            if (std::abs(event->position().x() - m_pressPos.x()) < kDragThreshold) {
                event->accept();
                return;
            }
            m_drag = Drag::band;
            setCursor(Qt::ClosedHandCursor);
        }
        dragLoopTo(event->position().x());
        showDragTip(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    // Hovering only. The event still goes on to QSlider below, which needs it for dragging the
    // knob.
    if (event->buttons() == Qt::NoButton) {
        updateCursor(event->position());
        // A shown tooltip follows the pointer.
        if (QToolTip::isVisible() && isEnabled())
            QToolTip::showText(event->globalPosition().toPoint(), hoverTextAt(event->position()),
                               this);
    }
    QSlider::mouseMoveEvent(event);
}

void WaveformSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (m_markerDrag >= 0 && event->button() == Qt::LeftButton) {
        // Index and time are copied and the drag is cleared before the signal goes out, so a slot
        // may call setMarkers() straight away. m_flags keeps the old time until that happens: the
        // slider does not adopt the new one itself.
        const int index = m_markerDrag;
        const bool moved =
            m_markerMoved && m_markerSeconds != m_flags[static_cast<size_t>(index)].seconds;
        const double seconds = m_markerSeconds;
        m_markerDrag = -1;
        m_markerMoved = false;
        QToolTip::hideText();
        updateCursor(event->position());
        update();
        if (moved)
            emit markerDragged(index, seconds);
        event->accept();
        return;
    }
    if (m_drag == Drag::none || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    if (m_drag == Drag::pendingBand) {
        // It did not move: a click on the groove like anywhere else.
        m_drag = Drag::none;
        // QSlider never saw the original press, so it is replayed at the place where it happened,
        // followed by the real release.
        QMouseEvent press(QEvent::MouseButtonPress, m_pressPos, event->scenePosition(),
                          mapToGlobal(m_pressPos), Qt::LeftButton, Qt::LeftButton,
                          event->modifiers());
        // Goes to QSlider directly, since this class's own handler would find the band at that
        // place again and begin another pending drag.
        QSlider::mousePressEvent(&press);
        QSlider::mouseReleaseEvent(event);
        return;
    }
    // The release may lie further on than the last move, so its position is applied as well.
    dragLoopTo(event->position().x());
    const LoopRange dropped = m_dragLoop;
    // m_loop is tested because the preview signal just sent may have led a slot to withdraw the
    // loop. A bracket put back where it was reports nothing.
    const bool moved = m_loop && dropped != *m_loop;
    // The drag ends before loopDragged goes out, so listeners get the empty preview first. From
    // here m_loop is shown again, with its old bounds until setLoop() brings the new ones.
    endLoopDrag();
    updateCursor(event->position());
    if (moved)
        emit loopDragged(dropped);
    event->accept();
}

// Disabling drops whatever is under way without reporting a result: loop drag, marker drag and an
// open name editor.
void WaveformSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        if (m_drag != Drag::none)
            endLoopDrag();
        m_markerDrag = -1;
        m_markerMoved = false;
        endRename(false);
        unsetCursor();
    }
    QSlider::changeEvent(event);
}

// Finds the largest power of ten, from 1 ms to 1 s, that does not exceed the time one pixel
// covers. Over 385 px, 3 s is about 0.008 s per pixel and gives 1 ms, 60 s is about 0.156 and
// gives 0.1 s, and an hour stops at 1 s.
double WaveformSlider::snapped(double seconds) const {
    const auto [from, to] = visibleSpan();
    const double perPixel = (to - from) / waveformRect().width();
    double grain = 0.001;
    while (grain < 1 && grain * 10 <= perPixel)
        grain *= 10;
    // Through whole milliseconds, so that 0.1 s steps print as "1:10.3" and not "1:10.300000001".
    return std::round(std::round(seconds / grain) * grain * 1000) / 1000;
}

void WaveformSlider::setSnapGrid(std::optional<BeatGrid> grid) {
    // Kept apart from the grid that is drawn, so it needs no repaint and can be set without
    // showing any beats.
    m_snapGrid = std::move(grid);
}

// Nearness to a beat is measured in pixels, so zooming in narrows it in time: 6 px of 385 is about
// 0.94 s with 60 s shown, but 47 ms with 3 s. The beat's time is returned unrounded, whereas other
// positions go through snapped().
double WaveformSlider::boundAt(qreal x) const {
    const double seconds = unclampedSecondsAt(x);
    if (m_snapGrid) {
        if (const auto beat = m_snapGrid->nearestBeat(seconds)) {
            const double at = m_snapGrid->beats[static_cast<size_t>(*beat)];
            if (std::abs(xAt(at) - x) <= kBeatSnapReach)
                return at;
        }
    }
    return snapped(seconds);
}

// Works out the loop for the pointer at `x` and announces it only if it differs from the last one.
// m_loop is not touched.
void WaveformSlider::dragLoopTo(qreal x) {
    const double length = m_loopLength > 0 ? m_loopLength : rangeSeconds();
    const double minimum = LoopRange::minimumLength;
    LoopRange loop = m_dragFrom;
    switch (m_drag) {
    case Drag::start:
        // The start stops the minimum length short of the end. The inner max keeps the upper limit
        // from falling below 0, as std::clamp requires its limits in order.
        loop.start = std::clamp(boundAt(x - m_grabOffset), 0.0, std::max(loop.end - minimum, 0.0));
        break;
    case Drag::end:
        // The upper limit is raised to the lower one when the start lies too near the track's end,
        // again to keep std::clamp's limits in order.
        loop.end = std::clamp(boundAt(x - m_grabOffset), loop.start + minimum,
                              std::max(length, loop.start + minimum));
        break;
    case Drag::band: {
        // The shift is rounded, not the bounds, and beats are not consulted, so the loop keeps its
        // exact length. In a 60 s track a loop from 10 to 14 shifted by 50 stops at 56 to 60.
        const double shift = snapped(unclampedSecondsAt(x) - unclampedSecondsAt(m_pressPos.x()));
        loop.start =
            std::clamp(m_dragFrom.start + shift, 0.0, std::max(length - m_dragFrom.length(), 0.0));
        loop.end = loop.start + m_dragFrom.length();
        break;
    }
    default:
        return;
    }
    if (loop == m_dragLoop)
        return;
    m_dragLoop = loop;
    emit loopPreviewChanged(m_dragLoop);
    update();
}

void WaveformSlider::endLoopDrag() {
    // Has to be read before m_drag is reset. A pending band press announced no preview, so there
    // is none to take back.
    const bool wasDragging = isDraggingLoop();
    m_drag = Drag::none;
    if (m_zoomedForDrag) {
        m_zoomedForDrag = false;
        setVisibleSpan(std::nullopt);
    }
    if (wasDragging) {
        QToolTip::hideText();
        emit loopPreviewChanged(std::nullopt);
    }
    update();
}

void WaveformSlider::showDragTip(const QPoint& globalPos) {
    const bool hours = TimeFormatting::needsHours(m_loopLength);
    QString text;
    qreal x = 0;
    if (m_drag == Drag::start) {
        text = QStringLiteral("Loop start ") + LoopRangeParser::boundText(m_dragLoop.start, hours);
        x = xAt(m_dragLoop.start);
    } else if (m_drag == Drag::end) {
        text = QStringLiteral("Loop end ") + LoopRangeParser::boundText(m_dragLoop.end, hours);
        x = xAt(m_dragLoop.end);
    } else {
        // For the whole band the tip names both bounds' loop at once and stays at its start, not
        // at the pointer.
        text = QStringLiteral("Loop ") + LoopRangeParser::name(m_dragLoop);
        x = xAt(m_dragLoop.start);
    }
    // Beside the bracket, at the pointer's height, so that the pointer does not cover it.
    const QPoint at(mapToGlobal(QPointF(x, 0)).toPoint().x(), globalPos.y());
    QToolTip::showText(at, text, this);
}

void WaveformSlider::updateCursor(QPointF pos) {
    if (markerAt(pos)) {
        setCursor(Qt::PointingHandCursor);
        return;
    }
    switch (loopPartAt(pos)) {
    case LoopPart::start:
    case LoopPart::end:
        setCursor(Qt::SizeHorCursor);
        break;
    case LoopPart::band:
        setCursor(Qt::OpenHandCursor);
        break;
    case LoopPart::none:
        unsetCursor();
        break;
    }
}

// Reuses the last levels while column count, revision and span are unchanged, so moving the knob
// does not recompute them. Call it only while showsWaveform() holds; the reference is good until
// the next call.
const std::vector<float>& WaveformSlider::levels(int count) {
    const std::pair<double, double> span = visibleSpan();
    if (static_cast<int>(m_levels.size()) != count || m_levelsRevision != m_revision ||
        m_levelsSpan != span) {
        m_levels = WaveformPainter::columns(*m_peaks, span.first, span.second, count,
                                            m_span ? WaveformPainter::Scale::visibleSpan
                                                   : WaveformPainter::Scale::wholeFile);
        m_levelsRevision = m_revision;
        m_levelsSpan = span;
    }
    return m_levels;
}

void WaveformSlider::sliderChange(SliderChange change) {
    // The base class would repaint the whole widget. That is still wanted for range or orientation
    // changes, and before the first paint, when there is no earlier position to compare with.
    if (change != SliderValueChange || !m_paintedX) {
        QSlider::sliderChange(change);
        return;
    }
    const qreal x = xAt(static_cast<double>(sliderPosition()) / m_stepsPerSecond);
    const qreal ratio = devicePixelRatioF();
    const qreal was = *m_paintedX;
    // At a ratio of 2, 100.1 and 100.2 both round to device pixel 200 and nothing is repainted,
    // while 100.3 rounds to 201. The comparison is with the last painted place, so small steps add
    // up until they show.
    if (std::round(x * ratio) == std::round(was * ratio))
        return;
    // The knob with its shadow either side, and the played colour between the two places.
    const qreal margin = kKnobRadius + 3;
    // Rounded outwards to whole pixels: a move from 100 to 103 with the 9.5 px margin repaints
    // from 90 to 113.
    const int left = static_cast<int>(std::floor(std::min(x, was) - margin));
    const int right = static_cast<int>(std::ceil(std::max(x, was) + margin));
    update(QRect(left, 0, right - left, height()));
}

void WaveformSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = waveformRect();
    const WaveformPainter::Colours colours = WaveformPainter::colours(palette(), isEnabled());
    // The slider position rather than the value, so the knob follows the pointer even when
    // tracking is off.
    const double position = static_cast<double>(sliderPosition()) / m_stepsPerSecond;
    const qreal x = xAt(position);
    // sliderChange() measures the next move from here, so every paint has to record it.
    m_paintedX = x;
    const qreal middle = area.center().y();
    paintLoop(painter, area, true);
    if (showsWaveform()) {
        // One column per device pixel: 385 px at a ratio of 2 gives 770 levels.
        const int count =
            std::max(1, static_cast<int>(std::lround(area.width() * devicePixelRatioF())));
        const bool grid = m_beatGrid && maximum() > minimum();
        const auto [from, to] = visibleSpan();
        const BeatGridPainter::Colours ink = BeatGridPainter::colours(palette(), isEnabled());
        if (grid)
            BeatGridPainter::paint(painter, area, *m_beatGrid, from, to, ink, true);
        WaveformPainter::paint(painter, area, levels(count), x, colours);
        if (grid)
            BeatGridPainter::paint(painter, area, *m_beatGrid, from, to, ink, false);
    } else {
        // The plain groove: a thin rounded bar, the played part in the accent colour.
        const QRectF groove(area.left() - kPlainGrooveHeight / 2, middle - kPlainGrooveHeight / 2,
                            area.width() + kPlainGrooveHeight, kPlainGrooveHeight);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.baseline);
        painter.drawRoundedRect(groove, kPlainGrooveHeight / 2, kPlainGrooveHeight / 2);
        // The same bar is drawn again and cut off at the position, so the played part keeps the
        // rounded left end.
        painter.setClipRect(QRectF(groove.topLeft(), QPointF(x, groove.bottom())));
        painter.setBrush(colours.played);
        painter.drawRoundedRect(groove, kPlainGrooveHeight / 2, kPlainGrooveHeight / 2);
        painter.restore();
    }
    paintLoop(painter, area, false);
    if (!m_flags.empty() && maximum() > minimum())
        MarkerFlagPainter::paint(painter, area, placedMarkers(),
                                 MarkerFlagPainter::colour(palette(), isEnabled()), m_markerDrag);
    if (m_span) {
        // Zoomed: a playhead line where the position falls inside the span.
        if (x >= area.left() && x <= area.right() && isEnabled())
            painter.fillRect(QRectF(x - 0.75, area.top(), 1.5, area.height()), colours.played);
        return;
    }
    paintKnob(painter, QPointF(x, middle), palette(), isEnabled(), isSliderDown());
}

} // namespace lentara

namespace lentara {

// The band lies behind the waveform, tinting the passage; the brackets in front of it.
void WaveformSlider::paintLoop(QPainter& painter, const QRectF& area, bool band) const {
    // paintEvent() calls this twice, before and after the waveform, and both passes must place the
    // bounds alike.
    const std::optional<LoopRange> loop = shownLoop();
    if (!loop || maximum() <= minimum())
        return;
    const QPalette& colours = palette();
    const bool dark = Theme::isDark(colours);
    const bool on = m_loopEnabled && isEnabled();
    // On the device pixel grid, so that the brackets' uprights stay sharp.
    const qreal ratio = devicePixelRatioF();
    const auto onGrid = [ratio](qreal x) { return std::round(x * ratio) / ratio; };
    const qreal left = onGrid(xAt(loop->start));
    // At least a pixel wide, so that a short loop stays visible when both bounds round to the same
    // place.
    const qreal right = std::max(onGrid(xAt(loop->end)), left + 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Wider than the waveform by a bracket's width, so a bracket at the very edge is not cut,
    // while parts outside a zoomed span are.
    painter.setClipRect(
        area.adjusted(-kBracketWidth, -kVerticalInset, kBracketWidth, kVerticalInset));
    const QRectF span(left, area.top(), right - left, area.height());
    if (band) {
        QColor fill =
            on ? Theme::accent(colours) : Theme::foreground(colours, Theme::Foreground::primary);
        fill.setAlphaF(on ? (dark ? 0.26f : 0.16f) : (dark ? 0.08f : 0.05f));
        painter.fillRect(span, fill);
        painter.restore();
        return;
    }
    QColor ink =
        on ? Theme::accent(colours) : Theme::foreground(colours, Theme::Foreground::tertiary);
    if (!isEnabled())
        ink = Theme::foreground(colours, Theme::Foreground::quaternary);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // [ at the start, ] at the end: the uprights sit on the bounds, the serifs point inward.
    const qreal serif = std::min(kSerifLength, std::max((right - left) / 2, kBracketWidth));
    const qreal half = kBracketWidth / 2;
    const qreal reach = serif + kBracketWidth;
    for (const auto& [x, isStart] : {std::pair{left, true}, std::pair{right, false}}) {
        // With full serifs the reach is 6: a start at 100 has serifs from 99 to 105, an end at 200
        // from 195 to 201.
        const qreal serifLeft = isStart ? x - half : x + half - reach;
        QPainterPath bracket;
        // Upright and serifs overlap at the corners; the default odd-even rule would leave holes
        // there.
        bracket.setFillRule(Qt::WindingFill);
        bracket.addRoundedRect(QRectF(x - half, area.top(), kBracketWidth, area.height()), 1, 1);
        bracket.addRoundedRect(QRectF(serifLeft, area.top(), reach, kBracketWidth), 1, 1);
        bracket.addRoundedRect(
            QRectF(serifLeft, area.bottom() - kBracketWidth, reach, kBracketWidth), 1, 1);
        painter.drawPath(bracket);
    }
    painter.restore();
}

} // namespace lentara

namespace lentara {

// --- markers ---

void WaveformSlider::setMarkers(std::vector<MarkerFlagPainter::Flag> flags) {
    const bool same =
        flags.size() == m_flags.size() &&
        std::equal(flags.begin(), flags.end(), m_flags.begin(), [](const auto& a, const auto& b) {
            return a.seconds == b.seconds && a.name == b.name;
        });
    if (same)
        return;
    m_flags = std::move(flags);
    // The held and the edited marker are known only by index, so an index beyond the new list must
    // be dropped before it is used again.
    if (m_markerDrag >= static_cast<int>(m_flags.size()))
        m_markerDrag = -1;
    if (m_renameIndex >= static_cast<int>(m_flags.size()))
        endRename(false);
    update();
}

// Lays out a copy with the dragged marker at its new time, leaving m_flags as set. markerAt() and
// markerHead() use positions in the result as marker indices, so it has to keep the order and
// number of the flags.
std::vector<MarkerFlagPainter::Placed> WaveformSlider::placedMarkers() const {
    std::vector<MarkerFlagPainter::Flag> flags = m_flags;
    if (m_markerDrag >= 0 && m_markerMoved)
        flags[static_cast<size_t>(m_markerDrag)].seconds = m_markerSeconds;
    const auto [from, to] = visibleSpan();
    return MarkerFlagPainter::layout(flags, waveformRect(), from, to);
}

std::optional<int> WaveformSlider::markerAt(QPointF pos) const {
    if (m_flags.empty() || !isEnabled() || maximum() <= minimum())
        return std::nullopt;
    const auto placed = placedMarkers();
    // The later flag lies on top where heads overlap.
    for (size_t i = placed.size(); i-- > 0;) {
        // The target is slightly larger than the head, mostly to the left, to make it easier to
        // hit.
        if (placed[i].head.adjusted(-2, -kVerticalInset, 1, 1).contains(pos))
            return static_cast<int>(i);
    }
    return std::nullopt;
}

QRectF WaveformSlider::markerHead(int index) const {
    const auto placed = placedMarkers();
    return index >= 0 && index < static_cast<int>(placed.size())
               ? placed[static_cast<size_t>(index)].head
               : QRectF();
}

// Only while a marker is held. The time comes from m_markerSeconds because the flag still has the
// one from before the drag.
void WaveformSlider::showMarkerTip(const QPoint& globalPos) {
    const auto& flag = m_flags[static_cast<size_t>(m_markerDrag)];
    const QString text =
        flag.name + QStringLiteral(" \u00B7 ") +
        LoopRangeParser::boundText(m_markerSeconds, TimeFormatting::needsHours(rangeSeconds()));
    const QPoint at(mapToGlobal(QPointF(xAt(m_markerSeconds), 0)).toPoint().x(), globalPos.y());
    QToolTip::showText(at, text, this);
}

void WaveformSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto marker = markerAt(event->position())) {
            beginRename(*marker);
            event->accept();
            return;
        }
    }
    QSlider::mouseDoubleClickEvent(event);
}

void WaveformSlider::beginRename(int index) {
    if (index < 0 || index >= static_cast<int>(m_flags.size()) || !isEnabled())
        return;
    // An editor still open for another marker is closed without reporting its text.
    endRename(false);
    m_renameIndex = index;
    m_renameEdit = new QLineEdit(this);
    m_renameEdit->setObjectName(QStringLiteral("markerNameEditor"));
    m_renameEdit->setAccessibleName(QStringLiteral("Marker name"));
    m_renameEdit->setFont(Theme::caption());
    m_renameEdit->setText(m_flags[static_cast<size_t>(index)].name);
    m_renameEdit->setMaxLength(100);
    m_renameEdit->selectAll();
    const QRectF head = markerHead(index);
    const QRectF area = waveformRect();
    const int width = 140;
    // Starts at the flag's head, or at its time when the head is out of view, and is kept inside
    // the slider: at a width of 400 it begins no further right than 260.
    const qreal left =
        std::clamp(head.isEmpty() ? xAt(m_flags[static_cast<size_t>(index)].seconds) : head.left(),
                   0.0, std::max(0.0, static_cast<qreal>(this->width() - width)));
    m_renameEdit->setGeometry(QRectF(left, area.top(), width, area.height()).toRect());
    m_renameEdit->installEventFilter(this);
    m_renameEdit->show();
    m_renameEdit->setFocus(Qt::OtherFocusReason);
}

void WaveformSlider::endRename(bool keep) {
    if (!m_renameEdit)
        return;
    QLineEdit* edit = m_renameEdit;
    const int index = m_renameIndex;
    // Cleared, and the filter removed, before the editor is hidden: hiding takes its focus away,
    // and the focus-out would otherwise come back here and report the name after Escape.
    m_renameEdit = nullptr;
    m_renameIndex = -1;
    edit->removeEventFilter(this);
    const QString name = edit->text();
    edit->hide();
    // Deleted later because this may run from the editor's own key or focus event.
    edit->deleteLater();
    // An unchanged name is not reported. m_flags keeps the old name until setMarkers() brings the
    // new one.
    if (keep && index >= 0 && index < static_cast<int>(m_flags.size()) &&
        name != m_flags[static_cast<size_t>(index)].name)
        emit markerRenamed(index, name);
}

bool WaveformSlider::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_renameEdit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Consumed here, so that these keys do not go on to the slider or a surrounding
            // dialog.
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                endRename(key != Qt::Key_Escape);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            endRename(true);
        }
    }
    return QSlider::eventFilter(watched, event);
}

} // namespace lentara
