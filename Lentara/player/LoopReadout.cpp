// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/LoopReadout.h"

#include "AudioPlayerController.h"
#include "loop/LoopController.h"
#include "loop/LoopRangeParser.h"
#include "loop/LoopReadoutText.h"
#include "markers/TrackMarkers.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Shows the current loop as two lines of text on a plate and toggles it on a click. Signals from
// the loop controller, the player and the markers lead to refresh(), which sets visibility and
// accessible value and asks for a new layout and repaint. No text is stored: title() and detail()
// build it again whenever it is measured, painted or announced. A range dragged elsewhere arrives
// through setPreview() and replaces the title only.
constexpr qreal kRadius = 6;
constexpr int kPadding = 8;

// Shared by sizeHint() and paintEvent(), so that the measured width is that of the painted text.
QFont titleFont() {
    return Theme::font(12, QFont::Medium, true);
}

} // namespace

LoopReadout::LoopReadout(LoopController& loop, AudioPlayerController& player, QWidget* parent)
    : QWidget(parent)
    , m_loop(loop)
    , m_player(player) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Before the name: naming a widget may already create and cache its accessible element.
    Theme::setAccessibleValue(this, QAccessible::Button, QString());
    setAccessibleName(QStringLiteral("Loop"));
    setToolTip(QStringLiteral("Turn the loop on or off  (L)"));
    connect(&m_loop, &LoopController::loopChanged, this, &LoopReadout::refresh);
    connect(&m_loop, &LoopController::beatGridChanged, this, &LoopReadout::refresh);
    connect(&m_loop, &LoopController::passChanged, this, &LoopReadout::refresh);
    connect(&m_loop, &LoopController::trainingChanged, this, &LoopReadout::refresh);
    // The speed appears in the text only while training, where detail() puts it before the target
    // speed.
    connect(&m_player, &AudioPlayerController::speedChanged, this, &LoopReadout::refresh);
    refresh();
}

QString LoopReadout::title() const {
    // The preview wins over the controller's loop. detail() does not look at it, so during a drag
    // the second line still describes the controller's loop.
    const auto& range = m_preview ? m_preview : m_loop.loop();
    return range ? QStringLiteral("Loop ") + LoopRangeParser::name(*range) : QString();
}

void LoopReadout::setPreview(std::optional<LoopRange> loop) {
    if (loop == m_preview)
        return;
    m_preview = loop;
    refresh();
}

QString LoopReadout::detail() const {
    // Also guards the dereferences of the loop further down.
    if (!m_loop.loop())
        return {};
    std::optional<std::pair<double, double>> training;
    if (m_loop.isTraining())
        training = std::pair{m_player.speed(), m_loop.trainer().targetSpeed};
    // A section's name says more than its bars.
    const std::optional<QString> section =
        m_markers ? m_markers->sectionName(m_loop.loop()->start, m_loop.loop()->end) : std::nullopt;
    return LoopReadoutText::detail(m_loop.isEnabled(), m_loop.pass(),
                                   section.value_or(LoopReadoutText::bars(
                                       m_loop.beatGrid(), *m_loop.loop(), m_player.duration())),
                                   training);
}

void LoopReadout::setMarkers(TrackMarkers& markers) {
    m_markers = &markers;
    connect(&markers, &TrackMarkers::changed, this, &LoopReadout::refresh);
    // After this detail() falls back to the bar text instead of reading a destroyed object.
    connect(&markers, &QObject::destroyed, this, [this] { m_markers = nullptr; });
    refresh();
}

void LoopReadout::refresh() {
    // Depends on the controller's loop alone: a preview without a loop does not bring the widget
    // up.
    setVisible(m_loop.loop().has_value());
    const QString value = title() + QStringLiteral(", ") + detail();
    Theme::setAccessibleValue(this, QAccessible::Button, m_loop.loop() ? value : QString());
    // The new text may need another width, which the layout learns only through this call;
    // update() repaints even if the size stays.
    updateGeometry();
    update();
}

void LoopReadout::keepClearOf(QWidget* neighbour) {
    m_neighbour = neighbour;
    neighbour->installEventFilter(this);
}

bool LoopReadout::eventFilter(QObject* watched, QEvent* event) {
    // Both x() values must be in the same parent's coordinates. With the neighbour at 200 and this
    // at 20, the limit is 200 - 20 - 12 = 168; at 70 it would be 38, so the minimum of 60 holds.
    if (watched == m_neighbour &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        setMaximumWidth(std::max(minimumSizeHint().width(), m_neighbour->x() - x() - 12));
    return QWidget::eventFilter(watched, event);
}

QSize LoopReadout::sizeHint() const {
    const QFontMetricsF title(titleFont());
    const QFontMetricsF caption(Theme::caption());
    // Rounded up so that text at its natural width is not elided: 90.3 becomes 91, plus 16 of
    // padding, 107. The 8 added to the height matches the insets of 4 above and below in
    // paintEvent().
    const qreal width =
        std::max(title.horizontalAdvance(this->title()), caption.horizontalAdvance(detail()));
    return QSize(static_cast<int>(std::ceil(width)) + 2 * kPadding,
                 static_cast<int>(std::ceil(title.height() + caption.height())) + 8);
}

QSize LoopReadout::minimumSizeHint() const {
    // Lets the layout go narrower than the text, which paintEvent() then elides.
    return QSize(60, sizeHint().height());
}

void LoopReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = m_loop.isEnabled();
    Theme::fillPlate(painter, rect(), kRadius,
                     Theme::foreground(palette(), Theme::Foreground::quinary));
    const QRectF inner = QRectF(rect()).adjusted(kPadding, 4, -kPadding, -4);
    const QFontMetricsF titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(on ? Theme::accent(palette())
                      : Theme::foreground(palette(), Theme::Foreground::secondary));
    const QRectF top(inner.left(), inner.top(), inner.width(), titleMetrics.height());
    painter.drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title(), Qt::ElideRight, inner.width()));
    painter.setFont(Theme::caption());
    painter.setPen(Theme::foreground(palette(), Theme::Foreground::secondary));
    const QFontMetricsF captionMetrics(Theme::caption());
    const QRectF bottom(inner.left(), top.bottom(), inner.width(), captionMetrics.height());
    painter.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                     captionMetrics.elidedText(detail(), Qt::ElideRight, inner.width()));
}

void LoopReadout::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LoopReadout::mouseReleaseEvent(QMouseEvent* event) {
    // Needs a left press that began here and a release inside, so dragging off the widget before
    // letting go cancels the click.
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos()))
        m_loop.toggle();
    m_pressed = false;
    event->accept();
}

} // namespace lentara
