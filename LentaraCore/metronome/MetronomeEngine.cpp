// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/MetronomeEngine.h"

#include "MetronomeBarPlayer.h"
#include "metronome/MetronomeFollow.h"
#include "metronome/MetronomeRenderer.h"
#include "settings/AppPreferences.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lentara {
namespace {

double limitVolume(double volume) {
    if (!(volume > 0)) {
        return 0;
    }
    return std::min(volume, 1.0);
}

// A mono float format can be made for any finite rate the output could run at.
bool isUsableSampleRate(double rate) {
    return std::isfinite(rate) && rate >= 1 && rate <= 1.0e6;
}

} // namespace

QString MetronomeError::description() const {
    // A decimal number with at least one digit after the point, as in 44100.0.
    QString rate = QString::number(sampleRate, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(sampleRate) && !rate.contains(QLatin1Char('.')) &&
        !rate.contains(QLatin1Char('e'))) {
        rate += QStringLiteral(".0");
    }
    return QStringLiteral("the output device reports an unusable sample rate (") + rate +
           QStringLiteral(" Hz)");
}

EngineObservers::EngineObservers(MetronomeBarPlayer& player, std::function<void()> handler)
    : m_player(player) {
    m_player.setConfigurationChangeHandler(std::move(handler));
}

EngineObservers::~EngineObservers() {
    m_player.setConfigurationChangeHandler({});
}

MetronomeEngine::MetronomeEngine(AppPreferences& preferences, MetronomeBarPlayer& player,
                                 TaskScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_player(player)
    , m_scheduler(scheduler)
    , m_storedTempo(MetronomeTempo::clamp(preferences.metronomeTempo()))
    , m_storedPattern(MetronomePattern::named(preferences.metronomePatternID())
                          .value_or(MetronomePattern::defaultPattern()))
    , m_storedVolume(limitVolume(preferences.metronomeVolume()))
    , m_followTrack(preferences.metronomeFollowTrack()) {
    m_player.setVolume(static_cast<float>(m_storedVolume));
    QPointer<MetronomeEngine> self(this);
    m_observers = std::make_unique<EngineObservers>(m_player, [self] {
        // Follow a new device or rate by rebuilding everything; a stopped metronome ignores it.
        if (self && self->m_isRunning) {
            self->stop();
            self->start();
        }
    });
}

MetronomeEngine::~MetronomeEngine() {
    // The bar player may outlive the engine; the track it follows may not.
    if (m_isRunning) {
        m_player.stop();
    }
}

double MetronomeEngine::sampleRate() const {
    const double rate = m_player.outputSampleRate();
    return rate > 0 ? rate : kFallbackSampleRate;
}

void MetronomeEngine::start() {
    if (m_isRunning) {
        return;
    }
    // The output first: the rate it opens at may not be the one it assumed before, and the
    // voices are made at the rate it plays (the change it reports on opening comes while the
    // metronome is not running yet).
    if (const auto error = m_player.start()) {
        setFailureMessage(QStringLiteral("Couldn\u2019t start the metronome: ") + *error);
        return;
    }
    const double rate = sampleRate();
    if (!isUsableSampleRate(rate)) {
        m_player.stop();
        setFailureMessage(
            QStringLiteral("Couldn\u2019t start the metronome: ") +
            MetronomeError{MetronomeError::Kind::unsupportedFormat, rate}.description());
        return;
    }
    if (!m_voiceBank || m_voiceBank->sampleRate() != rate) {
        m_voiceBank.emplace(rate);
    }
    setFailureMessage(std::nullopt);
    setRunning(true);
    updateFollowing();
    renderAndSchedule();
    startBeatTicker();
}

void MetronomeEngine::stop() {
    if (!m_isRunning) {
        return;
    }
    m_rerenderTask.reset();
    m_beatTask.reset();
    m_retiredBeatTask.reset();
    m_player.stop();
    m_hasBar = false;
    setRunning(false);
    updateFollowing();
    setCurrentBeat(std::nullopt);
}

void MetronomeEngine::toggle() {
    if (m_isRunning) {
        stop();
    } else {
        start();
    }
}

void MetronomeEngine::nudgeTempo(int delta) {
    setTempo(MetronomeTempo::stepped(m_storedTempo, delta));
}

void MetronomeEngine::tearDown() {
    stop();
    m_observers.reset();
}

void MetronomeEngine::setTempo(int bpm) {
    const int limited = MetronomeTempo::clamp(bpm);
    if (limited == m_storedTempo) {
        return;
    }
    m_storedTempo = limited;
    emit tempoChanged(limited);
    m_preferences.setMetronomeTempo(limited);
    // Following, the track sets the tempo.
    if (!m_following) {
        scheduleRerender();
    }
}

void MetronomeEngine::setPattern(const MetronomePattern& pattern) {
    if (pattern == m_storedPattern) {
        return;
    }
    m_storedPattern = pattern;
    emit patternChanged(m_storedPattern);
    m_preferences.setMetronomePatternID(pattern.id);
    scheduleRerender();
}

void MetronomeEngine::setVolume(double volume) {
    const double limited = limitVolume(volume);
    if (limited == m_storedVolume) {
        return;
    }
    m_storedVolume = limited;
    emit volumeChanged(limited);
    m_preferences.setMetronomeVolume(limited);
    m_player.setVolume(static_cast<float>(limited));
}

void MetronomeEngine::setFollowTrack(bool follow) {
    if (follow == m_followTrack) {
        return;
    }
    m_followTrack = follow;
    m_preferences.setMetronomeFollowTrack(follow);
    const bool wasFollowing = m_following;
    updateFollowing();
    if (m_following != wasFollowing) {
        renderAndSchedule();
    }
    emit followTrackChanged(follow);
}

void MetronomeEngine::setTrackGrid(std::optional<BeatGrid> grid) {
    if (grid == m_trackGrid) {
        return;
    }
    m_trackGrid = std::move(grid);
    const bool wasFollowing = m_following;
    updateFollowing();
    // A new grid while following is played at once, as is the way back to the own tempo.
    if (m_following || wasFollowing) {
        renderAndSchedule();
    }
    emit trackGridChanged();
}

std::optional<double> MetronomeEngine::trackTempoAt(double seconds) const {
    if (!m_followTrack || !m_trackGrid) {
        return std::nullopt;
    }
    const double bpm = m_trackGrid->tempoAt(seconds);
    return bpm > 0 && std::isfinite(bpm) ? std::optional<double>(bpm) : std::nullopt;
}

void MetronomeEngine::updateFollowing() {
    const bool following = m_followTrack && m_trackGrid && m_isRunning;
    if (following == m_following) {
        return;
    }
    m_following = following;
    emit followingChanged(following);
}

void MetronomeEngine::renderAndSchedule() {
    if (!m_isRunning || !m_voiceBank) {
        return;
    }
    if (m_following) {
        auto hits = std::make_shared<const FollowHits>(
            MetronomeFollow::build(*m_trackGrid, m_storedPattern, *m_voiceBank));
        m_hasBar = false;
        m_player.follow(std::move(hits));
        if (!m_player.isPlaying()) {
            m_player.play();
        }
        return;
    }
    std::vector<float> samples =
        MetronomeRenderer::renderBars(m_storedPattern, m_storedTempo, *m_voiceBank);
    if (samples.empty()) {
        // Keep playing whatever is scheduled.
        return;
    }
    m_hasBar = true;
    m_beatsPerBar = m_storedPattern.timeSignature.beatsPerBar;
    m_barFrames = MetronomeRenderer::barFrameCount(m_storedTempo, m_storedPattern.timeSignature,
                                                   m_voiceBank->sampleRate());
    m_player.schedule(std::move(samples));
    if (!m_player.isPlaying()) {
        m_player.play();
    }
    m_barStartSample = m_player.playerSampleTime().value_or(0);
}

void MetronomeEngine::scheduleRerender() {
    if (!m_isRunning) {
        return;
    }
    QPointer<MetronomeEngine> self(this);
    m_rerenderTask = m_scheduler.runAfter(kRerenderDelay, [self] {
        if (self) {
            self->renderAndSchedule();
        }
    });
}

void MetronomeEngine::startBeatTicker() {
    m_retiredBeatTask.reset();
    m_beatTask.reset();
    armBeatTick(std::chrono::milliseconds(0));
}

void MetronomeEngine::armBeatTick(std::chrono::milliseconds delay) {
    // A task must not destroy its own handle while it runs: the handle of the tick now running
    // is retired here and released when the next tick arms.
    m_retiredBeatTask = std::move(m_beatTask);
    QPointer<MetronomeEngine> self(this);
    m_beatTask = m_scheduler.runAfter(delay, [self] {
        if (!self) {
            return;
        }
        self->updateBeat();
        if (self->m_isRunning) {
            self->armBeatTick(kBeatInterval);
        }
    });
}

void MetronomeEngine::updateBeat() {
    if (m_isRunning && m_following) {
        if (const auto beat = followedBeat()) {
            setCurrentBeat(beat);
        }
        return;
    }
    if (!m_isRunning || !m_hasBar) {
        return;
    }
    const auto sample = m_player.playerSampleTime();
    if (!sample) {
        return;
    }
    // The output hands a new bar buffer over at its next buffer; once it has, it says exactly
    // when.
    if (const auto barStart = m_player.barStartSampleTime()) {
        m_barStartSample = *barStart;
    }
    const qint64 frames = m_barFrames;
    if (frames <= 0) {
        return;
    }
    const qint64 position = ((*sample - m_barStartSample) % frames + frames) % frames;
    const qint64 beat = std::clamp<qint64>(position * m_beatsPerBar / frames, 0, m_beatsPerBar - 1);
    setCurrentBeat(static_cast<int>(beat));
}

// The beat of the track's bar being heard, on the pattern's dots.
std::optional<int> MetronomeEngine::followedBeat() const {
    const auto seconds = m_player.followedSecondsHeard();
    if (!seconds || !m_trackGrid) {
        return std::nullopt;
    }
    const auto position = m_trackGrid->beatPosition(*seconds);
    if (!position) {
        return std::nullopt;
    }
    // A hair early still counts as the beat: the hit is heard from its first frame.
    const auto beat = static_cast<int64_t>(std::floor(*position + 1e-6));
    const int64_t perBar = std::max(1, m_trackGrid->beatsPerBar);
    const int64_t inBar = ((beat - m_trackGrid->firstBarBeat) % perBar + perBar) % perBar;
    const int64_t dots = std::max<qint64>(1, m_storedPattern.timeSignature.beatsPerBar);
    return static_cast<int>(std::min(inBar, dots - 1));
}

void MetronomeEngine::setRunning(bool running) {
    if (m_isRunning == running) {
        return;
    }
    m_isRunning = running;
    emit isRunningChanged(running);
}

void MetronomeEngine::setCurrentBeat(std::optional<int> beat) {
    if (m_currentBeat == beat) {
        return;
    }
    m_currentBeat = beat;
    emit currentBeatChanged(beat);
}

void MetronomeEngine::setFailureMessage(std::optional<QString> message) {
    if (m_failureMessage == message) {
        return;
    }
    m_failureMessage = std::move(message);
    emit failureMessageChanged(m_failureMessage);
}

} // namespace lentara
