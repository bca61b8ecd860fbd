// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "metronome/MetronomePopover.h"

#include <QAbstractButton>
#include <QPointer>

class QVariantAnimation;

namespace lentara {

class MetronomeEngine;
class PlayerViewModel;

// The compact metronome control of the main window: symbol and tempo, accented while running,
// bouncing on every beat. While it is set to follow a track that has a beat grid, its own tempo
// plays no part, and "Track" stands in its place. A click opens the metronome popover below it, or
// closes it; it never starts or stops the metronome itself. Main thread only.
class MetronomeControl : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kBounceMs = 240;
    // Shown in place of the tempo while the metronome is on the track's beats.
    static inline const QString kTrackLabel = QStringLiteral("Track");
    static inline const QString kOnTheTrackText = QStringLiteral("on the track’s beats");

    explicit MetronomeControl(PlayerViewModel& model, QWidget* parent = nullptr);

    bool isShowingPopover() const { return m_popover != nullptr; }
    // The open popover, or null.
    MetronomePopover* popover() const { return m_popover; }
    void togglePopover();
    // Opens the popover, when closed, and gives its first control the keyboard focus.
    void openPopoverWithFocus();
    // Whether the symbol is in the middle of a beat's bounce.
    bool isBouncing() const;

    // "Metronome — Rock · 4/4, ♩ = 120, running.\nM start/stop · = faster · …".
    static QString toolTipText(const MetronomeEngine& engine);
    // "Rock · 4/4, 120 beats per minute, running".
    static QString accessibilityValue(const MetronomeEngine& engine);
    // Whether the engine is set to follow the track and has its grid: then its tempo is unused.
    static bool showsTrackBeats(const MetronomeEngine& engine);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();
    void bounce();
    QString shownTempo() const;

    MetronomeEngine& m_engine;
    QPointer<MetronomePopover> m_popover;
    QVariantAnimation* m_bounce;
};

} // namespace lentara
