// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TransportControls.h"

#include "AudioPlayerController.h"
#include "widgets/Animation.h"
#include "widgets/Theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace lentara {
namespace {

constexpr int kPressMs = 100;
constexpr int kHoverMs = 120;
constexpr int kSymbolChangeMs = 180;
constexpr int kSpacing = 18;
// Drawn symbols fill their em box; the system font at 19 draws these arrows about this large.
constexpr qreal kSkipSymbolSize = 23;

// The process-wide table from candidate symbol name to the name to use; main thread only.
QHash<QString, QString>& symbolCache() {
    static QHash<QString, QString> cache;
    return cache;
}

TransportControls::SymbolLookup& symbolLookup() {
    static TransportControls::SymbolLookup lookup;
    return lookup;
}

QString wholeSeconds(double interval) {
    return QString::number(static_cast<long long>(std::trunc(interval)));
}

} // namespace

TransportButtonStyle::Fill TransportButtonStyle::fillStyle(bool enabled, bool pressed,
                                                           bool hovering) const {
    if (!enabled) {
        return Fill::clear;
    }
    if (pressed) {
        return Fill::quaternary;
    }
    if (hovering || prominent) {
        return Fill::quinary;
    }
    return Fill::clear;
}

TransportButton::TransportButton(TransportButtonStyle style, QSize frame, qreal symbolSize,
                                 QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_frame(frame)
    , m_symbolSize(symbolSize)
    , m_fillAnimation(easeOut(this, kHoverMs))
    , m_scaleAnimation(easeOut(this, kPressMs))
    , m_symbolAnimation(easeOut(this, kSymbolChangeMs)) {
    setFixedSize(frame);
    // The window's keys drive playback; a focused button would take Space for itself.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    m_fill = fillColor(currentFill());
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fill = v.value<QColor>();
        update();
    });
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toReal();
        update();
    });
    connect(m_symbolAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_symbolProgress = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &TransportButton::animateState);
    connect(this, &QAbstractButton::released, this, &TransportButton::animateState);
}

void TransportButton::setSymbol(const QString& name) {
    if (name == m_symbol) {
        return;
    }
    m_previousSymbol = m_symbol;
    m_symbol = name;
    m_symbolAnimation->stop();
    if (m_previousSymbol.isEmpty() || !isVisible()) {
        m_symbolProgress = 1;
    } else {
        m_symbolAnimation->setStartValue(0.0);
        m_symbolAnimation->setEndValue(1.0);
        m_symbolAnimation->start();
    }
    update();
}

TransportButtonStyle::Fill TransportButton::currentFill() const {
    return m_style.fillStyle(isEnabled(), isDown(), m_hovering);
}

QColor TransportButton::fillColor(TransportButtonStyle::Fill fill) const {
    switch (fill) {
    case TransportButtonStyle::Fill::quinary:
        return Theme::foreground(palette(), Theme::Foreground::quinary);
    case TransportButtonStyle::Fill::quaternary:
        return Theme::foreground(palette(), Theme::Foreground::quaternary);
    case TransportButtonStyle::Fill::clear:
        break;
    }
    QColor clear = palette().color(QPalette::WindowText);
    clear.setAlpha(0);
    return clear;
}

void TransportButton::animateState() {
    const QColor targetFill = fillColor(currentFill());
    if (targetFill != m_fill) {
        m_fillAnimation->stop();
        m_fillAnimation->setDuration(isDown() ? kPressMs : kHoverMs);
        m_fillAnimation->setStartValue(m_fill);
        m_fillAnimation->setEndValue(targetFill);
        m_fillAnimation->start();
    }
    const qreal targetScale = isDown() ? TransportButtonStyle::kPressedScale : 1.0;
    if (!qFuzzyCompare(targetScale, m_scale)) {
        m_scaleAnimation->stop();
        m_scaleAnimation->setStartValue(m_scale);
        m_scaleAnimation->setEndValue(targetScale);
        m_scaleAnimation->start();
    }
}

void TransportButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.translate(bounds.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-bounds.center());
    Theme::fillPlate(painter, bounds, TransportButtonStyle::kRadius, m_fill);

    const QColor ink = Theme::foreground(palette(), isEnabled() ? Theme::Foreground::primary
                                                                : Theme::Foreground::tertiary);
    if (m_symbolProgress < 1 && !m_previousSymbol.isEmpty()) {
        // The old symbol shrinks away while the new one grows in.
        QColor fading = ink;
        fading.setAlphaF(ink.alphaF() * (1 - m_symbolProgress));
        Theme::paintSymbol(painter, m_previousSymbol, bounds,
                           m_symbolSize * (1 - 0.4 * m_symbolProgress), fading);
        QColor rising = ink;
        rising.setAlphaF(ink.alphaF() * m_symbolProgress);
        Theme::paintSymbol(painter, m_symbol, bounds, m_symbolSize * (0.6 + 0.4 * m_symbolProgress),
                           rising);
    } else {
        Theme::paintSymbol(painter, m_symbol, bounds, m_symbolSize, ink);
    }
}

bool TransportButton::hitButton(const QPoint& pos) const {
    return Theme::plate(rect(), TransportButtonStyle::kRadius).contains(pos);
}

void TransportButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    animateState();
}

void TransportButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    animateState();
}

void TransportButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) {
        // No fade on enabling: the plate simply is there or not.
        m_fillAnimation->stop();
        m_fill = fillColor(currentFill());
        update();
    }
}

TransportControls::TransportControls(AudioPlayerController& player, double interval,
                                     Action onBackward, Action onForward, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_interval(interval) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);

    m_backward = skipButton(skipSymbol(QStringLiteral("gobackward"), interval),
                            std::move(onBackward), QString(), QString());
    m_playPause = new TransportButton(TransportButtonStyle{true}, QSize(40, 32), 20, this);
    connect(m_playPause, &QAbstractButton::clicked, this, [this] { m_player.togglePlayPause(); });
    m_forward = skipButton(skipSymbol(QStringLiteral("goforward"), interval), std::move(onForward),
                           QString(), QString());

    row->addWidget(m_backward, 0, Qt::AlignVCenter);
    row->addWidget(m_playPause, 0, Qt::AlignVCenter);
    row->addWidget(m_forward, 0, Qt::AlignVCenter);

    connect(&m_player, &AudioPlayerController::loadStateChanged, this,
            &TransportControls::updateState);
    connect(&m_player, &AudioPlayerController::isPlayingChanged, this,
            &TransportControls::updateState);
    updateSkipTexts();
    updateState();
}

TransportButton* TransportControls::skipButton(const QString& symbol, Action action,
                                               const QString& label, const QString& hint) {
    auto* button =
        new TransportButton(TransportButtonStyle{false}, QSize(36, 30), kSkipSymbolSize, this);
    button->setSymbol(symbol);
    button->setAccessibleName(label);
    button->setToolTip(hint);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return button;
}

void TransportControls::setInterval(double interval) {
    if (interval == m_interval) {
        return;
    }
    m_interval = interval;
    updateSkipTexts();
}

void TransportControls::updateSkipTexts() {
    const QString n = wholeSeconds(m_interval);
    m_backward->setSymbol(skipSymbol(QStringLiteral("gobackward"), m_interval));
    m_backward->setAccessibleName(QStringLiteral("Skip backward %1 seconds").arg(n));
    m_backward->setToolTip(QStringLiteral("Back %1s  (←)").arg(n));
    m_forward->setSymbol(skipSymbol(QStringLiteral("goforward"), m_interval));
    m_forward->setAccessibleName(QStringLiteral("Skip forward %1 seconds").arg(n));
    m_forward->setToolTip(QStringLiteral("Forward %1s  (→)").arg(n));
}

void TransportControls::updateState() {
    const bool ready = m_player.loadState().isReady();
    m_backward->setEnabled(ready);
    m_playPause->setEnabled(ready);
    m_forward->setEnabled(ready);
    const bool playing = m_player.isPlaying();
    m_playPause->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_playPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playPause->setToolTip(playing ? QStringLiteral("Pause  (Space)")
                                    : QStringLiteral("Play  (Space)"));
}

QString TransportControls::skipSymbol(const QString& prefix, double interval) {
    const QString candidate = prefix + QLatin1Char('.') + wholeSeconds(interval);
    auto& cache = symbolCache();
    if (const auto found = cache.constFind(candidate); found != cache.constEnd()) {
        return found.value();
    }
    const auto& lookup = symbolLookup();
    const bool exists = lookup ? lookup(candidate) : Theme::hasSymbol(candidate);
    const QString result = exists ? candidate : prefix;
    cache.insert(candidate, result);
    return result;
}

void TransportControls::setSymbolLookup(SymbolLookup lookup) {
    symbolLookup() = std::move(lookup);
    symbolCache().clear();
}

} // namespace lentara
