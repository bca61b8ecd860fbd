// SPDX-License-Identifier: GPL-3.0-or-later
// The SDL backend: every other device (ALSA and the like) and SDL's "dummy" and "disk" drivers,
// which the tests run on ("disk" records what was played).

#include "output/OutputBackend.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <unistd.h>

namespace lentara {

namespace {

// About 21 ms at 48 kHz: short enough for a responsive transport, long enough for desktops.
constexpr int kRequestedBufferFrames = 1024;
constexpr int kFallbackRate = 48000;

class SdlOutputBackend final : public OutputBackend {
public:
    explicit SdlOutputBackend(Client& client)
        : m_client(client) {}

    ~SdlOutputBackend() override {
        close();
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    }

    std::optional<QString> open(int preferredRate, Format& format) override {
        close();
        if (!m_started) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0)
                return QStringLiteral("No sound output is available on this computer.");
            m_started = true;
        }
        int rate = preferredRate;
        if (rate <= 0) {
            SDL_AudioSpec deviceSpec{};
            char* name = nullptr;
            if (SDL_GetDefaultAudioInfo(&name, &deviceSpec, 0) == 0 && deviceSpec.freq > 0)
                rate = deviceSpec.freq;
            SDL_free(name);
        }
        // Where the driver cannot say (ALSA, the test drivers), the rate SDL takes for a program
        // that names none, when the user set one: a device the tests can run at 44.1 kHz.
        if (rate <= 0) {
            const char* named = SDL_getenv("SDL_AUDIO_FREQUENCY");
            rate = named ? SDL_atoi(named) : 0;
        }
        if (rate <= 0)
            rate = kFallbackRate;

        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kRequestedBufferFrames;
        want.callback = &SdlOutputBackend::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        const int allowed = preferredRate > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
        if (device == 0)
            return QStringLiteral("No sound output device is available.");
        m_device = device;
        // The test drivers have no device behind them: what is given is what is "heard". Real
        // devices hold about one buffer ahead of the one being filled.
        const char* driver = SDL_GetCurrentAudioDriver();
        const bool virtualDevice =
            driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
        m_queuedFrames = virtualDevice ? 0 : have.samples;
        m_threadReported = false;
        format.sampleRate = have.freq;
        format.periodFrames = have.samples;
        format.latencyFrames = have.samples + m_queuedFrames;
        SDL_PauseAudioDevice(device, 0);
        return std::nullopt;
    }

    void close() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
    }

    bool isOpen() const override { return m_device != 0; }

    // SDL holds this lock around each callback.
    void lock() override {
        if (m_device != 0)
            SDL_LockAudioDevice(m_device);
    }
    void unlock() override {
        if (m_device != 0)
            SDL_UnlockAudioDevice(m_device);
    }

    // SDL keeps its thread running while a device is paused, so idling would save nothing and
    // the recording drivers would lose their time line.
    void setIdle(bool) override {}

    bool needsPolling() const override { return true; }

    void poll() override {
        SDL_PumpEvents();
        SDL_Event events[8];
        for (;;) {
            const int n = SDL_PeepEvents(events, 8, SDL_GETEVENT, SDL_AUDIODEVICEADDED,
                                         SDL_AUDIODEVICEREMOVED);
            if (n <= 0)
                break;
            for (int i = 0; i < n; ++i) {
                if (events[i].adevice.iscapture != 0)
                    continue;
                if (events[i].type == SDL_AUDIODEVICEADDED)
                    m_client.backendDeviceAdded();
                else if (m_device != 0 && events[i].adevice.which == m_device)
                    m_client.backendLost();
            }
        }
    }

    const char* name() const override { return "sdl"; }

private:
    static void callback(void* data, unsigned char* stream, int length) {
        auto* self = static_cast<SdlOutputBackend*>(data);
        if (!self->m_threadReported) {
            self->m_threadReported = true;
            self->m_client.audioThreadStarted(static_cast<long>(gettid()));
        }
        self->m_client.render(reinterpret_cast<float*>(stream),
                              length / static_cast<int>(2 * sizeof(float)), self->m_queuedFrames);
    }

    Client& m_client;
    SDL_AudioDeviceID m_device = 0;
    bool m_started = false;
    // Written while the device is closed, read by the callback.
    int m_queuedFrames = 0;
    bool m_threadReported = false;
};

} // namespace

std::unique_ptr<OutputBackend> makeSdlOutputBackend(OutputBackend::Client& client) {
    return std::make_unique<SdlOutputBackend>(client);
}

} // namespace lentara
