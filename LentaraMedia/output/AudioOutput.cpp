// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/AudioOutput.h"

#include "output/OutputBackend.h"
#include "output/OutputClock.h"
#include "output/RealtimePriority.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace lentara {

namespace {

// Sources are asked for at most this many frames at a time, whatever the device asks for.
constexpr int kChunkFrames = 1024;
// Quiet this long, the output goes idle: long after the last queued frames were heard, and
// short enough that a paused player stops waking the machine at once to the user's eye.
constexpr int kIdleDelayMs = 500;
// Without a device: how often to look for one where the backend cannot say when one appears.
constexpr int kRetryIntervalMs = 2000;
// How often SDL's device events are read.
constexpr int kPollIntervalMs = 250;

// Both the render callback and heardFrame() take their time here, so the clock compares instants
// of one monotonic source that wall-clock changes cannot move.
int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SDL's drivers when one is named (the tests name "dummy" or "disk"), else the sound server.
bool sdlDriverChosen() {
    // An unset or empty variable counts as no choice, and so do the two sound server names;
    // "dummy" gives true and skips the sound server backend.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver && *driver && std::strcmp(driver, "pulseaudio") != 0 &&
           std::strcmp(driver, "pipewire") != 0;
}

} // namespace

// Only render() passes straight through, on the audio thread. The other reports may come from any
// thread, so each is queued to the thread of the output. Queueing also lets handleLost() close the
// backend outside the backend's own call, and Qt drops a queued call if the output is destroyed
// first.
class AudioOutput::Client final : public OutputBackend::Client {
public:
    explicit Client(AudioOutput& output)
        : m_output(output) {}

    void render(float* out, int frames, int64_t latencyFrames) noexcept override {
        m_output.render(out, frames, latencyFrames);
    }
    void backendLost() override {
        AudioOutput* output = &m_output;
        QMetaObject::invokeMethod(
            output, [output] { output->handleLost(); }, Qt::QueuedConnection);
    }
    void backendDeviceAdded() override {
        AudioOutput* output = &m_output;
        QMetaObject::invokeMethod(
            output, [output] { output->handleDeviceAdded(); }, Qt::QueuedConnection);
    }
    void latencyChanged(int latencyFrames) override {
        AudioOutput* output = &m_output;
        QMetaObject::invokeMethod(
            output, [output, latencyFrames] { output->handleLatencyChanged(latencyFrames); },
            Qt::QueuedConnection);
    }
    void audioThreadStarted(long threadId) override {
        AudioOutput* output = &m_output;
        // The test runs inside the queued call because m_backend belongs to the main thread.
        QMetaObject::invokeMethod(
            output,
            [output, threadId] {
                // SDL raises its own thread; the sound server's thread is ours to raise.
                if (output->m_backend && !output->m_backend->needsPolling())
                    RealtimePriority::raise(threadId);
            },
            Qt::QueuedConnection);
    }

private:
    AudioOutput& m_output;
};

AudioOutput::AudioOutput(QObject* parent)
    : QObject(parent)
    , m_client(std::make_unique<Client>(*this))
    , m_clock(std::make_unique<OutputClock>()) {
    for (auto& source : m_sources)
        source.store(nullptr);
    for (auto& volume : m_volumes)
        volume.store(1.0f);
    // Sized once for the largest chunk, 1024 × 2 = 2048 floats, so render() never has to allocate.
    m_scratch.assign(static_cast<size_t>(kChunkFrames) * 2, 0.0f);

    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(kIdleDelayMs);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        // The state is tested again at the timeout: the output must still be open and no slot
        // active before the clock is frozen.
        if (!m_open || std::any_of(m_active.begin(), m_active.end(), [](bool a) { return a; }))
            return;
        // Everything given has been heard by now; the clock stands there while idle.
        m_backend->lock();
        // m_given is a plain integer advanced by the callback, so it is read, and the clock
        // frozen, only under the backend's lock.
        m_clock->freeze(m_given);
        m_backend->unlock();
        m_backend->setIdle(true);
    });
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &AudioOutput::tryReopen);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        if (m_backend)
            m_backend->poll();
    });
}

AudioOutput::~AudioOutput() {
    stop();
    // Destroyed by hand, since the clock, sources and scratch buffer are declared after m_backend
    // and would otherwise go before it.
    m_backend.reset();
}

std::optional<QString> AudioOutput::start(int preferredRate) {
    if (m_open)
        return std::nullopt;
    // Set before opening, so that after a failed start a newly reported device still gets
    // tryReopen() to open it.
    m_wanted = true;
    m_preferredRate = preferredRate;
    const int oldRate = m_sampleRate;
    auto error = openBackend(preferredRate);
    if (m_backend && m_backend->needsPolling())
        m_pollTimer->start();
    // Whatever was prepared for the rate assumed before (a track loaded, a metronome bar)
    // follows the rate the device actually opened at.
    if (!error && m_sampleRate != oldRate)
        emit configurationChanged(m_sampleRate);
    return error;
}

std::optional<QString> AudioOutput::openBackend(int preferredRate) {
    // The choice is made once: the backend object outlives close(), and later reopenings use the
    // same one.
    if (!m_backend) {
        if (!sdlDriverChosen())
            m_backend = makePulseOutputBackend(*m_client);
        if (!m_backend)
            m_backend = makeSdlOutputBackend(*m_client);
    }
    OutputBackend::Format format;
    // On failure the rate, latency and buffer size keep their last values, so sampleRate() still
    // answers.
    if (auto error = m_backend->open(preferredRate, format))
        return error;
    m_open = true;
    m_sampleRate = format.sampleRate;
    m_bufferFrames = format.periodFrames;
    const bool latencyMoved = format.latencyFrames != m_latencyFrames;
    m_latencyFrames = format.latencyFrames;
    // A copy of m_sampleRate for heardFrame(), which may run on any thread.
    m_clockRate.store(format.sampleRate, std::memory_order_relaxed);
    // Needs m_open already set, else it returns at once. It applies slot states that were changed
    // while the output was closed.
    updateIdle();
    if (latencyMoved)
        emit latencyChanged(m_latencyFrames);
    return std::nullopt;
}

void AudioOutput::stop() {
    // Cleared so that a device report still in the event queue does not reopen the output. m_given
    // is not reset, so frame numbers carry on at the next start.
    m_wanted = false;
    m_pollTimer->stop();
    m_retryTimer->stop();
    m_idleTimer->stop();
    if (m_open) {
        m_backend->close();
        m_open = false;
    }
}

bool AudioOutput::isRunning() const {
    return m_open;
}
int AudioOutput::sampleRate() const {
    return m_sampleRate;
}
int AudioOutput::bufferFrames() const {
    return m_bufferFrames;
}
int AudioOutput::latencyFrames() const {
    return m_latencyFrames;
}

void AudioOutput::setSource(Slot slot, AudioSource* source) {
    // Once we hold the backend's lock, no callback is running.
    if (m_open)
        m_backend->lock();
    m_sources[static_cast<size_t>(slot)].store(source, std::memory_order_release);
    if (m_open)
        m_backend->unlock();
}

void AudioOutput::setActive(Slot slot, bool active) {
    m_active[static_cast<size_t>(slot)] = active;
    updateIdle();
}

void AudioOutput::updateIdle() {
    if (!m_open)
        return;
    if (std::any_of(m_active.begin(), m_active.end(), [](bool a) { return a; })) {
        m_idleTimer->stop();
        m_backend->setIdle(false);
    } else if (!m_idleTimer->isActive()) {
        m_idleTimer->start();
    }
}

void AudioOutput::setVolume(Slot slot, float volume) {
    // Out-of-range gains are pulled in: 1.5 is stored as 1.0. The callback picks the value up at
    // its next chunk.
    m_volumes[static_cast<size_t>(slot)].store(std::clamp(volume, 0.0f, 1.0f),
                                               std::memory_order_relaxed);
}

float AudioOutput::volume(Slot slot) const {
    return m_volumes[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
}

int64_t AudioOutput::heardFrame() const {
    return m_clock->heardFrame(steadyNanos(), m_clockRate.load(std::memory_order_relaxed));
}

int AudioOutput::underruns() const {
    return m_open ? m_backend->underruns() : 0;
}

QString AudioOutput::backendName() const {
    return m_open ? QString::fromLatin1(m_backend->name()) : QString();
}

void AudioOutput::render(float* out, int frames, int64_t queuedFrames) noexcept {
    // Published before m_given advances: frame m_given, the first of this request, is heard once
    // the queuedFrames ahead of it have played.
    m_clock->publish(m_given, queuedFrames, frames, steadyNanos());
    for (int done = 0; done < frames;) {
        // A request for 2500 frames is mixed as 1024, 1024 and 452, and the sources are given
        // m_given, m_given + 1024 and m_given + 2048.
        const int n = std::min(frames - done, kChunkFrames);
        float* chunk = out + 2 * static_cast<size_t>(done);
        const size_t count = static_cast<size_t>(n) * 2;
        std::memset(chunk, 0, count * sizeof(float));
        // Slot order matters: the track renders first and notes its timeline, which the bar then
        // reads for the same frames.
        for (size_t s = 0; s < m_sources.size(); ++s) {
            AudioSource* source = m_sources[s].load(std::memory_order_acquire);
            if (!source)
                continue;
            const float gain = m_volumes[s].load(std::memory_order_relaxed);
            // Called even at gain 0, so a muted source keeps its place.
            source->render(m_scratch.data(), n, m_given + done);
            if (gain == 1.0f) {
                for (size_t i = 0; i < count; ++i)
                    chunk[i] += m_scratch[i];
            } else {
                for (size_t i = 0; i < count; ++i)
                    chunk[i] += gain * m_scratch[i];
            }
        }
        done += n;
    }
    m_given += frames;
}

void AudioOutput::handleLost() {
    // The output may have been stopped while this report waited in the queue.
    if (!m_open)
        return;
    const int oldRate = m_sampleRate;
    m_backend->close();
    m_open = false;
    // Sent while closed, so listeners see isRunning() false; the outcome of reopening follows in
    // later signals.
    emit deviceLost();
    if (auto error = openBackend(m_preferredRate)) {
        m_retryTimer->start();
        emit failed(*error);
        return;
    }
    if (m_sampleRate != oldRate)
        emit configurationChanged(m_sampleRate);
}

void AudioOutput::handleLatencyChanged(int latencyFrames) {
    // A queued report can arrive after the output closed, or repeat what openBackend() already
    // stored.
    if (!m_open || latencyFrames <= 0 || latencyFrames == m_latencyFrames)
        return;
    m_latencyFrames = latencyFrames;
    emit latencyChanged(latencyFrames);
}

void AudioOutput::handleDeviceAdded() {
    tryReopen();
}

void AudioOutput::tryReopen() {
    if (!m_wanted || m_open) {
        m_retryTimer->stop();
        return;
    }
    // An error leaves the retry timer as it was, so a running one tries again.
    if (openBackend(m_preferredRate))
        return;
    m_retryTimer->stop();
    // Sent even at an unchanged rate, unlike in handleLost(), because listeners must learn that a
    // device is back.
    emit configurationChanged(m_sampleRate);
}

} // namespace lentara
