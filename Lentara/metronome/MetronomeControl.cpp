// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomeControl.h"

#include "PlayerViewModel.h"
#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomePattern.h"
#include "widgets/AccessibleElement.h"
#include "widgets/KeyText.h"
#include "widgets/Theme.h"

#include <QKeySequence>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lentara {
namespace {

// Shows the metronome engine's state as a header button: a symbol, the tempo and a plate that is
// tinted while it runs. The engine owns the state, and its signals take two paths: a change of
// running state, tempo, pattern or track goes to refresh(), which renews the texts and the size,
// while a new beat goes to bounce(), which only restarts an animation. paintEvent() reads the
// engine and the animation afresh each time. A click opens the popover or closes the one that is
// open.
constexpr qreal kControlRadius = 6;
constexpr qreal kRunningFillOpacity = 0.14;
// How far the symbol drops on a beat, in points.
constexpr qreal kBounceDepth = 2.5;
constexpr int kSymbolBox = 14;

QFont tempoFont() {
    return Theme::font(13, QFont::Medium, true);
}

} // namespace

MetronomeControl::MetronomeControl(PlayerViewModel& model, QWidget* parent)
    : QAbstractButton(parent)
    , m_engine(model.metronome())
    , m_bounce(new QVariantAnimation(this)) {
    // Neither a click nor Tab moves the keyboard focus to this button.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleElement::declare(this, QAccessible::Button);
    setAccessibleName(QStringLiteral("Metronome"));
    setAccessibleDescription(QStringLiteral("Opens the metronome controls"));
    m_bounce->setStartValue(0.0);
    m_bounce->setEndValue(1.0);
    m_bounce->setDuration(kBounceMs);
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, &MetronomeControl::togglePopover);

    connect(&m_engine, &MetronomeEngine::isRunningChanged, this, &MetronomeControl::refresh);
    connect(&m_engine, &MetronomeEngine::tempoChanged, this, &MetronomeControl::refresh);
    connect(&m_engine, &MetronomeEngine::patternChanged, this, &MetronomeControl::refresh);
    connect(&m_engine, &MetronomeEngine::followTrackChanged, this, &MetronomeControl::refresh);
    connect(&m_engine, &MetronomeEngine::trackGridChanged, this, &MetronomeControl::refresh);
    connect(&m_engine, &MetronomeEngine::currentBeatChanged, this, &MetronomeControl::bounce);
    refresh();
}

// Works as a switch: a popover that is still held is closed, and only without one is a new one
// made.
void MetronomeControl::togglePopover() {
    if (m_popover) {
        m_popover->close();
        return;
    }
    m_popover = new MetronomePopover(m_engine, this);
    m_popover->popUp(this);
}

void MetronomeControl::openPopoverWithFocus() {
    // togglePopover() would close an open popover, so it is called only when there is none; an
    // open one just receives the focus.
    if (!m_popover) {
        togglePopover();
    }
    m_popover->focusFirstControl();
}

bool MetronomeControl::isBouncing() const {
    return m_bounce->state() == QAbstractAnimation::Running;
}

// Both conditions count: following the track without a beat grid still shows the metronome's own
// tempo. The tooltip, the spoken value and the visible text all ask here, so they agree.
bool MetronomeControl::showsTrackBeats(const MetronomeEngine& engine) {
    return engine.followTrack() && engine.trackGrid().has_value();
}

QString MetronomeControl::toolTipText(const MetronomeEngine& engine) {
    const auto& pattern = engine.pattern();
    const QString state =
        engine.isRunning() ? QStringLiteral("running") : QStringLiteral("stopped");
    const QString tempo = showsTrackBeats(engine)
                              ? kOnTheTrackText
                              : MetronomeTempo::format(engine.tempo(), pattern.timeSignature);
    return QStringLiteral("Metronome — %1, %2, %3.\nM start/stop · = faster · - slower · %4 for "
                          "steps of 5")
        .arg(pattern.displayName(), tempo, state, keyText(QKeySequence(Qt::Key_Shift)));
}

// Says the same as the tooltip but without the shortcuts, and spells the unit out, as in "120
// beats per minute".
QString MetronomeControl::accessibilityValue(const MetronomeEngine& engine) {
    const QString tempo = showsTrackBeats(engine)
                              ? kOnTheTrackText
                              : QStringLiteral("%1 beats per minute").arg(engine.tempo());
    return QStringLiteral("%1, %2, %3")
        .arg(engine.pattern().displayName(), tempo,
             engine.isRunning() ? QStringLiteral("running") : QStringLiteral("stopped"));
}

QString MetronomeControl::shownTempo() const {
    return showsTrackBeats(m_engine) ? kTrackLabel : QString::number(m_engine.tempo());
}

void MetronomeControl::refresh() {
    setToolTip(toolTipText(m_engine));
    AccessibleElement::setValue(this, accessibilityValue(m_engine));
    // The width depends on the shown text, so going from 99 to 100 needs a new layout as well as a
    // repaint.
    updateGeometry();
    update();
}

void MetronomeControl::bounce() {
    // Stopping clears the beat without a bounce.
    if (!m_engine.currentBeat()) {
        return;
    }
    // start() does nothing to an animation that is already running, so a beat that arrives during
    // a bounce needs the stop to begin again from the top.
    m_bounce->stop();
    m_bounce->start();
}

QSize MetronomeControl::sizeHint() const {
    const QFontMetrics metrics(tempoFont());
    const int number = metrics.horizontalAdvance(shownTempo());
    // The same offsets as in paintEvent(): the symbol starts at 8 and the text at 8 + 14 + 4 = 26,
    // with 8 left after it. Change them together or the text no longer fits its room.
    return {8 + kSymbolBox + 4 + number + 8, std::max(metrics.height(), kSymbolBox) + 6};
}

bool MetronomeControl::hitButton(const QPoint& pos) const {
    // Only the plate itself can be clicked, not the corners of the rectangle outside its rounding.
    return Theme::plate(QRectF(rect()), kControlRadius).contains(pos);
}

void MetronomeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto& pal = palette();
    const bool running = m_engine.isRunning();
    QColor fill = running ? Theme::accent(pal) : Theme::foreground(pal, Theme::Foreground::quinary);
    if (running) {
        fill.setAlphaF(kRunningFillOpacity);
    }
    if (isDown()) {
        // Pressing strengthens whatever fill is there: 0.14 while running becomes about 0.25. The
        // limit keeps the result within the range setAlphaF() accepts.
        fill.setAlphaF(std::min(1.0, fill.alphaF() * 1.8));
    }
    Theme::fillPlate(p, QRectF(rect()), kControlRadius, fill);
    const QColor ink =
        running ? Theme::accent(pal) : Theme::foreground(pal, Theme::Foreground::secondary);
    // Down and back up within one bounce.
    const qreal drop =
        isBouncing() ? kBounceDepth * std::sin(M_PI * m_bounce->currentValue().toReal()) : 0;
    // Only the symbol's rectangle takes the drop; the tempo beside it stays still.
    Theme::paintSymbol(p, running ? QStringLiteral("metronome.fill") : QStringLiteral("metronome"),
                       QRectF(8, drop, kSymbolBox, height()), 12, ink);
    p.setFont(tempoFont());
    p.setPen(ink);
    p.drawText(QRectF(8 + kSymbolBox + 4, 0, width() - (8 + kSymbolBox + 4), height()),
               Qt::AlignLeft | Qt::AlignVCenter, shownTempo());
}

} // namespace lentara
