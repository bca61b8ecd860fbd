// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/AppPreferences.h"

#include <algorithm>
#include <cmath>

namespace lentara {

// Keeps the user's settings in memory over a PreferenceStore and converts the pitch algorithm to
// and from its stored text. The constructor registers fallbacks, reads each key once and replaces
// unusable values in its members only. After that the getters never touch the store. Each setter
// updates its member, emits the change signal and then writes to the store, so a directly
// connected slot already sees the new value here while the store has not yet been given it.
QString rawValue(PitchAlgorithmPreference preference) {
    switch (preference) {
    case PitchAlgorithmPreference::voice:
        return QStringLiteral("voice");
    case PitchAlgorithmPreference::music:
        return QStringLiteral("music");
    }
    return {};
}

std::optional<PitchAlgorithmPreference> pitchAlgorithmPreferenceFromRawValue(QStringView raw) {
    // Comparing against rawValue keeps both directions in step. A new case must also join
    // allPitchAlgorithmPreferences, or its stored text is not recognised when read back.
    for (PitchAlgorithmPreference preference : allPitchAlgorithmPreferences) {
        if (raw == rawValue(preference)) {
            return preference;
        }
    }
    return std::nullopt;
}

QString displayName(PitchAlgorithmPreference preference) {
    switch (preference) {
    case PitchAlgorithmPreference::voice:
        return QStringLiteral("Voice (recommended)");
    case PitchAlgorithmPreference::music:
        return QStringLiteral("Music");
    }
    return {};
}

namespace {

// Exact comparison on purpose: an interval or step the settings window does not offer is
// replaced at start, however close it is.
template <size_t N>
bool isOneOf(double value, const std::array<double, N>& accepted) {
    return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

double clampedVolume(double volume) {
    // NaN is tested by name because it fails every comparison and would slip past `volume <= 0`.
    // -0.2 gives 0 and 1.5 gives 1.
    if (std::isnan(volume) || volume <= 0) {
        return 0;
    }
    return std::min(volume, 1.0);
}

} // namespace

AppPreferences::AppPreferences(PreferenceStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_metronomePatternID(MetronomePattern::defaultPattern().id) {
    // Must come before the reads below, which rely on these fallbacks for keys the user has never
    // set. A new setting needs an entry here, a read and an assignment to its member.
    m_store.registerFallbacks({
        {Key::skipInterval, PreferenceValue(defaultSkipInterval)},
        {Key::speedStep, PreferenceValue(PlaybackSpeed::defaultStep)},
        {Key::lastSpeed, PreferenceValue(PlaybackSpeed::normal)},
        {Key::pitchAlgorithm, PreferenceValue(rawValue(PitchAlgorithmPreference::voice))},
        {Key::restorePlaybackPosition, PreferenceValue(true)},
        {Key::showsRemainingTime, PreferenceValue(false)},
        {Key::showsTrackList, PreferenceValue(true)},
        {Key::metronomeTempo, PreferenceValue(qint64{MetronomeTempo::defaultTempo})},
        {Key::metronomePattern, PreferenceValue(MetronomePattern::defaultPattern().id)},
        {Key::metronomeVolume, PreferenceValue(defaultMetronomeVolume)},
        {Key::metronomeFollowTrack, PreferenceValue(false)},
    });

    const double skipInterval = m_store.doubleValue(Key::skipInterval);
    const double speedStep = m_store.doubleValue(Key::speedStep);
    const double lastSpeed = m_store.doubleValue(Key::lastSpeed);
    const QString pitchAlgorithm = m_store.stringValue(Key::pitchAlgorithm).value_or(QString());
    const bool restorePlaybackPosition = m_store.boolValue(Key::restorePlaybackPosition);
    const bool showsRemainingTime = m_store.boolValue(Key::showsRemainingTime);
    const bool showsTrackList = m_store.boolValue(Key::showsTrackList);
    const qint64 metronomeTempo = m_store.integerValue(Key::metronomeTempo);
    const QString patternID = m_store.stringValue(Key::metronomePattern).value_or(QString());
    const double metronomeVolume = m_store.doubleValue(Key::metronomeVolume);
    const bool metronomeFollowTrack = m_store.boolValue(Key::metronomeFollowTrack);

    // A stored 12 is not on offer and becomes 15; it is not moved to the nearest choice.
    m_skipInterval =
        isOneOf(skipInterval, availableSkipIntervals) ? skipInterval : defaultSkipInterval;
    m_speedStep =
        isOneOf(speedStep, PlaybackSpeed::availableSteps) ? speedStep : PlaybackSpeed::defaultStep;
    // The last speed is limited, not replaced by a default: a stored 3.0 becomes 2.0.
    m_lastSpeed = PlaybackSpeed::clamp(lastSpeed);
    m_pitchAlgorithm = pitchAlgorithmPreferenceFromRawValue(pitchAlgorithm)
                           .value_or(PitchAlgorithmPreference::voice);
    m_restorePlaybackPosition = restorePlaybackPosition;
    m_showsRemainingTime = showsRemainingTime;
    m_showsTrackList = showsTrackList;
    // A stored tempo out of range gives the default, while setMetronomeTempo limits to the nearest
    // bound: 300 becomes the default here but 240 there.
    m_metronomeTempo = MetronomeTempo::isInRange(metronomeTempo) ? static_cast<int>(metronomeTempo)
                                                                 : MetronomeTempo::defaultTempo;
    m_metronomePatternID =
        MetronomePattern::named(patternID) ? patternID : MetronomePattern::defaultPattern().id;
    // A stored 1.5 gives the default 0.8, where the setter would give 1. NaN fails both
    // comparisons and also ends at the default.
    m_metronomeVolume =
        (metronomeVolume >= 0 && metronomeVolume <= 1) ? metronomeVolume : defaultMetronomeVolume;
    m_metronomeFollowTrack = metronomeFollowTrack;
}

// The value is taken as given, so pass one of availableSkipIntervals: 12 would apply for now, but
// the next construction replaces it with 15. setSpeedStep works the same way with
// PlaybackSpeed::availableSteps.
void AppPreferences::setSkipInterval(double seconds) {
    m_skipInterval = seconds;
    emit skipIntervalChanged(m_skipInterval);
    m_store.store(PreferenceValue(m_skipInterval), Key::skipInterval);
}

void AppPreferences::setSpeedStep(double step) {
    m_speedStep = step;
    emit speedStepChanged(m_speedStep);
    m_store.store(PreferenceValue(m_speedStep), Key::speedStep);
}

void AppPreferences::setLastSpeed(double rate) {
    // The limited value, not the argument, is what gets announced and stored, so listeners should
    // use the signal's value.
    m_lastSpeed = PlaybackSpeed::clamp(rate);
    emit lastSpeedChanged(m_lastSpeed);
    m_store.store(PreferenceValue(m_lastSpeed), Key::lastSpeed);
}

void AppPreferences::setPitchAlgorithm(PitchAlgorithmPreference preference) {
    m_pitchAlgorithm = preference;
    emit pitchAlgorithmChanged(m_pitchAlgorithm);
    m_store.store(PreferenceValue(rawValue(m_pitchAlgorithm)), Key::pitchAlgorithm);
}

void AppPreferences::setRestorePlaybackPosition(bool restore) {
    m_restorePlaybackPosition = restore;
    emit restorePlaybackPositionChanged(m_restorePlaybackPosition);
    m_store.store(PreferenceValue(m_restorePlaybackPosition), Key::restorePlaybackPosition);
}

void AppPreferences::setShowsRemainingTime(bool shows) {
    m_showsRemainingTime = shows;
    emit showsRemainingTimeChanged(m_showsRemainingTime);
    m_store.store(PreferenceValue(m_showsRemainingTime), Key::showsRemainingTime);
}

void AppPreferences::setShowsTrackList(bool shows) {
    m_showsTrackList = shows;
    emit showsTrackListChanged(m_showsTrackList);
    m_store.store(PreferenceValue(m_showsTrackList), Key::showsTrackList);
}

void AppPreferences::setMetronomeTempo(int bpm) {
    m_metronomeTempo = MetronomeTempo::clamp(bpm);
    emit metronomeTempoChanged(m_metronomeTempo);
    // The int is widened to qint64 to match the integer fallback and the integerValue read in the
    // constructor.
    m_store.store(PreferenceValue(qint64{m_metronomeTempo}), Key::metronomeTempo);
}

void AppPreferences::setMetronomePatternID(const QString& id) {
    // The id is not looked up here. One that MetronomePattern::named does not know stays in use
    // until the next construction falls back to the default pattern.
    m_metronomePatternID = id;
    emit metronomePatternIDChanged(m_metronomePatternID);
    m_store.store(PreferenceValue(m_metronomePatternID), Key::metronomePattern);
}

void AppPreferences::setMetronomeVolume(double volume) {
    m_metronomeVolume = clampedVolume(volume);
    emit metronomeVolumeChanged(m_metronomeVolume);
    m_store.store(PreferenceValue(m_metronomeVolume), Key::metronomeVolume);
}

void AppPreferences::setMetronomeFollowTrack(bool follow) {
    m_metronomeFollowTrack = follow;
    emit metronomeFollowTrackChanged(m_metronomeFollowTrack);
    m_store.store(PreferenceValue(m_metronomeFollowTrack), Key::metronomeFollowTrack);
}

} // namespace lentara
