// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/TrackKey.h"

#include "AudioPlayerController.h"
#include "beats/TrackBeats.h"
#include "recents/PlaybackPositionStore.h"

#include <algorithm>
#include <cmath>

namespace lentara {

// Answers are worked out on each call from the beat analysis and the player's pitch, so signals
// from those two are simply passed on as changed(). The only state held is the open file's URL and
// the key set for it: handleTrack() replaces both when the URL differs, and setKey() writes the
// key through to the file's record. The closing handleTrack() call picks up a track that was
// already open before the connections existed. The three references are kept, so their objects
// must outlive this one.
TrackKey::TrackKey(AudioPlayerController& player, TrackBeats& beats,
                   PlaybackPositionStore& positions, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_beats(beats)
    , m_positions(positions) {
    connect(&m_player, &AudioPlayerController::trackChanged, this, &TrackKey::handleTrack);
    connect(&m_player, &AudioPlayerController::loadStateChanged, this, &TrackKey::changed);
    connect(&m_player, &AudioPlayerController::pitchChanged, this, &TrackKey::changed);
    connect(&m_beats, &TrackBeats::changed, this, &TrackKey::changed);
    handleTrack();
}

TrackKey::~TrackKey() = default;

// The key set is the open file's: read when another file opens, gone when it closes.
void TrackKey::handleTrack() {
    const auto& track = m_player.track();
    const std::optional<QUrl> url = track ? std::optional(track->url) : std::nullopt;
    // A repeated signal for the same URL neither reads the record again nor emits.
    if (url == m_url)
        return;
    m_url = url;
    const auto record = url ? m_positions.entry(*url) : std::nullopt;
    m_corrected = record ? record->musicalKey : std::nullopt;
    emit changed();
}

std::optional<MusicalKey> TrackKey::detected() const {
    const auto& tonality = m_beats.tonality();
    return tonality ? tonality->key : std::nullopt;
}

std::optional<double> TrackKey::tuningCents() const {
    const auto& tonality = m_beats.tonality();
    return tonality ? tonality->tuningCents : std::nullopt;
}

std::optional<std::pair<int, int>> TrackKey::noteRange() const {
    const auto& tonality = m_beats.tonality();
    // A highest note of 0 or below counts as no range.
    if (!tonality || tonality->highestNote <= 0)
        return std::nullopt;
    return std::pair{tonality->lowestNote, tonality->highestNote};
}

bool TrackKey::isFinding() const {
    return m_player.track() && !m_beats.tonality() &&
           (m_beats.findsTonality() || m_beats.status() == TrackBeats::Status::analysing ||
            m_beats.status() == TrackBeats::Status::none);
}

int TrackKey::heardShift() const {
    // Tuning and offset are summed before rounding: 40 cents sharp plus 0.2 semitones is 60 cents,
    // which gives 1, while rounding each alone would give 0.
    const double cents = tuningCents().value_or(0) + m_player.pitch().totalSemitones() * 100;
    return static_cast<int>(std::lround(cents / 100));
}

std::optional<MusicalKey> TrackKey::heardKey() const {
    const std::optional<MusicalKey> recorded = key();
    if (!recorded)
        return std::nullopt;
    return recorded->transposed(heardShift());
}

void TrackKey::setKey(std::optional<MusicalKey> key) {
    // Compared with the key set, not with key(), so choosing the very key that was detected is
    // still stored and outlasts a later change in detection.
    if (!m_url || key == m_corrected)
        return;
    m_corrected = key;
    m_positions.updateMusicalKey(*m_url, m_corrected);
    emit changed();
}

std::optional<int> TrackKey::concertPitchCents() const {
    const std::optional<double> tuning = tuningCents();
    if (!tuning)
        return std::nullopt;
    return std::clamp(static_cast<int>(std::lround(-*tuning)), -PitchOffset::maximumCents,
                      PitchOffset::maximumCents);
}

bool TrackKey::canTuneToConcertPitch() const {
    const std::optional<int> cents = concertPitchCents();
    // Compares the rounded, limited value, so this turns false once that value is applied, even if
    // some mistuning remains.
    return m_player.loadState().isReady() && cents && *cents != m_player.pitch().cents;
}

void TrackKey::tuneToConcertPitch() {
    if (!canTuneToConcertPitch())
        return;
    PitchOffset pitch = m_player.pitch();
    pitch.cents = *concertPitchCents();
    m_player.setPitch(pitch);
}

} // namespace lentara
