// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpectrumSource.h"
#include "TaskScheduler.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace lentara {

class AudioPlayerController;

// What sounds at the position heard in the open track, for the note view: the note spectrum
// there (SpectrumSource), and its notes as heard through the pitch offset or as written.
//
// Only while the view is shown (active) and a track is ready is anything computed: while playing
// a spectrum is asked for every kFrameInterval at the position heard; while paused, once for the
// position and again whenever it moves, so that a paused chord shows exactly. Hidden, no task is
// open and no timer runs.
//
// Main thread only; spectrumChanged() follows every new spectrum and every change of shift().
class TrackNotes : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFrameInterval{33};

    // `source` may be null: then nothing is shown until setSource().
    TrackNotes(AudioPlayerController& player, std::unique_ptr<SpectrumSource> source,
               TaskScheduler& scheduler = TaskScheduler::mainThread(), QObject* parent = nullptr);
    ~TrackNotes() override;

    // Replaces the service that computes the spectra; an open task goes with the old one.
    void setSource(std::unique_ptr<SpectrumSource> source);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    // Whether the notes are shown as the recording has them rather than as heard.
    bool showsWritten() const { return m_showsWritten; }
    void setShowsWritten(bool written);

    // The latest spectrum, as recorded; without levels when there is none.
    const NoteSpectrum& spectrum() const { return m_spectrum; }
    // Semitones the spectrum and its notes are moved by to be shown: the pitch offset heard, or
    // 0 for the notes as written.
    double shift() const;
    // The spectrum's notes moved by shift().
    std::vector<SoundingNote> notes() const;
    // Spectra received since the track or the view last changed, for the benchmarks.
    int framesReceived() const { return m_frames; }

signals:
    void spectrumChanged();

private:
    void update();
    void ask();
    void tick();
    void receive(const NoteSpectrum& spectrum);
    void clear();

    AudioPlayerController& m_player;
    std::unique_ptr<SpectrumSource> m_source;
    TaskScheduler& m_scheduler;

    bool m_active = false;
    bool m_showsWritten = false;
    std::optional<QUrl> m_url;
    std::unique_ptr<SpectrumTask> m_task;
    std::unique_ptr<ScheduledTask> m_tick;
    std::unique_ptr<ScheduledTask> m_retiredTick;
    NoteSpectrum m_spectrum;
    int m_frames = 0;
};

} // namespace lentara
