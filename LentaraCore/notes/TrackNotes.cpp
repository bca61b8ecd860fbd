// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/TrackNotes.h"

#include "AudioPlayerController.h"

namespace lentara {

TrackNotes::TrackNotes(AudioPlayerController& player, std::unique_ptr<SpectrumSource> source,
                       TaskScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_source(std::move(source))
    , m_scheduler(scheduler) {
    connect(&m_player, &AudioPlayerController::trackChanged, this, &TrackNotes::update);
    connect(&m_player, &AudioPlayerController::loadStateChanged, this, &TrackNotes::update);
    connect(&m_player, &AudioPlayerController::isPlayingChanged, this, &TrackNotes::update);
    // Paused, the position moves only by seeking, scrubbing and jumping; playing, the frames
    // follow it anyway.
    connect(&m_player, &AudioPlayerController::currentTimeChanged, this, [this] {
        if (m_task && !m_player.isPlaying())
            ask();
    });
    connect(&m_player, &AudioPlayerController::positionJumped, this, [this] {
        if (m_task)
            ask();
    });
    connect(&m_player, &AudioPlayerController::pitchChanged, this, [this] {
        if (!m_showsWritten && !m_spectrum.levels.empty())
            emit spectrumChanged();
    });
}

TrackNotes::~TrackNotes() {
    // Stops the worker without waiting.
    m_tick.reset();
    m_retiredTick.reset();
    m_task.reset();
}

void TrackNotes::setSource(std::unique_ptr<SpectrumSource> source) {
    m_tick.reset();
    m_task.reset();
    m_url.reset();
    m_source = std::move(source);
    update();
}

void TrackNotes::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void TrackNotes::setShowsWritten(bool written) {
    if (written == m_showsWritten)
        return;
    m_showsWritten = written;
    emit spectrumChanged();
}

double TrackNotes::shift() const {
    return m_showsWritten ? 0.0 : m_player.pitch().totalSemitones();
}

std::vector<SoundingNote> TrackNotes::notes() const {
    std::vector<SoundingNote> moved = m_spectrum.notes;
    const double by = shift();
    for (SoundingNote& note : moved)
        note.pitch += by;
    return moved;
}

// Opens or closes the task for the view and the track, and starts or stops the frames.
void TrackNotes::update() {
    const auto& track = m_player.track();
    const bool wanted =
        m_active && m_source && track && track->url.isLocalFile() && m_player.loadState().isReady();
    const std::optional<QUrl> url = wanted ? std::optional(track->url) : std::nullopt;
    if (url != m_url) {
        m_tick.reset();
        m_task.reset();
        m_url = url;
        clear();
        if (m_url) {
            m_task = m_source->open(m_url->toLocalFile(),
                                    [this](const NoteSpectrum& spectrum) { receive(spectrum); });
            ask();
        }
    }
    if (!m_task) {
        m_tick.reset();
        return;
    }
    if (m_player.isPlaying()) {
        if (!m_tick)
            tick();
    } else if (m_tick) {
        m_tick.reset();
        // Where playback stopped, exactly.
        ask();
    }
}

void TrackNotes::ask() {
    m_task->request(m_player.positionHeard());
}

void TrackNotes::tick() {
    ask();
    // A task must not destroy its own handle while it runs: the running tick's is retired here
    // and released when the next one arms.
    m_retiredTick = std::move(m_tick);
    m_tick = m_scheduler.runAfter(kFrameInterval, [this] { tick(); });
}

void TrackNotes::receive(const NoteSpectrum& spectrum) {
    m_spectrum = spectrum;
    ++m_frames;
    emit spectrumChanged();
}

void TrackNotes::clear() {
    m_frames = 0;
    if (m_spectrum.levels.empty() && m_spectrum.notes.empty())
        return;
    m_spectrum = NoteSpectrum();
    emit spectrumChanged();
}

} // namespace lentara
