// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace lentara {

// The progress ring of a remembered file: a faint full circle with an arc from 12 o'clock
// clockwise over the played fraction, never shorter than 5 % so that a barely started file
// still shows a mark. Hidden from accessibility.
class ResumeDot : public QWidget {
    Q_OBJECT

public:
    // Points.
    static constexpr int kSize = 11;
    static constexpr double kMinimumArc = 0.05;

    explicit ResumeDot(QWidget* parent = nullptr);

    // 0…1.
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The drawn fraction of the circle: max(progress, 5 %).
    static double arcFraction(double progress);

    void setOpacity(qreal opacity);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    qreal m_opacity = 1;
};

} // namespace lentara
