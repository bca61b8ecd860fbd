// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/TrackBeats.h"

#include "AudioPlayerController.h"
#include "OpenTrackFollower.h"

namespace lentara {

// Carries one track through the statuses none, analysing, ready and unavailable, driven by the
// callbacks handed to followOpenTrack. beginTrack looks in the cache, startAnalysing gives the
// file to the source if something is still lacking, and finish stores the result and shows it.
// m_task is held while an analysis runs; m_url and m_key say which file it belongs to.
TrackBeats::TrackBeats(AudioPlayerController& player, std::unique_ptr<BeatSource> source,
                       BeatCache cache, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_source(std::move(source))
    , m_cache(std::move(cache)) {
    followOpenTrack(m_player, *this,
                    {[this] { beginTrack(); }, [this] { startAnalysing(); }, [this] { forget(); },
                     [this] { return m_url; }});
}

TrackBeats::~TrackBeats() {
    // Cancels without waiting.
    m_task.reset();
}

void TrackBeats::beginTrack() {
    const auto& track = m_player.track();
    if (!track) {
        forget();
        return;
    }
    // Taken afresh at each opening. A file that yields no key is never treated as unchanged, so it
    // starts over.
    std::optional<BeatCache::Key> key = MediaFileKey::of(track->url);
    // The same file, unchanged, opened again: what is known or still coming stays.
    if (m_url == track->url && key && key == m_key &&
        (m_status == Status::ready || m_status == Status::analysing))
        return;
    // Dropped before m_url and m_key change: finish stores under m_key, so a late result for the
    // old file would be cached as the new one's.
    m_task.reset();
    m_url = track->url;
    m_key = key;
    m_needsTonality = false;
    if (key) {
        if (std::optional<BeatCache::Entry> cached = m_cache.loadEntry(*key)) {
            // An entry with a grid but no tonality is shown as ready, and the flag lets
            // startAnalysing run in spite of that status.
            m_needsTonality = !cached->tonality;
            set(Status::ready, std::move(cached->grid), std::move(cached->tonality));
            return;
        }
    }
    set(Status::none, std::nullopt);
}

void TrackBeats::startAnalysing() {
    if (m_status == Status::analysing || m_task)
        return;
    if (m_status == Status::ready) {
        // The grid shows while the tonality is found.
        if (!m_needsTonality || !m_source || !m_url || !m_url->isLocalFile())
            return;
        m_task = m_source->analyse(m_url->toLocalFile(),
                                   [this](const BeatAnalysis& analysis) { finish(analysis); });
        // The status stays ready here, so set is not involved; the signal is sent by hand because
        // findsTonality() has become true.
        emit changed();
        return;
    }
    if (!m_source || !m_url || !m_url->isLocalFile()) {
        set(Status::unavailable, std::nullopt);
        return;
    }
    set(Status::analysing, std::nullopt);
    // The task is this object's: destroyed, replaced or reset, its handler never runs.
    m_task = m_source->analyse(m_url->toLocalFile(),
                               [this](const BeatAnalysis& analysis) { finish(analysis); });
}

void TrackBeats::finish(const BeatAnalysis& analysis) {
    m_task.reset();
    // Read before set changes it: ready at this point means the run was only for the tonality.
    const bool refreshing = m_status == Status::ready;
    m_needsTonality = false;
    if (analysis.kind == BeatAnalysis::Kind::failed) {
        // A cached grid stays; the tonality is not asked for again for this opening.
        if (refreshing)
            emit changed();
        else
            set(Status::unavailable, std::nullopt);
        return;
    }
    // Without a key the result is shown but not cached.
    if (m_key)
        m_cache.store(*m_key, analysis.grid, analysis.tonality);
    set(Status::ready, analysis.grid, analysis.tonality);
}

void TrackBeats::forget() {
    const bool wasAnalysing = m_task != nullptr;
    m_task.reset();
    m_url.reset();
    m_key.reset();
    m_needsTonality = false;
    if (wasAnalysing && m_status == Status::none)
        emit changed();
    set(Status::none, std::nullopt);
}

void TrackBeats::set(Status status, std::optional<BeatGrid> detected,
                     std::optional<Tonality> tonality) {
    if (m_status == status && m_detected == detected && m_tonality == tonality)
        return;
    // All three fields are in place before the signal, so a slot that reads the accessors sees
    // values that belong together.
    m_status = status;
    m_detected = std::move(detected);
    m_tonality = std::move(tonality);
    emit changed();
}

} // namespace lentara
