// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace lentara {

class OutputBackend;
class OutputClock;

// Something the output callback plays.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Audio thread: writes `frames` interleaved stereo frames at the output rate into `out`
    // (silence when it has nothing). `outputFrame` is the index of the first of them among all
    // frames the output has played since it opened, the time line of AudioOutput::heardFrame().
    // Never locks, allocates, logs or calls Qt or FFmpeg.
    virtual void render(float* out, int frames, int64_t outputFrame) noexcept = 0;
};

// The one output of the program: the sound server's default output (or SDL's default device
// where no server answers) at the device's own rate, 32-bit float stereo, with our own callback
// mixing two sources (the track and the metronome's bar), each with its own volume. It knows
// which frame is being heard at any moment, and it goes idle (no callbacks, no wake-ups) while
// no source has anything to play.
//
// Threads: every method runs on the main thread except heardFrame(), which any thread may call;
// the callback runs on the backend's audio thread and touches only the sources and atomics.
// Device loss and configuration changes are reported on the main thread.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    enum class Slot { track = 0, bar = 1 };

    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // Opens the default output and starts the callback. `preferredRate` 0 takes the device's own
    // rate. Returns a sentence for the user when there is no usable device.
    std::optional<QString> start(int preferredRate = 0);
    void stop();
    bool isRunning() const;

    // Frames per second of the device last opened; 48000 before one was. Whoever prepares
    // audio for the output before it opens must follow configurationChanged.
    int sampleRate() const;
    // Frames asked for at a time by the open device.
    int bufferFrames() const;
    // Frames between the callback and the speaker when the device runs as asked; kept current
    // when the backend raises its queue (see latencyChanged).
    int latencyFrames() const;

    // The source playing in `slot`, or none. When the call returns, the callback no longer uses
    // the previous source, which the caller may then destroy.
    void setSource(Slot slot, AudioSource* source);
    // Whether the source in `slot` has something to play. While no slot is active for a moment
    // the output goes idle; it wakes at once when one becomes active.
    void setActive(Slot slot, bool active);
    // Gain of a slot, 0…1.
    void setVolume(Slot slot, float volume);
    float volume(Slot slot) const;

    // Any thread: the output frame (see AudioSource::render) being heard now.
    int64_t heardFrame() const;
    // Times the device ran dry since it was opened, where the backend can tell.
    int underruns() const;
    // "pulseaudio" or "sdl" while running; empty otherwise.
    QString backendName() const;

signals:
    // The device went away; the output has reopened the default device if it could.
    void deviceLost();
    // A device opened at a rate other than the one sampleRate() said before (the first open
    // included, before start() returns), or a device was found again after none could be
    // opened. sampleRate() is the new rate by then.
    void configurationChanged(int sampleRate);
    // latencyFrames() changed: a device opened, or the backend raised its queue after the
    // device ran dry.
    void latencyChanged(int latencyFrames);
    // After a loss, no device could be opened again.
    void failed(const QString& message);

private:
    class Client;

    void render(float* out, int frames, int64_t queuedFrames) noexcept;
    void handleLost();
    void handleDeviceAdded();
    void handleLatencyChanged(int latencyFrames);
    void updateIdle();
    std::optional<QString> openBackend(int preferredRate);
    void tryReopen();

    std::unique_ptr<Client> m_client;
    std::unique_ptr<OutputBackend> m_backend;
    std::unique_ptr<OutputClock> m_clock;
    bool m_open = false;
    // Started and not stopped: a lost device is looked for again.
    bool m_wanted = false;
    int m_sampleRate = 48000;
    int m_bufferFrames = 0;
    int m_latencyFrames = 0;
    int m_preferredRate = 0;
    std::array<bool, 2> m_active{};
    QTimer* m_pollTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
    QTimer* m_retryTimer = nullptr;

    // Read by the callback.
    std::array<std::atomic<AudioSource*>, 2> m_sources{};
    std::array<std::atomic<float>, 2> m_volumes{};
    std::atomic<int> m_clockRate{48000};
    // The audio thread only (and the main thread while it is not running).
    std::vector<float> m_scratch;
    int64_t m_given = 0;
};

} // namespace lentara
