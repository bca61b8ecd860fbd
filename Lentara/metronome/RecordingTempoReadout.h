// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BeatGrid.h"

#include <QString>
#include <QWidget>

namespace lentara {

class PlayerViewModel;

// The recording's tempo beside the metronome control, from the open track's beat grid:
// "♩ 96 · 72 at 0.75×", the tempo found rounded, then the tempo heard at the current speed; at
// normal speed just "♩ 96". The beat symbol is the meter's ("♩." in 6/8). "No steady beat" when the
// analysis found none; hidden while there is nothing to say. One accessibility element, "Recording
// tempo". Main thread only.
class RecordingTempoReadout : public QWidget {
    Q_OBJECT

public:
    static inline const QString noSteadyBeatText = QStringLiteral("No steady beat");

    explicit RecordingTempoReadout(PlayerViewModel& model, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // The text for a recording at `bpm` in `meter` played at `speed`.
    static QString tempoText(double bpm, BeatGrid::Meter meter, double speed);
    // "96 beats per minute, 72 at 0.75×".
    static QString accessibleText(double bpm, double speed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    PlayerViewModel& m_model;
    QString m_text;
};

} // namespace lentara
