// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/TrackGrid.h"

#include "AudioPlayerController.h"
#include "metronome/MetronomeEngine.h"
#include "recents/PlaybackPositionStore.h"

#include <QElapsedTimer>

#include <cmath>

namespace lentara {

namespace {

// Builds the effective grid from the detected one and the open file's corrections, and rebuilds it
// in recompute when either changes. The commands leave m_grid alone: they edit a copy of
// m_corrections and pass it to changeCorrections, which saves it and recomputes. Taps collect in
// m_taps, and isFollowing() decides whether they set the metronome's tempo or an anchor. With
// neither a grid, a corrected meter nor detected beats, the metronome's signature gives the meter,
// and all but 3/4 and 6/8 count as 4/4.
BeatGrid::Meter meterOf(const TimeSignature& signature) {
    if (signature == TimeSignature::threeFour)
        return BeatGrid::Meter::threeFour;
    if (signature == TimeSignature::sixEight)
        return BeatGrid::Meter::sixEight;
    return BeatGrid::Meter::fourFour;
}

} // namespace

TrackGrid::TrackGrid(AudioPlayerController& player, MetronomeEngine& metronome,
                     PlaybackPositionStore& positions, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_metronome(metronome)
    , m_positions(positions) {
    // An empty clock selects the default timer, so m_clock can be called from the first tap on.
    setClock({});
    connect(&m_player, &AudioPlayerController::trackChanged, this, &TrackGrid::handleTrack);
    connect(&m_player, &AudioPlayerController::loadStateChanged, this, &TrackGrid::handleTrack);
    // A jump breaks the run of taps along the recording.
    connect(&m_player, &AudioPlayerController::positionJumped, this, [this] { m_taps.reset(); });
    // The default meter follows the pattern while there is no grid.
    connect(&m_metronome, &MetronomeEngine::patternChanged, this, [this] {
        // With a grid, meter() answers from the grid and a new pattern changes nothing.
        if (!m_grid)
            emit gridChanged();
    });
    // Picks up a track that was opened before this object existed, for which no signal would come.
    handleTrack();
}

TrackGrid::~TrackGrid() = default;

void TrackGrid::setClock(Clock clock) {
    if (clock) {
        m_clock = std::move(clock);
        return;
    }
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return double(timer->nsecsElapsed()) / 1e9; };
}

bool TrackGrid::noSteadyBeat() const {
    return !m_analysing && m_detected && !m_detected->isSteady();
}

BeatGrid::Meter TrackGrid::meter() const {
    if (m_grid)
        return m_grid->meter;
    // Reached without a grid, so a corrected meter still wins over that of an unsteady detected
    // grid.
    if (m_corrections.meter)
        return *m_corrections.meter;
    if (m_detected && !m_detected->empty())
        return m_detected->meter;
    return meterOf(m_metronome.pattern().timeSignature);
}

void TrackGrid::setDetected(std::optional<BeatGrid> detected, bool analysing) {
    // The flag is compared too, since noSteadyBeat() depends on it even when the grid is the same.
    if (detected == m_detected && analysing == m_analysing)
        return;
    m_detected = std::move(detected);
    m_analysing = analysing;
    recompute();
}

void TrackGrid::setFollowsTrack(bool follows) {
    if (follows == m_followsTrack)
        return;
    m_followsTrack = follows;
    // The setting decides what taps mean, so a run does not continue across the change.
    m_taps.reset();
}

bool TrackGrid::isFollowing() const {
    return m_followsTrack && m_grid && m_metronome.isRunning();
}

// The corrections are the open file's: read when another file opens, gone when it closes.
void TrackGrid::handleTrack() {
    const auto& track = m_player.track();
    const std::optional<QUrl> url = track ? std::optional(track->url) : std::nullopt;
    // Two signals lead here, often for the same file; returning early keeps the taps and the
    // anchor under way.
    if (url == m_url)
        return;
    m_url = url;
    m_taps.reset();
    // The index points into the previous file's anchors and would name an unrelated one in the new
    // list.
    m_tapAnchor.reset();
    const auto record = url ? m_positions.entry(*url) : std::nullopt;
    m_corrections = record && record->beats ? *record->beats : BeatCorrections();
    recompute();
}

void TrackGrid::recompute() {
    std::optional<BeatGrid> grid;
    // An unsteady grid leaves m_grid absent, while m_corrections stays as it was for a later
    // steady one.
    if (m_detected && m_detected->isSteady())
        grid = m_corrections.applied(*m_detected);
    m_grid = std::move(grid);
    emit gridChanged();
}

void TrackGrid::changeCorrections(const BeatCorrections& corrections) {
    if (corrections == m_corrections)
        return;
    m_corrections = corrections;
    if (m_url) {
        // Corrections that are all undone are passed on as absent, not as an empty set.
        m_positions.updateBeats(*m_url, m_corrections.isEmpty()
                                            ? std::nullopt
                                            : std::optional<BeatCorrections>(m_corrections));
    }
    recompute();
}

// The tapped tempos go with the rest, each keeping its tapped beat.
void TrackGrid::scaleTempo(int exponentStep) {
    if (!m_grid)
        return;
    BeatCorrections corrections = m_corrections;
    // The exponent is checked on the copy before the anchors are scaled, so a step beyond the
    // limit leaves everything as it was.
    corrections.tempoExponent += exponentStep;
    if (std::abs(corrections.tempoExponent) > BeatCorrections::kMaximumExponent)
        return;
    // Multiplies by a power of two: an anchor at 90 bpm becomes 180 for a step of 1 and 45 for a
    // step of -1.
    for (auto& anchor : corrections.anchors)
        anchor.bpm = std::ldexp(anchor.bpm, exponentStep);
    changeCorrections(corrections);
}

void TrackGrid::halfTempo() {
    scaleTempo(-1);
}

void TrackGrid::doubleTempo() {
    scaleTempo(1);
}

void TrackGrid::barStartsHere() {
    if (!m_grid)
        return;
    const auto beat = m_grid->nearestBeat(m_player.positionHeard());
    if (!beat)
        return;
    BeatCorrections corrections = m_corrections;
    // Kept as a time, not as a beat's index, because an index can name another beat once the tempo
    // is halved or doubled.
    corrections.barStart = m_grid->beats[size_t(*beat)];
    changeCorrections(corrections);
}

void TrackGrid::setMeter(BeatGrid::Meter meter) {
    if (!m_grid)
        return;
    BeatCorrections corrections = m_corrections;
    corrections.meter = meter;
    changeCorrections(corrections);
}

void TrackGrid::tap() {
    const bool reanchor = isFollowing();
    // The two kinds of run record different things, clock times alone or with positions, so
    // starting or stopping to follow begins a new one.
    if (reanchor != m_tapsReanchor) {
        m_taps.reset();
        m_tapsReanchor = reanchor;
    }
    if (!reanchor) {
        m_taps.tap(m_clock());
        if (const auto bpm = m_taps.bpm())
            m_metronome.setTempo(MetronomeTempo::clamp(std::llround(*bpm)));
        return;
    }
    // When tap returns true the anchor made so far is let go, and the next fit adds a new one
    // instead of overwriting it.
    if (m_taps.tap(m_clock(), m_player.positionHeard()))
        m_tapAnchor.reset();
    const auto fit = m_taps.positionFit();
    if (!fit)
        return;
    // The anchor applies from the first tap of the run, never before zero. The period is in
    // seconds per beat: 0.5 gives 120 bpm.
    const BeatCorrections::Anchor anchor{std::max(0.0, m_taps.taps().front().position), fit->beat,
                                         60.0 / fit->period};
    if (!anchor.isValid())
        return;
    BeatCorrections corrections = m_corrections;
    // Further taps of one run refine the same anchor, so a long run takes up one place in the
    // list.
    if (m_tapAnchor && *m_tapAnchor < corrections.anchors.size()) {
        corrections.anchors[*m_tapAnchor] = anchor;
    } else {
        // A full list gives up its front entry first. The index is taken after the erase and the
        // append, so it names the new anchor.
        if (corrections.anchors.size() >= size_t(BeatCorrections::kMaximumAnchors))
            corrections.anchors.erase(corrections.anchors.begin());
        corrections.anchors.push_back(anchor);
        m_tapAnchor = corrections.anchors.size() - 1;
    }
    changeCorrections(corrections);
}

} // namespace lentara
