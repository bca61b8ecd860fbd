#pragma once

#include <QSlider>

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
// precisely) draws just that span across the same width. Main thread only.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeight = 30;

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double rangeSeconds() const;
    const std::vector<float>& levels(int count);

    int m_stepsPerSecond;
    const WaveformPeaks* m_peaks = nullptr;
    quint64 m_revision = 0;
    std::optional<std::pair<double, double>> m_span;

    // The levels last computed, and what they were computed for.
    std::vector<float> m_levels;
    quint64 m_levelsRevision = 0;
    std::pair<double, double> m_levelsSpan;
};

} // namespace lentara
