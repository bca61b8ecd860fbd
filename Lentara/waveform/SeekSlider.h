// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loop/LoopRange.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QSlider;

namespace lentara {

class AudioPlayerController;
class LoopController;
class TrackGrid;
class TrackMarkers;
class TrackWaveform;
class WaveformSlider;

// The position slider with the position and remaining-time texts under it. Dragging scrubs: the
// player pauses for the drag, shows each position without seeking, then seeks to the release
// point and plays on only if it was playing before. Disabled unless the track is ready.
//
// With a loop controller it shows the A–B loop on the groove, applies the loop dragged there, and
// offers a context menu to set the bounds at the time under the pointer or clear the loop. Main
// thread only.
class SeekSlider : public QWidget {
    Q_OBJECT

public:
    // Slider steps per second of the range.
    static constexpr int kStepsPerSecond = 1000;

    explicit SeekSlider(AudioPlayerController& player, QWidget* parent = nullptr);

    // Seconds: the scrub value while scrubbing, else the player's position, limited to 0…upper
    // (a value that is not a number counts as 0).
    double displayedValue() const;
    // The duration when known, else 1.
    double upperBound() const;
    bool isScrubbing() const { return m_isScrubbing; }

    // A drag begins (true) or ends (false).
    void handleEditingChanged(bool editing);
    // The slider's value binding: a value written by the user while dragging.
    void setScrubValue(double seconds);

    // Draws `waveform` as the slider's groove while it lives.
    void setWaveform(TrackWaveform& waveform);
    // Draws the beats and bars of `grid` in the groove while it lives.
    void setGrid(TrackGrid& grid);
    // Shows and edits the loop of `loop`, which must outlive this.
    void setLoop(LoopController& loop);
    // Shows and edits the markers of `markers` (flags, their drag, menu and in-place rename),
    // which must outlive this.
    void setMarkers(TrackMarkers& markers);

    // The context menu for the pointer at `pos` on the slider (its coordinates): "Set Loop Start
    // Here", "Set Loop End Here", "Clear Loop". Null without a loop controller.
    std::unique_ptr<QMenu> loopMenu(QPoint pos);
    // The context menu at `pos`: on a marker's flag "Rename Marker…" and "Delete Marker", else
    // loopMenu() with "Add Marker Here".
    std::unique_ptr<QMenu> menuAt(QPoint pos);

    QSlider* slider() const;
    WaveformSlider* waveformSlider() const { return m_slider; }
    QLabel* positionLabel() const { return m_positionLabel; }
    QLabel* remainingLabel() const { return m_remainingLabel; }

signals:
    // While the loop is dragged on the groove: the loop as it would be; none when the drag ends.
    void loopPreviewChanged(std::optional<lentara::LoopRange> loop);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshLoop();
    void refreshMarkers();
    void applyColours();

    AudioPlayerController& m_player;
    LoopController* m_loop = nullptr;
    TrackMarkers* m_markers = nullptr;
    WaveformSlider* m_slider;
    QLabel* m_positionLabel;
    QLabel* m_remainingLabel;
    bool m_isScrubbing = false;
    double m_scrubValue = 0;
    bool m_wasPlayingBeforeScrub = false;
};

} // namespace lentara
