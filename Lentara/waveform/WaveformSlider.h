// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"
#include "loop/LoopRange.h"
#include "waveform/MarkerFlagPainter.h"

#include <QSlider>

class QLineEdit;

#include <optional>
#include <utility>
#include <vector>

namespace lentara {

class WaveformPeaks;

// A horizontal slider over seconds whose groove is the waveform of the whole file: the played
// part (up to the knob) in the accent colour, the rest muted. Without peaks it is a plain slider.
// It keeps everything a QSlider does (knob, clicks, dragging, keyboard, accessibility); hovering
// shows the time under the pointer as a tooltip.
//
// The waveform lies exactly under the knob's travel, so that the time under the pointer is the
// time a click jumps to. A visible span narrower than the file (a zoomed view, for placing a mark
// precisely) draws just that span across the same width.
//
// A beat grid shows in the groove with the waveform: a faint tick per beat, a line per bar and the
// bars' numbers where there is room, in the zoomed view as well.
//
// An A–B loop shows as a shaded band between its bounds with a bracket at each end; faint while
// the loop is off. Dragging a bracket moves that bound, dragging inside the band moves the whole
// loop; the result is reported once, on release. A press inside the band that does not move is a
// click like any other (it seeks), and the knob can still be dragged where it lies in the band.
// With a beat grid, a dragged bracket lands on a beat within kBeatSnapReach pixels of it.
//
// Markers show as thin flags with their names where there is room (MarkerFlagPainter). Hovering
// a flag's head shows its name and time; dragging it moves the marker, reported once, on release
// (on a near beat like a bracket); double-clicking it (or beginRename()) edits its name in place:
// Return or leaving the field keeps the name, Escape leaves it as it was.
// Main thread only.
class WaveformSlider : public QSlider {
    Q_OBJECT

public:
    // The slider's value counts `stepsPerSecond` steps per second.
    explicit WaveformSlider(int stepsPerSecond, QWidget* parent = nullptr);

    // The peaks to draw, or null for the plain slider; they must stay valid until replaced.
    // Call again with a new `revision` whenever they change.
    void setPeaks(const WaveformPeaks* peaks, quint64 revision);
    bool showsWaveform() const;

    // The seconds drawn across the waveform; absent for the whole range (the default).
    void setVisibleSpan(std::optional<std::pair<double, double>> span);
    std::pair<double, double> visibleSpan() const;

    // Where the waveform is drawn, and the mapping between its x positions and seconds.
    QRectF waveformRect() const;
    double secondsAt(qreal x) const;
    qreal xAt(double seconds) const;

    // The tooltip text for the pointer at `x`.
    QString timeTextAt(qreal x) const;
    // The tooltip text for the pointer at `pos`: the bound's time on a loop bracket, else the
    // time under the pointer.
    QString hoverTextAt(QPointF pos) const;

    // `seconds` on the finest round step that a pixel tells apart (1 ms, 10 ms, 0.1 s or 1 s):
    // where the mouse puts a loop bound, so that it reads well. The keys move it by 10 ms.
    double snapped(double seconds) const;

    // The track's beat grid, for putting a dragged bracket on a beat; none: the bracket goes where
    // it is dropped.
    void setSnapGrid(std::optional<BeatGrid> grid);
    // The beats and bars to draw with the waveform, or none.
    void setBeatGrid(std::optional<BeatGrid> grid);
    const std::optional<BeatGrid>& beatGrid() const { return m_beatGrid; }

    // The loop to draw, on or off, or none; `length` is the track's in seconds: a dragged loop
    // stays inside it.
    void setLoop(std::optional<LoopRange> loop, bool enabled, double length);
    // The loop as drawn: the dragged one while a drag is under way.
    std::optional<LoopRange> shownLoop() const;
    bool isDraggingLoop() const { return m_drag != Drag::none && m_drag != Drag::pendingBand; }

    // The markers to draw, in time order.
    void setMarkers(std::vector<MarkerFlagPainter::Flag> flags);
    const std::vector<MarkerFlagPainter::Flag>& markers() const { return m_flags; }
    // The marker whose flag's head is at `pos`, if any.
    std::optional<int> markerAt(QPointF pos) const;
    // Where marker `index`'s head is drawn (empty when out of view).
    QRectF markerHead(int index) const;
    bool isDraggingMarker() const { return m_markerDrag >= 0 && m_markerMoved; }
    // Opens the in-place editor on marker `index`'s name.
    void beginRename(int index);
    // The in-place editor while it is open, else null.
    QLineEdit* renameEditor() const { return m_renameEdit; }

    enum class LoopPart { none, start, end, band };
    // What a press at `pos` would take hold of.
    LoopPart loopPartAt(QPointF pos) const;

    // Half the width, in pixels, of a bracket's grip.
    static constexpr qreal kHandleReach = 5;
    // How far a press inside the band moves before it is a drag of the loop rather than a click.
    static constexpr qreal kDragThreshold = 4;
    // While a bracket is held the groove shows this many seconds around it, so that a bound can
    // be put on a beat to the millisecond.
    static constexpr double kZoomSeconds = 3.0;
    // A dragged bracket this close to a beat, in pixels, lands on it.
    static constexpr qreal kBeatSnapReach = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeight = 30;

signals:
    // While a bracket or the band is dragged: the loop as it would be; none when the drag ends.
    void loopPreviewChanged(std::optional<lentara::LoopRange> loop);
    // A drag of the loop was released with the loop moved: once per drag.
    void loopDragged(lentara::LoopRange loop);
    // A marker's flag was dragged to `seconds` and released there: once per drag.
    void markerDragged(int index, double seconds);
    // A name was typed in the in-place editor for marker `index` and kept.
    void markerRenamed(int index, const QString& name);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A new position repaints only the strip between where the knob was drawn and where it
    // goes, and nothing while it stays on the same device pixel.
    void sliderChange(SliderChange change) override;

private:
    enum class Drag { none, start, end, band, pendingBand };

    double rangeSeconds() const;
    // Seconds at `x` without limiting it to the waveform.
    double unclampedSecondsAt(qreal x) const;
    const std::vector<float>& levels(int count);
    void dragLoopTo(qreal x);
    // Where a bracket dragged to `x` puts its bound: on a near beat, else on a round step.
    double boundAt(qreal x) const;
    void endLoopDrag();
    void showDragTip(const QPoint& globalPos);
    void updateCursor(QPointF pos);
    void paintLoop(QPainter& painter, const QRectF& area, bool band) const;
    std::vector<MarkerFlagPainter::Placed> placedMarkers() const;
    void showMarkerTip(const QPoint& globalPos);
    // Closes the in-place editor; `keep` reports the name typed.
    void endRename(bool keep);

    int m_stepsPerSecond;
    const WaveformPeaks* m_peaks = nullptr;
    quint64 m_revision = 0;
    std::optional<std::pair<double, double>> m_span;
    std::optional<BeatGrid> m_beatGrid;

    // The levels last computed, and what they were computed for.
    std::vector<float> m_levels;
    quint64 m_levelsRevision = 0;
    std::pair<double, double> m_levelsSpan;

    std::optional<LoopRange> m_loop;
    bool m_loopEnabled = false;
    std::optional<BeatGrid> m_snapGrid;
    // Where the knob (or playhead) was last drawn, in device pixels; none before the first paint.
    std::optional<qreal> m_paintedX;
    double m_loopLength = 0;
    // The drag under way: what it holds, where it began, the loop then and as dragged so far, and
    // where in the bracket it was taken (so that the bound does not jump to the pointer).
    Drag m_drag = Drag::none;
    // The span was set for a bracket's drag and goes with it.
    bool m_zoomedForDrag = false;
    QPointF m_pressPos;
    LoopRange m_dragFrom;
    LoopRange m_dragLoop;
    qreal m_grabOffset = 0;

    std::vector<MarkerFlagPainter::Flag> m_flags;
    // The marker held (-1: none), where it was taken and where it is dragged to.
    int m_markerDrag = -1;
    bool m_markerMoved = false;
    double m_markerSeconds = 0;
    QLineEdit* m_renameEdit = nullptr;
    int m_renameIndex = -1;
};

} // namespace lentara
