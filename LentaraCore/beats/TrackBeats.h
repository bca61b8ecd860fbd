// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BeatSource.h"
#include "analysis/BeatGrid.h"
#include "beats/BeatCache.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace lentara {

class AudioPlayerController;

// The beats the analysis found in the open track, following the player controller: when a file
// starts loading, a cached analysis of it shows at once; once it is ready to play and nothing
// was cached, the source analyses it, and the finished analysis is cached. The source works in
// the idle scheduling class, so the waveform (started on the same signal, by the view model's
// TrackWaveform, which is made first) and playback go before it. Opening another file, closing
// it or a failed load cancels the analysis and clears the grid; reopening the same unchanged file
// keeps it. A file that cannot be read for analysis ends in `unavailable` (it still plays).
//
// The grid is the one found, steady or not, without the user's corrections. The same analysis
// finds the recording's key and tuning (tonality()); an entry cached before it did shows its grid
// at once and is analysed again, in the background, for the tonality.
//
// Main thread only; changed() follows every change of the grid or the status.
class TrackBeats : public QObject {
    Q_OBJECT

public:
    enum class Status {
        none,        // no track, or loading with nothing cached
        analysing,   // the source is at work
        ready,       // detected() holds the grid found
        unavailable, // the file cannot be read for analysis, or there is no source
    };

    // `source` may be null: then nothing is analysed (cached results still show).
    TrackBeats(AudioPlayerController& player, std::unique_ptr<BeatSource> source,
               BeatCache cache = BeatCache(), QObject* parent = nullptr);
    ~TrackBeats() override;

    Status status() const { return m_status; }
    // The grid found, steady or not; absent until ready.
    const std::optional<BeatGrid>& detected() const { return m_detected; }
    // The key, tuning and range of notes found; absent until the analysis that finds them ends.
    const std::optional<Tonality>& tonality() const { return m_tonality; }
    // The source is at work on the tonality (with or without the grid).
    bool findsTonality() const { return m_task != nullptr; }
    const BeatCache& cache() const { return m_cache; }

signals:
    void changed();

private:
    void beginTrack();
    void startAnalysing();
    void finish(const BeatAnalysis& analysis);
    void forget();
    void set(Status status, std::optional<BeatGrid> detected,
             std::optional<Tonality> tonality = std::nullopt);

    AudioPlayerController& m_player;
    std::unique_ptr<BeatSource> m_source;
    BeatCache m_cache;

    std::optional<QUrl> m_url;
    std::optional<BeatCache::Key> m_key;
    std::optional<BeatGrid> m_detected;
    std::optional<Tonality> m_tonality;
    Status m_status = Status::none;
    // The cached entry came without the tonality: analyse again once the file is ready.
    bool m_needsTonality = false;
    std::unique_ptr<BeatTask> m_task;
};

} // namespace lentara
