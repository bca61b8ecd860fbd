// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/TrackWaveform.h"

#include "AudioPlayerController.h"
#include "OpenTrackFollower.h"

namespace lentara {

// Keeps the peaks of the open track in step with the player through the callbacks given to
// followOpenTrack. beginTrack tries the cache, startComputing asks the source for what the cache
// lacked, and handleUpdate merges the results until the computation finishes or fails. Dropping
// m_task cancels a computation, and m_generation tells updates of the current one from late ones.
// Changes to the peaks or status end in notify.
TrackWaveform::TrackWaveform(AudioPlayerController& player, std::unique_ptr<WaveformSource> source,
                             WaveformCache cache, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_source(std::move(source))
    , m_cache(std::move(cache)) {
    followOpenTrack(m_player, *this,
                    {[this] { beginTrack(); }, [this] { startComputing(); }, [this] { forget(); },
                     [this] { return m_url; }});
}

TrackWaveform::~TrackWaveform() {
    // Cancels without waiting.
    m_task.reset();
}

void TrackWaveform::forget() {
    m_task.reset();
    // An update still on its way from the cancelled task no longer matches and is dropped by
    // handleUpdate.
    ++m_generation;
    m_url.reset();
    m_key.reset();
    clear(Status::none);
}

void TrackWaveform::beginTrack() {
    const auto& track = m_player.track();
    if (!track) {
        forget();
        return;
    }
    std::optional<WaveformCache::Key> key = WaveformCache::keyFor(track->url);
    // The same file, unchanged, opened again: what is known or still coming stays.
    if (m_url == track->url && key && key == m_key &&
        (m_status == Status::complete || m_status == Status::computing))
        return;
    m_task.reset();
    ++m_generation;
    m_url = track->url;
    m_key = key;
    if (key) {
        if (std::optional<WaveformPeaks> cached = m_cache.load(*key)) {
            m_peaks = std::move(*cached);
            m_status = Status::complete;
            notify();
            return;
        }
    }
    clear(Status::none);
}

void TrackWaveform::startComputing() {
    // beginTrack may have found the waveform in the cache or kept a running computation for the
    // same file; neither is started again.
    if (m_status == Status::complete || m_status == Status::computing)
        return;
    if (!m_source || !m_url || !m_url->isLocalFile()) {
        clear(Status::unavailable);
        return;
    }
    const quint64 generation = ++m_generation;
    m_peaks = WaveformPeaks();
    m_status = Status::computing;
    notify();
    m_task = m_source->compute(
        m_url->toLocalFile(), m_player.duration(),
        [this, generation](const WaveformUpdate& update) { handleUpdate(generation, update); });
}

void TrackWaveform::handleUpdate(quint64 generation, const WaveformUpdate& update) {
    // The status test also drops whatever arrives after finished or failed, since those leave the
    // generation unchanged.
    if (generation != m_generation || m_status != Status::computing)
        return;
    switch (update.kind) {
    case WaveformUpdate::Kind::coarse:
    case WaveformUpdate::Kind::exact:
        if (!update.grid.isValid())
            return;
        // Updates on the same grid add to the peaks already held; a different grid starts them
        // afresh.
        if (m_peaks.grid() != update.grid) {
            m_peaks = WaveformPeaks(update.grid, m_player.duration());
            m_peaks.reserveForDuration();
        }
        if (update.kind == WaveformUpdate::Kind::coarse)
            m_peaks.setCoarse(update.coarse);
        else
            m_peaks.appendExact(update.firstBin, update.bins);
        notify();
        break;
    case WaveformUpdate::Kind::finished:
        m_task.reset();
        if (!m_peaks.grid().isValid())
            m_peaks = WaveformPeaks(update.grid, m_player.duration());
        m_peaks.finish(update.totalFrames);
        m_status = Status::complete;
        // Stored under the key taken when the track was opened, and only after finish. Without a
        // key the waveform is shown but not cached.
        if (m_key)
            m_cache.store(*m_key, m_peaks);
        notify();
        break;
    case WaveformUpdate::Kind::failed:
        m_task.reset();
        clear(Status::unavailable);
        break;
    }
}

void TrackWaveform::clear(Status status) {
    // Already in the wanted state, so no changed() is sent. The grid is tested too, because peaks
    // can have a valid grid before they hold any bins.
    if (m_peaks.isEmpty() && !m_peaks.grid().isValid() && m_status == status)
        return;
    m_peaks = WaveformPeaks();
    m_status = status;
    notify();
}

void TrackWaveform::notify() {
    // Raised before the signal, so that a slot reading revision() gets the new number.
    ++m_revision;
    emit changed();
}

} // namespace lentara
