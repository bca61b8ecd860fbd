// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/OutputBarPlayer.h"

#include "output/HitFollower.h"
#include "player/PlaybackTimeline.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace lentara {

// The audio-thread side: plays the current bar buffer, or follows the track with the current
// hits, and counts the frames it has rendered.
class OutputBarPlayer::Source final : public AudioSource {
public:
    // What plays: a bar buffer, or (with `follow`) hits placed on the track as heard. Freed on
    // the main thread only, so that the hits' last owner never lets go on the audio thread.
    struct Bar {
        std::vector<float> samples;
        std::shared_ptr<const FollowHits> follow;
    };

    ~Source() override {
        delete m_current;
        delete m_pending.exchange(nullptr);
        delete m_retired.exchange(nullptr);
    }

    // Main thread. Hands `bar` over; a buffer handed over earlier and not yet taken is returned
    // for the caller to free.
    Bar* offer(Bar* bar) { return m_pending.exchange(bar, std::memory_order_acq_rel); }
    // Main thread. A buffer the callback has finished with, or null.
    Bar* takeRetired() { return m_retired.exchange(nullptr, std::memory_order_acq_rel); }

    // Main thread, while the callback does not run (the source is detached from the output).
    void reset() {
        delete m_current;
        m_current = nullptr;
        delete m_pending.exchange(nullptr);
        delete m_retired.exchange(nullptr);
        m_position = 0;
        m_follower.reset();
        m_rendered.store(0, std::memory_order_relaxed);
        m_barStart.store(-1, std::memory_order_relaxed);
    }

    // Main thread, while the callback does not run (the source is detached from the output).
    void setTimeline(const PlaybackTimeline* timeline) { m_timeline = timeline; }

    // Main thread: a hand-over is still under way.
    bool isHandingOver() const {
        return m_pending.load(std::memory_order_acquire) != nullptr ||
               m_retired.load(std::memory_order_acquire) != nullptr;
    }

    qint64 rendered() const { return m_rendered.load(std::memory_order_acquire); }
    qint64 barStart() const { return m_barStart.load(std::memory_order_acquire); }
    // Our frame count at output frame `outputFrame`, as far as we have rendered.
    qint64 framesAt(int64_t outputFrame) const {
        const qint64 rendered = m_rendered.load(std::memory_order_acquire);
        const qint64 offset = m_outputOffset.load(std::memory_order_acquire);
        return std::clamp<qint64>(outputFrame - offset, 0, rendered);
    }

    // Audio thread.
    void render(float* out, int frames, int64_t outputFrame) noexcept override {
        // Attached, we render every output frame: output and own frames differ by a constant.
        m_outputOffset.store(outputFrame - m_rendered.load(std::memory_order_relaxed),
                             std::memory_order_release);
        // Take a new buffer only once the main thread has collected the last one we retired, so
        // that we never have to free or queue anything here.
        if (m_retired.load(std::memory_order_acquire) == nullptr) {
            if (Bar* next = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
                m_retired.store(m_current, std::memory_order_release);
                m_current = next;
                m_position = 0;
                // Voices sounding play from the replaced hits, which the main thread frees:
                // they stop here.
                m_follower.reset();
                m_barStart.store(m_rendered.load(std::memory_order_relaxed),
                                 std::memory_order_release);
            }
        }
        const std::vector<float>* samples = m_current ? &m_current->samples : nullptr;
        if (m_current && m_current->follow) {
            m_follower.render(out, frames, outputFrame, m_timeline, *m_current->follow);
        } else if (!samples || samples->empty()) {
            for (int i = 0; i < frames * 2; ++i) {
                out[i] = 0.0f;
            }
        } else {
            const std::size_t length = samples->size();
            for (int i = 0; i < frames; ++i) {
                const float value = (*samples)[m_position];
                out[2 * i] = value;
                out[2 * i + 1] = value;
                if (++m_position == length) {
                    m_position = 0;
                }
            }
        }
        m_rendered.fetch_add(frames, std::memory_order_acq_rel);
    }

private:
    std::atomic<Bar*> m_pending{nullptr};
    std::atomic<Bar*> m_retired{nullptr};
    std::atomic<qint64> m_rendered{0};
    std::atomic<qint64> m_barStart{-1};
    std::atomic<qint64> m_outputOffset{0};
    // Audio thread only, while attached.
    Bar* m_current = nullptr;
    std::size_t m_position = 0;
    HitFollower m_follower;
    // Set by the main thread while detached (see setTimeline()).
    const PlaybackTimeline* m_timeline = nullptr;
};

OutputBarPlayer::OutputBarPlayer(AudioOutput& output, QObject* parent)
    : QObject(parent)
    , m_output(output)
    , m_source(std::make_unique<Source>())
    , m_collector(new QTimer(this)) {
    // The callback takes a new buffer only after the last replaced one was collected; collect
    // promptly until the hand-over is complete.
    m_collector->setInterval(10);
    connect(m_collector, &QTimer::timeout, this, [this] {
        collectRetired();
        if (!m_source->isHandingOver()) {
            m_collector->stop();
        }
    });
    connect(&m_output, &AudioOutput::deviceLost, this, &OutputBarPlayer::notifyConfigurationChange);
    connect(&m_output, &AudioOutput::configurationChanged, this,
            &OutputBarPlayer::notifyConfigurationChange);
    connect(&m_output, &AudioOutput::failed, this, &OutputBarPlayer::notifyConfigurationChange);
}

OutputBarPlayer::~OutputBarPlayer() {
    stop();
}

double OutputBarPlayer::outputSampleRate() const {
    return m_output.sampleRate();
}

std::optional<QString> OutputBarPlayer::start() {
    return m_output.start();
}

void OutputBarPlayer::stop() {
    if (m_playing) {
        // Once detached, the callback no longer touches the source.
        m_output.setSource(AudioOutput::Slot::bar, nullptr);
        m_output.setActive(AudioOutput::Slot::bar, false);
        m_playing = false;
    }
    m_collector->stop();
    m_following = false;
    m_source->reset();
}

void OutputBarPlayer::schedule(std::vector<float> bar) {
    if (bar.empty()) {
        return;
    }
    collectRetired();
    m_following = false;
    delete m_source->offer(new Source::Bar{std::move(bar), nullptr});
    m_collector->start();
}

void OutputBarPlayer::follow(std::shared_ptr<const FollowHits> hits) {
    if (!hits) {
        return;
    }
    collectRetired();
    m_following = true;
    delete m_source->offer(new Source::Bar{{}, std::move(hits)});
    m_collector->start();
}

void OutputBarPlayer::setTrackTimeline(const PlaybackTimeline* timeline) {
    m_timeline = timeline;
    // Only while the callback does not use the source: detached for the moment it takes.
    if (m_playing) {
        m_output.setSource(AudioOutput::Slot::bar, nullptr);
    }
    m_source->setTimeline(timeline);
    if (m_playing) {
        m_output.setSource(AudioOutput::Slot::bar, m_source.get());
    }
}

std::optional<double> OutputBarPlayer::followedSecondsHeard() const {
    if (!m_playing || !m_following || !m_timeline) {
        return std::nullopt;
    }
    const int64_t heard = m_output.heardFrame();
    const auto segment = m_timeline->at(heard);
    if (!segment) {
        return std::nullopt;
    }
    return segment->secondsAt(heard);
}

void OutputBarPlayer::play() {
    if (m_playing) {
        return;
    }
    m_playing = true;
    m_output.setSource(AudioOutput::Slot::bar, m_source.get());
    m_output.setActive(AudioOutput::Slot::bar, true);
}

bool OutputBarPlayer::isPlaying() const {
    return m_playing;
}

std::optional<qint64> OutputBarPlayer::playerSampleTime() const {
    if (!m_playing) {
        return std::nullopt;
    }
    // What is heard now, not what was last handed to the device.
    return m_source->framesAt(m_output.heardFrame());
}

std::optional<qint64> OutputBarPlayer::barStartSampleTime() const {
    const qint64 start = m_source->barStart();
    if (!m_playing || start < 0 || m_source->framesAt(m_output.heardFrame()) < start) {
        return std::nullopt; // not taken over yet, or not heard yet
    }
    return start;
}

void OutputBarPlayer::setVolume(float volume) {
    m_output.setVolume(AudioOutput::Slot::bar, volume);
}

void OutputBarPlayer::setConfigurationChangeHandler(ConfigurationHandler handler) {
    m_handler = std::move(handler);
}

void OutputBarPlayer::collectRetired() {
    delete m_source->takeRetired();
}

void OutputBarPlayer::notifyConfigurationChange() {
    if (m_handler) {
        m_handler();
    }
}

} // namespace lentara
