// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/LoopController.h"

#include "AudioPlayerController.h"
#include "loop/LoopBars.h"
#include "loop/LoopRangeParser.h"
#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomeRenderer.h"
#include "recents/PlaybackPositionStore.h"
#include "settings/PreferenceStore.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// A position this close to the loop's start is at it (a paused position lies on a frame).
constexpr double kAtStartTolerance = 0.005;
// Just past the end of a loop that was on still counts as inside it: the seam is near.
constexpr double kPastEndSlack = 0.05;

std::optional<LoopController::CountIn> countInFromRaw(const std::optional<QString>& raw) {
    if (!raw)
        return std::nullopt;
    for (auto c : {LoopController::CountIn::off, LoopController::CountIn::firstPass,
                   LoopController::CountIn::everyPass}) {
        if (rawValue(c) == *raw)
            return c;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(LoopController::CountIn countIn) {
    switch (countIn) {
    case LoopController::CountIn::off:
        return QStringLiteral("off");
    case LoopController::CountIn::firstPass:
        return QStringLiteral("firstPass");
    case LoopController::CountIn::everyPass:
        return QStringLiteral("everyPass");
    }
    return {};
}

LoopController::LoopController(AudioPlayerController& player, MetronomeEngine& metronome,
                               PlaybackPositionStore& positions, PreferenceStore& settings,
                               QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_metronome(metronome)
    , m_positions(positions)
    , m_settings(settings) {
    const SpeedTrainer defaults;
    m_settings.registerFallbacks({
        {Key::countIn, rawValue(CountIn::off)},
        {Key::trainerStartSpeed, defaults.startSpeed},
        {Key::trainerSpeedStep, defaults.step},
        {Key::trainerPassesPerStep, defaults.passesPerStep},
        {Key::trainerTargetSpeed, defaults.targetSpeed},
    });
    m_countIn = countInFromRaw(m_settings.stringValue(Key::countIn)).value_or(CountIn::off);
    m_trainer.startSpeed = m_settings.doubleValue(Key::trainerStartSpeed);
    m_trainer.step = m_settings.doubleValue(Key::trainerSpeedStep);
    m_trainer.passesPerStep = static_cast<int>(
        std::clamp<qint64>(m_settings.integerValue(Key::trainerPassesPerStep), 1, 20));
    m_trainer.targetSpeed = m_settings.doubleValue(Key::trainerTargetSpeed);
    m_trainer = m_trainer.normalized();

    connect(&m_player, &AudioPlayerController::loadStateChanged, this, [this] {
        if (m_player.loadState().isReady())
            restore();
        else
            forget();
    });
    connect(&m_player, &AudioPlayerController::currentTimeChanged, this,
            &LoopController::followPasses);
    connect(&m_player, &AudioPlayerController::playStarting, this, &LoopController::countInAtStart);
    // The metronome keeps time itself while it runs: no count-in then. Following the track,
    // it is silent while the track holds still: the count-in is at the track's tempo.
    connect(&m_metronome, &MetronomeEngine::isRunningChanged, this, [this] { sendCountIn(false); });
    connect(&m_metronome, &MetronomeEngine::followTrackChanged, this,
            [this] { sendCountIn(false); });
    connect(&m_metronome, &MetronomeEngine::trackGridChanged, this, [this] { sendCountIn(false); });
    connect(&m_metronome, &MetronomeEngine::followingChanged, this, [this] { sendCountIn(false); });
    connect(&m_player, &AudioPlayerController::speedChanged, this, [this] {
        if (m_metronome.followTrack() && m_metronome.trackGrid())
            sendCountIn(false);
    });
    connect(&m_metronome, &MetronomeEngine::tempoChanged, this, [this] { sendCountIn(false); });
    connect(&m_metronome, &MetronomeEngine::patternChanged, this, [this] { sendCountIn(false); });
    connect(&m_metronome, &MetronomeEngine::volumeChanged, this, [this] { sendCountIn(false); });
    // The bar's clicks are made at the output rate (countInBar() makes them again at a new one).
    connect(&m_player, &AudioPlayerController::outputSampleRateChanged, this,
            [this] { sendCountIn(false); });
}

LoopController::~LoopController() = default;

bool LoopController::ready() const {
    return m_player.loadState().isReady();
}

double LoopController::position() const {
    return m_player.positionHeard();
}

double LoopController::duration() const {
    return m_player.duration();
}

// A pointer's time may round past the end by a fraction of a millisecond.
double LoopController::withinTrack(double seconds) const {
    return duration() > 0 ? std::clamp(seconds, 0.0, duration()) : seconds;
}

double LoopController::onBeat(double seconds) const {
    return m_beatGrid ? LoopBars::snappedToBeat(*m_beatGrid, seconds) : seconds;
}

void LoopController::setBeatGrid(std::optional<BeatGrid> grid) {
    if (grid == m_beatGrid)
        return;
    m_beatGrid = std::move(grid);
    emit beatGridChanged();
}

// --- the keys ---

void LoopController::setStartHere() {
    setStartAt(onBeat(position()));
}

void LoopController::setEndHere() {
    setEndAt(onBeat(position()));
}

void LoopController::setStartHereExactly() {
    setStartAt(position());
}

void LoopController::setEndHereExactly() {
    setEndAt(position());
}

void LoopController::setStartAt(double start) {
    if (!ready())
        return emit refused();
    start = withinTrack(start);
    std::optional<LoopRange> loop = m_loop && m_loop->end - start >= LoopRange::minimumLength
                                        ? LoopRange{start, m_loop->end}
                                        : LoopRange{start, duration()};
    if (!loop->isValid())
        return emit refused();
    changeLoop(loop, m_enabled && m_loop && loop->end == m_loop->end);
}

void LoopController::setEndAt(double end) {
    if (!ready())
        return emit refused();
    const LoopRange loop{m_loop ? m_loop->start : 0.0, withinTrack(end)};
    if (!loop.isValid())
        return emit refused();
    changeLoop(loop, true, true);
}

void LoopController::toggle() {
    if (!ready() || !m_loop)
        return emit refused();
    setEnabled(!m_enabled);
}

void LoopController::setEnabled(bool enabled) {
    if (!m_loop || enabled == m_enabled)
        return;
    changeLoop(m_loop, enabled);
}

void LoopController::clear() {
    if (!ready() || !m_loop)
        return emit refused();
    setTraining(false);
    changeLoop(std::nullopt, false);
}

void LoopController::moveStart(double seconds) {
    if (!ready() || !m_loop)
        return emit refused();
    const LoopRange loop{
        std::clamp(m_loop->start + seconds, 0.0, m_loop->end - LoopRange::minimumLength),
        m_loop->end};
    if (!loop.isValid() || loop == *m_loop)
        return emit refused();
    changeLoop(loop, m_enabled);
}

void LoopController::moveEnd(double seconds) {
    if (!ready() || !m_loop)
        return emit refused();
    const LoopRange loop{
        m_loop->start,
        std::clamp(m_loop->end + seconds, m_loop->start + LoopRange::minimumLength, duration())};
    if (!loop.isValid() || loop == *m_loop)
        return emit refused();
    changeLoop(loop, m_enabled);
}

void LoopController::playRange(const LoopRange& range, bool startPlaying) {
    if (!ready() || !range.isValid() || range.end > duration())
        return emit refused();
    m_playingRange = true;
    changeLoop(range, true);
    setPass(0);
    // The first pass of a loop started this way is the one counted in.
    sendCountIn(true);
    m_player.jump(range.start, startPlaying);
    m_playingRange = false;
}

void LoopController::setRange(const LoopRange& range) {
    if (!ready() || !range.isValid() || range.end > duration() + 1e-6)
        return;
    changeLoop(range, m_enabled);
}

// --- saved loops ---

bool LoopController::saveCurrent(const QString& name) {
    if (!ready() || !m_loop || m_saved.size() >= static_cast<size_t>(SavedLoop::maximumPerFile)) {
        emit refused();
        return false;
    }
    const QString trimmed = name.trimmed();
    m_saved.push_back(
        SavedLoop{trimmed.isEmpty() ? LoopRangeParser::name(*m_loop) : trimmed, *m_loop});
    persist();
    emit savedLoopsChanged();
    return true;
}

void LoopController::deleteSaved(int index) {
    if (index < 0 || index >= static_cast<int>(m_saved.size()))
        return;
    m_saved.erase(m_saved.begin() + index);
    persist();
    emit savedLoopsChanged();
}

void LoopController::playSaved(int index) {
    if (index < 0 || index >= static_cast<int>(m_saved.size()))
        return;
    playRange(m_saved[static_cast<size_t>(index)].range, true);
}

// --- count-in and trainer ---

void LoopController::setCountIn(CountIn countIn) {
    if (countIn == m_countIn)
        return;
    m_countIn = countIn;
    m_settings.store(rawValue(countIn), Key::countIn);
    sendCountIn(false);
    emit countInChanged(countIn);
}

void LoopController::startTrainer(const SpeedTrainer& plan) {
    m_trainer = plan.normalized();
    m_settings.store(m_trainer.startSpeed, Key::trainerStartSpeed);
    m_settings.store(m_trainer.step, Key::trainerSpeedStep);
    m_settings.store(m_trainer.passesPerStep, Key::trainerPassesPerStep);
    m_settings.store(m_trainer.targetSpeed, Key::trainerTargetSpeed);
    if (!ready() || !m_loop)
        return emit refused();
    setTraining(true);
    m_player.setSpeed(m_trainer.speedForPass(1));
    m_player.setNextPassSpeed(m_trainer.speedForPass(2));
    playRange(*m_loop, true);
}

void LoopController::stopTrainer() {
    // A pass begun since the last tick plays at its step's speed already: that speed stays.
    if (m_training)
        followPasses();
    setTraining(false);
}

void LoopController::setTraining(bool training) {
    if (training == m_training)
        return;
    m_training = training;
    if (!training) {
        m_player.setNextPassSpeed(std::nullopt);
        // The player works ahead of what is heard: the pass after the seam may be made at the
        // dropped speed already. The speed shown is the one to hear.
        m_player.resendSpeed();
    }
    emit trainingChanged(training);
}

// --- state ---

void LoopController::changeLoop(std::optional<LoopRange> loop, bool enabled, bool endSetHere) {
    enabled = enabled && loop.has_value();
    const bool wasOn = isEnabled();
    const std::optional<LoopRange> before = m_loop;
    if (loop == m_loop && enabled == m_enabled)
        return;
    m_loop = loop;
    m_enabled = enabled;
    apply();
    persist();
    if (!isEnabled()) {
        setPass(0);
        setTraining(false);
    } else if (!wasOn) {
        setPass(0);
    }
    // At or past the end of the loop: back to its start at once, playing or paused (the seam
    // for the next pass is the engine's). Not when the position was outside a loop that was on
    // already, sought there on purpose, unless the end was set there. playRange() moves to the
    // start itself.
    if (isEnabled() && !m_playingRange) {
        const double now = position();
        const bool wasLooping = wasOn && now >= before->start && now < before->end + kPastEndSlack;
        if (now >= m_loop->end && (wasLooping || !wasOn || endSetHere)) {
            // Playback enters the loop at its start: its first pass is counted in.
            if (!wasLooping)
                sendCountIn(true);
            m_player.seek(m_loop->start);
        }
    }
    emit loopChanged();
}

void LoopController::apply() {
    if (isEnabled())
        m_player.setLoop(std::pair{m_loop->start, m_loop->end});
    else
        m_player.setLoop(std::nullopt);
}

void LoopController::persist() {
    if (m_url.isEmpty())
        return;
    LoopMemory memory;
    memory.current = m_loop;
    memory.enabled = m_enabled;
    memory.saved = m_saved;
    m_positions.updateLoops(m_url, memory);
}

void LoopController::restore() {
    const auto& track = m_player.track();
    const QUrl url = track ? track->url : QUrl();
    if (url == m_url)
        return;
    m_url = url;
    LoopMemory memory;
    if (const auto record = m_positions.entry(url))
        memory = record->loops;
    // A file that got shorter keeps only the loops that still fit.
    const double length = duration();
    const auto fits = [length](const LoopRange& r) {
        return length <= 0 || r.end <= length + 1e-6;
    };
    m_loop = memory.current && fits(*memory.current) ? memory.current : std::nullopt;
    m_enabled = memory.enabled && m_loop;
    m_saved.clear();
    for (const SavedLoop& saved : memory.saved) {
        if (fits(saved.range))
            m_saved.push_back(saved);
    }
    m_passesSeen = m_player.loopPassesBegun();
    setPass(0);
    setTraining(false);
    apply();
    sendCountIn(false);
    emit loopChanged();
    emit savedLoopsChanged();
}

void LoopController::forget() {
    if (m_url.isEmpty() && !m_loop && m_saved.empty())
        return;
    m_url.clear();
    m_loop.reset();
    m_enabled = false;
    m_saved.clear();
    setPass(0);
    setTraining(false);
    m_player.setLoop(std::nullopt);
    emit loopChanged();
    emit savedLoopsChanged();
}

void LoopController::followPasses() {
    const uint64_t begun = m_player.loopPassesBegun();
    if (begun == m_passesSeen)
        return;
    const auto newPasses = static_cast<int>(begun - m_passesSeen);
    m_passesSeen = begun;
    if (!isEnabled())
        return;
    setPass(m_pass + newPasses);
    emit passBegun();
    if (m_training) {
        // The engine changed the speed at the seam; the controller follows, and the pass after
        // this one gets its speed ahead of time.
        m_player.setSpeed(m_trainer.speedForPass(static_cast<uint64_t>(std::max(m_pass, 1))));
        m_player.setNextPassSpeed(m_trainer.speedForPass(static_cast<uint64_t>(m_pass) + 1));
        // A count-in at the track's tempo leads into the next pass at its speed.
        if (m_metronome.followTrack() && m_metronome.trackGrid())
            sendCountIn(false);
    }
}

void LoopController::setPass(int pass) {
    if (pass == m_pass)
        return;
    m_pass = pass;
    emit passChanged(pass);
}

// Playback starts at the loop's start (paused there, Space): the count-in comes first. The
// engine counts in a run that starts at the loop's start after the count-in was armed, so the run
// starts there again.
void LoopController::countInAtStart() {
    if (m_playingRange || !isEnabled() || m_countIn == CountIn::off || metronomeKeepsTime())
        return;
    if (std::abs(position() - m_loop->start) > kAtStartTolerance)
        return;
    sendCountIn(true);
    m_player.seek(m_loop->start);
}

bool LoopController::metronomeKeepsTime() const {
    return m_metronome.isRunning() && !m_metronome.isFollowing();
}

void LoopController::sendCountIn(bool arm) {
    if (m_countIn == CountIn::off || metronomeKeepsTime()) {
        m_player.setCountIn({}, false, false);
        return;
    }
    m_player.setCountIn(countInBar(), m_countIn == CountIn::everyPass, arm);
}

// One bar of clicks at the metronome's tempo and time signature, accent on one, at the output
// rate and the metronome's volume. Following the track: at the track's tempo at the loop's
// start, times the speed of the pass it leads into, so that it ends on that beat.
std::vector<float> LoopController::countInBar() {
    const double rate = m_player.outputSampleRate();
    if (!m_clicks || m_clicksRate != rate) {
        m_clicks.emplace(rate);
        m_clicksRate = rate;
    }
    MetronomePattern bar = MetronomePattern::defaultPattern();
    bar.timeSignature = m_metronome.pattern().timeSignature;
    bar.hits.clear();
    for (qint64 beat = 0; beat < bar.timeSignature.beatsPerBar; ++beat) {
        bar.hits.push_back(PatternHit{beat * bar.timeSignature.subdivisionsPerBeat,
                                      beat == 0 ? DrumVoice::clickHigh : DrumVoice::clickLow,
                                      beat == 0 ? 1.0f : 0.8f});
    }
    double bpm = m_metronome.tempo();
    if (const auto trackTempo = m_metronome.trackTempoAt(m_loop ? m_loop->start : position())) {
        const double speed = m_training ? m_trainer.speedForPass(static_cast<uint64_t>(m_pass) + 1)
                                        : m_player.speed();
        bpm = *trackTempo * speed;
    }
    std::vector<float> samples = MetronomeRenderer::renderBarAt(bar, bpm, *m_clicks);
    const auto gain = static_cast<float>(m_metronome.volume());
    for (float& s : samples)
        s *= gain;
    return samples;
}

} // namespace lentara
