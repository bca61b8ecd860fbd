// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WaveformSource.h"
#include "waveform/WaveformCache.h"
#include "waveform/WaveformPeaks.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace lentara {

class AudioPlayerController;

// The waveform of the open track, following the player controller: when a file starts loading,
// a cached waveform of it shows at once; once it is ready to play and nothing was cached, the
// source computes it (coarse picture first, then exact peaks from the start on), and the finished
// waveform is cached. Opening another file, closing it or a failed load cancels the computation
// and clears the peaks; reopening the same unchanged file keeps them. A file that cannot be read
// for peaks ends in `unavailable` with no peaks (it still plays).
//
// Main thread only; changed() follows every change of the peaks or the status.
class TrackWaveform : public QObject {
    Q_OBJECT

public:
    enum class Status {
        none,        // no track, or loading with nothing cached
        computing,   // peaks arrive; what is known so far is in peaks()
        complete,    // every bin is exact
        unavailable, // the file cannot be read for peaks
    };

    // `source` may be null: then no waveform is ever computed (cached ones still show).
    TrackWaveform(AudioPlayerController& player, std::unique_ptr<WaveformSource> source,
                  WaveformCache cache = WaveformCache(), QObject* parent = nullptr);
    ~TrackWaveform() override;

    Status status() const { return m_status; }
    // What is known of the open track's waveform; empty without one.
    const WaveformPeaks& peaks() const { return m_peaks; }
    // Counts changes, so that a view can tell whether what it drew is still current.
    quint64 revision() const { return m_revision; }
    const WaveformCache& cache() const { return m_cache; }

signals:
    void changed();

private:
    void beginTrack();
    void forget();
    void startComputing();
    void handleUpdate(quint64 generation, const WaveformUpdate& update);
    void clear(Status status);
    void notify();

    AudioPlayerController& m_player;
    std::unique_ptr<WaveformSource> m_source;
    WaveformCache m_cache;

    std::optional<QUrl> m_url;
    std::optional<WaveformCache::Key> m_key;
    WaveformPeaks m_peaks;
    Status m_status = Status::none;
    quint64 m_revision = 0;
    std::unique_ptr<WaveformTask> m_task;
    // Counts computations; an update of an older one is dropped.
    quint64 m_generation = 0;
};

} // namespace lentara
