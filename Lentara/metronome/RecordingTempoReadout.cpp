// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/RecordingTempoReadout.h"

#include "PlayerViewModel.h"
#include "metronome/MetronomePattern.h"
#include "time/PlaybackSpeed.h"
#include "widgets/AccessibleElement.h"
#include "widgets/Theme.h"

#include <QPainter>

#include <cmath>

namespace lentara {

namespace {

// Shows the recording's tempo as one right-aligned line of text. Construction, a new beat grid and
// a change of speed all lead to refresh(), which reads the model, builds the shown and the spoken
// text and decides whether the widget is visible. The two text functions are static and work from
// their arguments alone. Measuring and painting share one font, so the reserved width matches what
// is drawn.
QFont readoutFont() {
    return Theme::font(12, QFont::Medium, true);
}

QString beatSymbol(BeatGrid::Meter meter) {
    switch (meter) {
    case BeatGrid::Meter::threeFour:
        return TimeSignature::threeFour.beatSymbol();
    case BeatGrid::Meter::sixEight:
        return TimeSignature::sixEight.beatSymbol();
    case BeatGrid::Meter::fourFour:
        // Leaves the switch for the return below, which also catches a value outside the
        // enumerators. Without a default label, a compiler can warn when a new meter is not
        // handled.
        break;
    }
    return TimeSignature::fourFour.beatSymbol();
}

// Tempos are shown as whole beats per minute, as the metronome's are.
qint64 whole(double bpm) {
    return std::llround(bpm);
}

} // namespace

RecordingTempoReadout::RecordingTempoReadout(PlayerViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    // The fixed policy ties the widget to its size hint, so refresh() has to call updateGeometry()
    // when the text changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleElement::declare(this, QAccessible::StaticText);
    setAccessibleName(QStringLiteral("Recording tempo"));
    setAccessibleDescription(
        QStringLiteral("The tempo of the recording, and the tempo heard at the current speed"));
    connect(&m_model.grid(), &TrackGrid::gridChanged, this, &RecordingTempoReadout::refresh);
    connect(&m_model.player(), &AudioPlayerController::speedChanged, this,
            &RecordingTempoReadout::refresh);
    refresh();
}

QString RecordingTempoReadout::tempoText(double bpm, BeatGrid::Meter meter, double speed) {
    const QString recording = beatSymbol(meter) + QLatin1Char(' ') + QString::number(whole(bpm));
    if (speed == PlaybackSpeed::normal)
        return recording;
    // The heard tempo comes from the unrounded one: 90.4 at 1.5 times is 135.6 and shows 136,
    // where the rounded 90 would give 135.
    return QStringLiteral("%1 · %2 at %3")
        .arg(recording)
        .arg(whole(bpm * speed))
        .arg(PlaybackSpeed::format(speed));
}

QString RecordingTempoReadout::accessibleText(double bpm, double speed) {
    const QString recording = QStringLiteral("%1 beats per minute").arg(whole(bpm));
    if (speed == PlaybackSpeed::normal)
        return recording;
    return QStringLiteral("%1, %2 at %3")
        .arg(recording)
        .arg(whole(bpm * speed))
        .arg(PlaybackSpeed::format(speed));
}

void RecordingTempoReadout::refresh() {
    const TrackGrid& grid = m_model.grid();
    const double speed = m_model.player().speed();
    QString text;
    QString value;
    // A grid whose tempo is not positive counts as no grid here; unless the analysis reports no
    // steady beat, both texts stay empty and the widget hides.
    if (const auto& beats = grid.grid(); beats && beats->bpm > 0) {
        text = tempoText(beats->bpm, beats->meter, speed);
        value = accessibleText(beats->bpm, speed);
    } else if (grid.noSteadyBeat()) {
        text = noSteadyBeatText;
        value = noSteadyBeatText;
    }
    setToolTip(text.isEmpty() || grid.noSteadyBeat()
                   ? QString()
                   : QStringLiteral("The recording's tempo, found in its beats"));
    AccessibleElement::setValue(this, value);
    setVisible(!text.isEmpty());
    // Spoken value, tool tip and visibility are already set by now; only layout and repaint are
    // saved, as when 96.1 becomes 96.3 and both read 96.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize RecordingTempoReadout::sizeHint() const {
    const QFontMetrics metrics(readoutFont());
    return {metrics.horizontalAdvance(m_text) + 2, metrics.height() + 6};
}

void RecordingTempoReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(readoutFont());
    p.setPen(Theme::foreground(palette(), Theme::Foreground::secondary));
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, m_text);
}

} // namespace lentara
