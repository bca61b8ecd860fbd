// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace lentara {

// One dot per beat of the bar, the downbeat larger, the sounding beat lit in the accent colour,
// then the time signature. One accessibility element: "Beat", "2 of 4" or "stopped".
class BeatDots : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 50;

    explicit BeatDots(QWidget* parent = nullptr);

    int beatCount() const { return m_beats; }
    std::optional<int> litBeat() const { return m_lit; }
    void setBeats(int beatsPerBar, const QString& signatureLabel);
    // Fades from the previous dot over 0.05 s when `animated`.
    void setLitBeat(std::optional<int> beat, bool animated = true);
    // The diameter of dot `index` in points: 11 for the downbeat, 8 otherwise.
    static int dotSize(int index) { return index == 0 ? 11 : 8; }
    static QString accessibilityValue(std::optional<int> beat, int beatsPerBar);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_beats = 4;
    QString m_label;
    std::optional<int> m_lit;
    std::optional<int> m_fading;
    QVariantAnimation* m_fade;
};

} // namespace lentara
