// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace lentara {

struct TimeSignature;

// The large tempo of the popover, "♩ = 120"; a new number rolls in from below (or above when
// the tempo falls) over 0.12 s. One accessibility element: "Tempo", "120 beats per minute".
class TempoReadout : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRollMs = 120;

    explicit TempoReadout(QWidget* parent = nullptr);

    // The text now shown, or being rolled to.
    QString text() const;
    void setTempo(int bpm, const TimeSignature& signature);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_prefix;
    QString m_number;
    QString m_previousNumber;
    bool m_rollsUp = true;
    QVariantAnimation* m_roll;
};

} // namespace lentara
