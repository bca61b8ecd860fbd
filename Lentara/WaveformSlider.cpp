/*
 * Maps slider steps to seconds and seconds to x positions, and paints a waveform or a plain groove
 * on that mapping. waveformRect() and visibleSpan() feed both secondsAt() and xAt(), so the
 * tooltips, the played part and the knob share one geometry. setPeaks() and setVisibleSpan()
 * ignore unchanged input; otherwise they store it and request a repaint. The next paintEvent()
 * gets its column levels from levels(), which computes them again only when the revision, the span
 * or the column count differs from the cached one.
 */
#include "WaveformSlider.h"

#include "Theme.h"
#include "TimeFormatting.h"
#include "WaveformPainter.h"
#include "WaveformPeaks.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Above and below the waveform, inside the slider's height.
constexpr qreal kVerticalInset = 1;
constexpr qreal kKnobRadius = 6.5;
// The groove drawn while there is no waveform.
constexpr qreal kPlainGrooveHeight = 4;

// The round knob, with a faint shadow; pressed it darkens a little, disabled it fades.
void paintKnob(QPainter& painter, const QPointF& centre, const QPalette& palette, bool enabled,
               bool pressed) {
    const bool dark = Theme::isDark(palette);
    QColor fill = dark ? QColor(214, 214, 218) : QColor(255, 255, 255);
    if (pressed)
        fill = fill.darker(108);
    QColor border(0, 0, 0, dark ? 110 : 56);
    // Disabled replaces the fill altogether, so a pressed darkening is lost, and halves the
    // border's alpha: 110 becomes 55 in a dark palette, 56 becomes 28 in a light one.
    if (!enabled) {
        fill = palette.color(QPalette::Window).lighter(dark ? 160 : 103);
        border.setAlpha(border.alpha() / 2);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Drawn first so that the knob covers its middle. With radius 7.25 and a shift of 0.75 the
    // shadow ends level with the knob's top (7.25 - 0.75 = 6.5) and reaches 1.5 below its bottom.
    if (enabled) {
        painter.setBrush(QColor(0, 0, 0, dark ? 70 : 30));
        painter.drawEllipse(centre + QPointF(0, 0.75), kKnobRadius + 0.75, kKnobRadius + 0.75);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The 1-wide pen straddles the outline, so a radius of 6 puts the border's outer edge at 6.5,
    // the full knob radius.
    painter.drawEllipse(centre, kKnobRadius - 0.5, kKnobRadius - 0.5);
    painter.restore();
}

} // namespace

// The step rate is held at 1 or more because rangeSeconds() and paintEvent() divide by it.
WaveformSlider::WaveformSlider(int stepsPerSecond, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_stepsPerSecond(std::max(stepsPerSecond, 1)) {
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent()
    // moves the tooltip only when none is.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WaveformSlider::setPeaks(const WaveformPeaks* peaks, quint64 revision) {
    if (peaks == m_peaks && revision == m_revision)
        return;
    m_peaks = peaks;
    m_revision = revision;
    update();
}

bool WaveformSlider::showsWaveform() const {
    return m_peaks && !m_peaks->isEmpty();
}

void WaveformSlider::setVisibleSpan(std::optional<std::pair<double, double>> span) {
    // An empty or reversed span such as {5, 5} counts as no span. The negated form also rejects a
    // NaN bound, which `second <= first` would let through.
    if (span && !(span->second > span->first))
        span.reset();
    // Compared after the reset above, so an empty span given while none is set causes no repaint.
    if (span == m_span)
        return;
    m_span = span;
    update();
}

std::pair<double, double> WaveformSlider::visibleSpan() const {
    return m_span.value_or(std::pair{0.0, rangeSeconds()});
}

double WaveformSlider::rangeSeconds() const {
    // The cast comes before the division to keep fractions: 1005 steps at 10 per second are 100.5
    // seconds, not 100.
    return static_cast<double>(maximum() - minimum()) / m_stepsPerSecond;
}

QRectF WaveformSlider::waveformRect() const {
    // The style supplies both rectangles, so the area follows whatever knob size the style uses.
    // With a groove at 0, 300 wide, and a knob 13 wide, left is 0 + 6 + 0.5 = 6.5 and the width
    // 287, so the area ends at 293.5.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The knob's centre travels from the groove's start plus half the knob to its end less half
    // the knob; QSlider maps pixels to values over the same stretch.
    const qreal left = groove.left() + (handle.width() - 1) / 2 + 0.5;
    // At least 1, so that secondsAt() does not divide by zero when the groove is no wider than the
    // knob.
    const qreal width = std::max(groove.width() - handle.width(), 1);
    return QRectF(left, kVerticalInset, width, height() - 2 * kVerticalInset);
}

double WaveformSlider::secondsAt(qreal x) const {
    const QRectF area = waveformRect();
    const auto [from, to] = visibleSpan();
    // Positions beside the area clamp to the span's ends. With the area at 6.5, 287 wide, and a
    // span of 10 to 20, x = 150 gives 143.5 / 287 = 0.5, hence 15 seconds.
    const double fraction = std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    return from + fraction * (to - from);
}

qreal WaveformSlider::xAt(double seconds) const {
    const QRectF area = waveformRect();
    const auto [from, to] = visibleSpan();
    // An empty slider range gives a span of 0 to 0; the left edge is returned instead of dividing
    // by zero.
    if (!(to > from))
        return area.left();
    // Not clamped, unlike secondsAt(): a time outside the span lands outside the area, and
    // paintEvent() relies on that to leave out the playhead line.
    return area.left() + (seconds - from) / (to - from) * area.width();
}

QString WaveformSlider::timeTextAt(qreal x) const {
    // Pixels are addressed by their left edge; the pointer is at the pixel's middle.
    const double seconds = secondsAt(std::floor(x) + 0.5);
    // The whole range decides about the hours, not the hovered time or the zoomed span, so the
    // format stays the same across the width.
    return TimeFormatting::clock(seconds, TimeFormatting::needsHours(rangeSeconds()));
}

QSize WaveformSlider::sizeHint() const {
    return QSize(QSlider::sizeHint().width(), std::max(QSlider::sizeHint().height(), kHeight));
}

QSize WaveformSlider::minimumSizeHint() const {
    return QSize(QSlider::minimumSizeHint().width(),
                 std::max(QSlider::minimumSizeHint().height(), kHeight));
}

bool WaveformSlider::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isEnabled() && maximum() > minimum())
            QToolTip::showText(help->globalPos(), timeTextAt(help->pos().x()), this);
        else
            QToolTip::hideText();
        // Claims the event, so the base class does not go on to show the widget's own toolTip()
        // text.
        return true;
    }
    return QSlider::event(event);
}

void WaveformSlider::mouseMoveEvent(QMouseEvent* event) {
    // A shown tooltip follows the pointer.
    if (event->buttons() == Qt::NoButton && QToolTip::isVisible() && isEnabled())
        QToolTip::showText(event->globalPosition().toPoint(), timeTextAt(event->position().x()),
                           this);
    QSlider::mouseMoveEvent(event);
}

// Dereferences m_peaks unchecked: call it only after showsWaveform() has returned true. The
// reference is to the cache and its contents hold until the next call that recomputes.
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

void WaveformSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = waveformRect();
    const WaveformPainter::Colours colours = WaveformPainter::colours(palette(), isEnabled());
    // sliderPosition() rather than value(): it follows the knob during a drag even when the
    // slider's tracking is off.
    const double position = static_cast<double>(sliderPosition()) / m_stepsPerSecond;
    const qreal x = xAt(position);
    const qreal middle = area.center().y();
    if (showsWaveform()) {
        // One level per device pixel, not per logical one: a width of 287 at a ratio of 1.5 gives
        // 431 columns.
        const int count =
            std::max(1, static_cast<int>(std::lround(area.width() * devicePixelRatioF())));
        WaveformPainter::paint(painter, area, levels(count), x, colours);
    } else {
        // The plain groove: a thin rounded bar, the played part in the accent colour.
        const QRectF groove(area.left() - kPlainGrooveHeight / 2, middle - kPlainGrooveHeight / 2,
                            area.width() + kPlainGrooveHeight, kPlainGrooveHeight);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.baseline);
        painter.drawRoundedRect(groove, kPlainGrooveHeight / 2, kPlainGrooveHeight / 2);
        // The same rounded bar is drawn again, clipped at x, so the played part keeps its round
        // left end and stops with a straight cut.
        painter.setClipRect(QRectF(groove.topLeft(), QPointF(x, groove.bottom())));
        painter.setBrush(colours.played);
        painter.drawRoundedRect(groove, kPlainGrooveHeight / 2, kPlainGrooveHeight / 2);
        // Also drops the clip, which would otherwise cut off the knob's right half.
        painter.restore();
    }
    if (m_span) {
        // Zoomed: a playhead line where the position falls inside the span.
        if (x >= area.left() && x <= area.right() && isEnabled())
            painter.fillRect(QRectF(x - 0.75, area.top(), 1.5, area.height()), colours.played);
        return;
    }
    paintKnob(painter, QPointF(x, middle), palette(), isEnabled(), isSliderDown());
}

} // namespace lentara
