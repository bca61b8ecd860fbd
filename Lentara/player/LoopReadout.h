// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loop/LoopRange.h"

#include <QWidget>

#include <optional>

namespace lentara {

class LoopController;
class AudioPlayerController;
class TrackMarkers;

// The loop at a glance, beside the transport: "Loop 1:10–1:25" over "pass 3", "off", with the
// trainer "pass 7 · 0.80× → 1.00×", on bar lines "Bars 17–24 · pass 3", over a section between
// markers its name, "Solo · pass 2"; accented while the loop is on. A click turns it on or off.
// Hidden without a loop. One accessibility element whose value says it all. Main thread only.
class LoopReadout : public QWidget {
    Q_OBJECT

public:
    LoopReadout(LoopController& loop, AudioPlayerController& player, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;

    // The loop as it is being dragged on the seek slider, shown in place of the current one;
    // none when the drag ends.
    void setPreview(std::optional<lentara::LoopRange> loop);

    // Never wider than the room left of `neighbour` (the transport, in the same row).
    void keepClearOf(QWidget* neighbour);
    // Names the loop after the section of `markers` it covers; `markers` must outlive this.
    void setMarkers(TrackMarkers& markers);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    LoopController& m_loop;
    AudioPlayerController& m_player;
    std::optional<LoopRange> m_preview;
    bool m_pressed = false;
    QWidget* m_neighbour = nullptr;
    TrackMarkers* m_markers = nullptr;
};

} // namespace lentara
