#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace lentara {

// Something the output callback plays.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Audio thread: writes `frames` interleaved stereo frames at the output rate into `out`
    // (silence when it has nothing). Never locks, allocates, logs or calls Qt or FFmpeg.
    virtual void render(float* out, int frames) noexcept = 0;
};

// The one output device of the program: SDL2's default output at the device's own rate,
// 32-bit float stereo, with our own callback mixing two sources (the track and the metronome's
// loop), each with its own volume.
//
// Threads: every method runs on the main thread; the callback runs on SDL's audio thread and
// touches only the sources and atomics. Device loss and configuration changes are reported on
// the main thread.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    enum class Slot { track = 0, loop = 1 };

    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // Opens the default output device and starts the callback. `preferredRate` 0 takes the
    // device's own rate. Returns a sentence for the user when there is no usable device.
    std::optional<QString> start(int preferredRate = 0);
    void stop();
    bool isRunning() const;

    // Frames per second of the open device; 48000 while none is open.
    int sampleRate() const;
    // Frames per callback of the open device.
    int bufferFrames() const;

    // The source playing in `slot`, or none. When the call returns, the callback no longer uses
    // the previous source, which the caller may then destroy.
    void setSource(Slot slot, AudioSource* source);
    // Gain of a slot, 0…1.
    void setVolume(Slot slot, float volume);
    float volume(Slot slot) const;

signals:
    // The device went away; the output has reopened the default device if it could.
    void deviceLost();
    // The sample rate of the reopened device differs from before.
    void configurationChanged(int sampleRate);
    // After a loss, no device could be opened again.
    void failed(const QString& message);

private:
    static void callback(void* userData, unsigned char* stream, int length);
    void mix(float* out, int frames) noexcept;
    void pollDeviceEvents();
    std::optional<QString> openDevice(int preferredRate);

    uint32_t m_device = 0;
    int m_sampleRate = 48000;
    int m_bufferFrames = 0;
    int m_preferredRate = 0;
    bool m_sdlStarted = false;
    QTimer* m_eventTimer = nullptr;

    // Read by the callback.
    std::array<std::atomic<AudioSource*>, 2> m_sources{};
    std::array<std::atomic<float>, 2> m_volumes{};
    std::vector<float> m_scratch;
};

} // namespace lentara
