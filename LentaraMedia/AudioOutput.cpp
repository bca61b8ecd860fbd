/*
 * Opens an SDL playback device, mixes up to two sources into it on SDL's audio thread, and reopens
 * it when it disappears. start() opens the device through openDevice() and starts a timer that
 * polls SDL for device events on the object's thread. SDL then calls callback(), which passes each
 * buffer to mix(). The two sides share the source pointers and volumes as atomics, while the
 * scratch buffer is resized only when no device is running. A device id of 0 means closed, and the
 * other methods rely on that.
 */
#include "AudioOutput.h"

#include <QTimer>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace lentara {

namespace {
// About 21 ms at 48 kHz: short enough for a responsive transport, long enough for desktops.
constexpr int kRequestedBufferFrames = 1024;
constexpr int kFallbackRate = 48000;
} // namespace

AudioOutput::AudioOutput(QObject* parent)
    : QObject(parent) {
    // Slots start empty and at full gain, so a source is heard without a setVolume() call.
    for (auto& source : m_sources)
        source.store(nullptr);
    for (auto& volume : m_volumes)
        volume.store(1.0f);
}

AudioOutput::~AudioOutput() {
    // The device is closed first, so no callback can run while the members it reads are destroyed.
    stop();
    if (m_sdlStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
}

std::optional<QString> AudioOutput::start(int preferredRate) {
    // A second start() succeeds without looking at the new rate; changing the rate takes a stop()
    // first.
    if (m_device != 0)
        return std::nullopt;
    if (!m_sdlStarted) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0)
            return QStringLiteral("No sound output is available on this computer.");
        // Set once and kept through stop(), so the one initialisation is matched by the one quit
        // in the destructor.
        m_sdlStarted = true;
    }
    // Remembered for pollDeviceEvents(), which reopens the device with the same wish.
    m_preferredRate = preferredRate;
    if (auto error = openDevice(preferredRate))
        return error;
    if (!m_eventTimer) {
        m_eventTimer = new QTimer(this);
        m_eventTimer->setInterval(250);
        connect(m_eventTimer, &QTimer::timeout, this, &AudioOutput::pollDeviceEvents);
    }
    m_eventTimer->start();
    return std::nullopt;
}

std::optional<QString> AudioOutput::openDevice(int preferredRate) {
    int rate = preferredRate;
    if (rate <= 0) {
        SDL_AudioSpec deviceSpec{};
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &deviceSpec, 0) == 0 && deviceSpec.freq > 0)
            rate = deviceSpec.freq;
        // SDL allocates the name. If the query failed it is still null, which SDL_free accepts.
        SDL_free(name);
    }
    if (rate <= 0)
        rate = kFallbackRate;

    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kRequestedBufferFrames;
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // With an explicit rate SDL converts to it: start(44100) on a 48000 Hz device still reports
    // 44100. Without one the device may choose, and `have.freq` tells what it chose.
    const int allowed = preferredRate > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    if (device == 0)
        return QStringLiteral("No sound output device is available.");
    m_device = device;
    m_sampleRate = have.freq;
    m_bufferFrames = have.samples;
    // The callback may be asked for any length up to the buffer; keep room for more.
    m_scratch.assign(static_cast<size_t>(std::max<int>(have.samples, kRequestedBufferFrames)) * 8,
                     0.0f);
    // SDL opens devices paused. Playback starts only here, after the scratch buffer that mix()
    // writes to has its size.
    SDL_PauseAudioDevice(device, 0);
    return std::nullopt;
}

void AudioOutput::stop() {
    if (m_eventTimer)
        m_eventTimer->stop();
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
}

bool AudioOutput::isRunning() const {
    return m_device != 0;
}
int AudioOutput::sampleRate() const {
    return m_sampleRate;
}
int AudioOutput::bufferFrames() const {
    return m_bufferFrames;
}

void AudioOutput::setSource(Slot slot, AudioSource* source) {
    // SDL holds this lock around each callback: once we have it, no callback is running.
    if (m_device != 0)
        SDL_LockAudioDevice(m_device);
    m_sources[static_cast<size_t>(slot)].store(source, std::memory_order_release);
    if (m_device != 0)
        SDL_UnlockAudioDevice(m_device);
}

void AudioOutput::setVolume(Slot slot, float volume) {
    // Relaxed order is enough because no other data depends on the gain. mix() reads it once per
    // buffer, so a change is heard from the next buffer on.
    m_volumes[static_cast<size_t>(slot)].store(std::clamp(volume, 0.0f, 1.0f),
                                               std::memory_order_relaxed);
}

float AudioOutput::volume(Slot slot) const {
    return m_volumes[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
}

void AudioOutput::callback(void* userData, unsigned char* stream, int length) {
    auto* self = static_cast<AudioOutput*>(userData);
    // SDL gives the length in bytes, and a stereo float frame takes 8: 8192 bytes are 1024 frames.
    const int frames = length / static_cast<int>(2 * sizeof(float));
    self->mix(reinterpret_cast<float*>(stream), frames);
}

void AudioOutput::mix(float* out, int frames) noexcept {
    const size_t count = static_cast<size_t>(frames) * 2;
    // SDL does not clear the buffer, and the sources below are added to what it holds.
    std::memset(out, 0, count * sizeof(float));
    if (count > m_scratch.size())
        return; // never larger than the opened buffer; silence rather than overrun
    for (size_t s = 0; s < m_sources.size(); ++s) {
        AudioSource* source = m_sources[s].load(std::memory_order_acquire);
        if (!source)
            continue;
        const float gain = m_volumes[s].load(std::memory_order_relaxed);
        // Rendered even at gain 0, so a muted source keeps being asked for its frames.
        source->render(m_scratch.data(), frames);
        if (gain == 1.0f) {
            for (size_t i = 0; i < count; ++i)
                out[i] += m_scratch[i];
        } else {
            for (size_t i = 0; i < count; ++i)
                out[i] += gain * m_scratch[i];
        }
    }
}

void AudioOutput::pollDeviceEvents() {
    // SDL_PeepEvents() does not gather new events itself, so they are pumped first.
    SDL_PumpEvents();
    SDL_Event events[8];
    bool lost = false;
    bool added = false;
    for (;;) {
        // The range covers only the two audio device types and leaves other events queued. Eleven
        // waiting events come out as 8, then 3, then none.
        const int n =
            SDL_PeepEvents(events, 8, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            if (events[i].adevice.iscapture != 0)
                continue;
            // `which` is a device index in an added event but a device id in a removed one, so
            // only removals are compared with m_device.
            if (events[i].type == SDL_AUDIODEVICEADDED)
                added = true;
            else if (m_device != 0 && events[i].adevice.which == m_device)
                lost = true;
        }
    }
    // stop() also halts the timer, so a closed device here means that an earlier reopening failed.
    if (m_device == 0) {
        // After a loss that found no device to reopen: try again when one appears.
        if (added && !openDevice(m_preferredRate))
            emit configurationChanged(m_sampleRate);
        return;
    }
    if (!lost)
        return;
    // Saved now because openDevice() overwrites m_sampleRate.
    const int oldRate = m_sampleRate;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    emit deviceLost();
    if (auto error = openDevice(m_preferredRate)) {
        // The timer keeps running, so a device that appears later is tried by the branch above.
        emit failed(*error);
        return;
    }
    if (m_sampleRate != oldRate)
        emit configurationChanged(m_sampleRate);
}

} // namespace lentara
