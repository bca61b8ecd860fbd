// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace lentara {

class AudioPlayerController;

// How a transport button is drawn: the foreground and the plate behind the symbol, by state.
struct TransportButtonStyle {
    // The graded fill of the plate; `clear` paints none.
    enum class Fill { clear, quinary, quaternary };

    bool prominent = false;

    // First rule that applies: disabled → clear, pressed → quaternary, hovered → quinary,
    // prominent → quinary, else clear.
    Fill fillStyle(bool enabled, bool pressed, bool hovering) const;
    static constexpr qreal kRadius = 7;
    static constexpr qreal kPressedScale = 0.94;
};

// One button of the transport row: a symbol on a rounded plate, which is also its hit shape.
// Shrinks while pressed; a change of symbol cross-fades.
class TransportButton : public QAbstractButton {
    Q_OBJECT

public:
    TransportButton(TransportButtonStyle style, QSize frame, qreal symbolSize,
                    QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& name);
    bool isHovering() const { return m_hovering; }
    TransportButtonStyle::Fill currentFill() const;

    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor fillColor(TransportButtonStyle::Fill fill) const;
    void animateState();

    TransportButtonStyle m_style;
    QSize m_frame;
    qreal m_symbolSize;
    QString m_symbol;
    QString m_previousSymbol;
    bool m_hovering = false;
    // Animated paint state: plate colour, scale, and progress of the symbol change (1 = done).
    QColor m_fill;
    qreal m_scale = 1;
    qreal m_symbolProgress = 1;
    QVariantAnimation* m_fillAnimation;
    QVariantAnimation* m_scaleAnimation;
    QVariantAnimation* m_symbolAnimation;
};

// Skip back, play/pause and skip forward for the player. The skip buttons need a ready track, as
// does play/pause; their texts follow the skip interval. Main thread only.
class TransportControls : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using SymbolLookup = std::function<bool(const QString& name)>;

    TransportControls(AudioPlayerController& player, double interval, Action onBackward,
                      Action onForward, QWidget* parent = nullptr);

    // Seconds; the fraction is dropped in the texts and symbols.
    void setInterval(double interval);
    double interval() const { return m_interval; }

    TransportButton* backwardButton() const { return m_backward; }
    TransportButton* playPauseButton() const { return m_playPause; }
    TransportButton* forwardButton() const { return m_forward; }

    // The symbol for a skip by `interval` seconds: "<prefix>.<N>" when such a symbol exists, else
    // the bare prefix. Each candidate name is looked up once per process and remembered.
    static QString skipSymbol(const QString& prefix, double interval);
    // Replaces the existence test (tests only); an empty lookup restores the drawn symbol set.
    // Also empties the cache.
    static void setSymbolLookup(SymbolLookup lookup);

private:
    TransportButton* skipButton(const QString& symbol, Action action, const QString& label,
                                const QString& hint);
    void updateState();
    void updateSkipTexts();

    AudioPlayerController& m_player;
    double m_interval;
    TransportButton* m_backward;
    TransportButton* m_playPause;
    TransportButton* m_forward;
};

} // namespace lentara
