// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server backend: a playback stream on PulseAudio's protocol, which PipeWire's
// desktops serve too. Asked for here rather than through SDL because SDL asks the server for a
// buffer of one callback (about 21 ms) and then can refill it only when it has run nearly empty,
// so that any delay of its thread of a few milliseconds is heard as a gap. Here the server keeps
// kTargetLatency queued and asks for a top-up every kRequestInterval, and it tells us how much
// is queued, so the position heard is known to the frame.

#include "output/OutputBackend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace lentara {

namespace {

// Audio queued ahead of the speaker: a writer or a server held up for up to about 50 ms is not
// heard. At 40 ms an idle machine still ran dry about once in five minutes (the server stalled
// for 30–140 ms at a time); 60 ms keeps M to the first click within 50 ms plus one buffer. Each
// time the server still runs dry, it is raised by half, up to kLongestLatency: a loaded machine
// trades a little responsiveness for not a single gap, and the position heard stays exact.
constexpr pa_usec_t kTargetLatency = 60 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLongestLatency = 100 * PA_USEC_PER_MSEC;
// How much the server asks for at a time.
constexpr pa_usec_t kRequestInterval = 10 * PA_USEC_PER_MSEC;
// Longest wait for the server to answer while connecting or opening.
constexpr pa_usec_t kAnswerTimeout = 2 * PA_USEC_PER_SEC;

constexpr int kChannels = 2;
constexpr size_t kFrameBytes = kChannels * sizeof(float);

class PulseOutputBackend final : public OutputBackend {
public:
    explicit PulseOutputBackend(Client& client)
        : m_client(client) {}

    ~PulseOutputBackend() override {
        close();
        disconnect();
    }

    // Main thread: the main loop and a context connected to the server, or false.
    bool connect() {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        pa_threaded_mainloop_set_name(m_loop, "lentara-audio");
        pa_proplist* props = applicationProperties();
        m_context =
            pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Lentara", props);
        pa_proplist_free(props);
        if (!m_context) {
            disconnect();
            return false;
        }
        pa_context_set_state_callback(m_context, &PulseOutputBackend::contextState, this);
        pa_context_set_subscribe_callback(m_context, &PulseOutputBackend::subscription, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(m_loop) < 0) {
            disconnect();
            return false;
        }
        pa_threaded_mainloop_lock(m_loop);
        const bool ready = awaitAnswer([this] {
                               const pa_context_state_t state = pa_context_get_state(m_context);
                               return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                           }) &&
                           pa_context_get_state(m_context) == PA_CONTEXT_READY;
        if (ready) {
            // New sinks, so that the output can come back after its device went away.
            pa_operation_unref(
                pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        }
        pa_threaded_mainloop_unlock(m_loop);
        if (!ready)
            disconnect();
        return ready;
    }

    std::optional<QString> open(int preferredRate, Format& format) override {
        close();
        if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            disconnect();
            if (!connect())
                return QStringLiteral("The sound server does not answer.");
        }
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<uint32_t>(preferredRate > 0 ? preferredRate : 48000);
        spec.channels = kChannels;
        pa_channel_map map{};
        pa_channel_map_init_stereo(&map);

        pa_threaded_mainloop_lock(m_loop);
        pa_proplist* props = applicationProperties();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        m_stream = pa_stream_new_with_proplist(m_context, "Playback", &spec, &map, props);
        pa_proplist_free(props);
        if (!m_stream) {
            pa_threaded_mainloop_unlock(m_loop);
            return QStringLiteral("No sound output device is available.");
        }
        m_lost.store(false);
        m_underruns.store(0);
        m_threadReported = false;
        pa_stream_set_state_callback(m_stream, &PulseOutputBackend::streamState, this);
        pa_stream_set_write_callback(m_stream, &PulseOutputBackend::streamWrite, this);
        pa_stream_set_underflow_callback(m_stream, &PulseOutputBackend::streamUnderflow, this);
        pa_stream_set_buffer_attr_callback(m_stream, &PulseOutputBackend::streamBufferChanged,
                                           this);

        m_latency = kTargetLatency;
        const pa_buffer_attr attr = bufferAttributes(spec);
        auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
            (preferredRate > 0 ? 0 : PA_STREAM_FIX_RATE));
        bool ready =
            pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) == 0;
        ready = ready && awaitAnswer([this] {
                    const pa_stream_state_t state = pa_stream_get_state(m_stream);
                    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                }) &&
                pa_stream_get_state(m_stream) == PA_STREAM_READY;
        if (!ready) {
            releaseStream();
            pa_threaded_mainloop_unlock(m_loop);
            return QStringLiteral("No sound output device is available.");
        }
        const pa_sample_spec* granted = pa_stream_get_sample_spec(m_stream);
        const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(m_stream);
        m_rate = static_cast<int>(granted->rate);
        format.sampleRate = m_rate;
        format.periodFrames = static_cast<int>(buffer->minreq / kFrameBytes);
        format.latencyFrames = overallLatencyFrames(*granted, *buffer);
        m_idle = false;
        pa_threaded_mainloop_unlock(m_loop);
        return std::nullopt;
    }

    void close() override {
        if (!m_stream)
            return;
        pa_threaded_mainloop_lock(m_loop);
        releaseStream();
        pa_threaded_mainloop_unlock(m_loop);
    }

    bool isOpen() const override { return m_stream != nullptr; }

    void lock() override {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    void unlock() override {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }

    void setIdle(bool idle) override {
        if (!m_stream || idle == m_idle)
            return;
        m_idle = idle;
        pa_threaded_mainloop_lock(m_loop);
        // Corked, the server stops asking and the audio thread sleeps; what was queued is
        // silence by then and is dropped, so that the next sound starts without it.
        pa_operation_unref(pa_stream_cork(m_stream, idle ? 1 : 0, nullptr, nullptr));
        if (idle)
            pa_operation_unref(pa_stream_flush(m_stream, nullptr, nullptr));
        pa_threaded_mainloop_unlock(m_loop);
    }

    bool needsPolling() const override { return false; }
    int underruns() const override { return m_underruns.load(std::memory_order_relaxed); }
    const char* name() const override { return "pulseaudio"; }

private:
    pa_buffer_attr bufferAttributes(const pa_sample_spec& spec) const {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(m_latency, &spec));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestInterval, &spec));
        attr.fragsize = static_cast<uint32_t>(-1);
        return attr;
    }

    // The latency the stream runs at: asked with PA_STREAM_ADJUST_LATENCY, the target length is
    // the whole way to the speaker (the server takes the sink's own latency out of the buffer it
    // reports), unless the buffer granted alone is longer.
    int overallLatencyFrames(const pa_sample_spec& spec, const pa_buffer_attr& buffer) const {
        const size_t asked = pa_usec_to_bytes(m_latency, &spec);
        return static_cast<int>(std::max<size_t>(asked, buffer.tlength) / kFrameBytes);
    }

    static pa_proplist* applicationProperties() {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lentara");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "org.lentara.Lentara");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "org.lentara.Lentara");
        return props;
    }

    // With the main loop locked: waits until `done` or the answer timeout.
    template <typename Done>
    bool awaitAnswer(Done done) {
        m_timedOut = false;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        pa_time_event* timer =
            api->time_new(api, pa_timeval_add(pa_gettimeofday(&m_deadline), kAnswerTimeout),
                          &PulseOutputBackend::answerTimedOut, this);
        while (!done() && !m_timedOut)
            pa_threaded_mainloop_wait(m_loop);
        api->time_free(timer);
        return !m_timedOut;
    }

    // With the main loop locked.
    void releaseStream() {
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_buffer_attr_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    void disconnect() {
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        if (m_loop) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }

    // --- the main loop's thread, with its lock held ---

    static void answerTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                               void* data) {
        auto* self = static_cast<PulseOutputBackend*>(data);
        self->m_timedOut = true;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void contextState(pa_context* context, void* data) {
        auto* self = static_cast<PulseOutputBackend*>(data);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && self->m_stream)
            self->reportLost();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void streamState(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseOutputBackend*>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->reportLost();
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void subscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
        auto* self = static_cast<PulseOutputBackend*>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
            self->m_client.backendDeviceAdded();
    }

    static void streamUnderflow(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseOutputBackend*>(data);
        self->m_underruns.fetch_add(1, std::memory_order_relaxed);
        if (self->m_latency < kLongestLatency) {
            self->m_latency = std::min(self->m_latency * 3 / 2, kLongestLatency);
            const pa_buffer_attr attr = self->bufferAttributes(*pa_stream_get_sample_spec(stream));
            pa_operation_unref(pa_stream_set_buffer_attr(
                stream, &attr, &PulseOutputBackend::bufferAttributesSet, self));
        }
    }

    // The queue the server now keeps for us, after we raised it or it changed it (a move to
    // another sink): the owner plans how far ahead of it changes are made.
    void reportLatency(pa_stream* stream) {
        if (stream != m_stream)
            return; // an answer about a stream closed since
        const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
        const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream);
        if (spec && buffer)
            m_client.latencyChanged(overallLatencyFrames(*spec, *buffer));
    }

    static void bufferAttributesSet(pa_stream* stream, int success, void* data) {
        if (success)
            static_cast<PulseOutputBackend*>(data)->reportLatency(stream);
    }

    static void streamBufferChanged(pa_stream* stream, void* data) {
        static_cast<PulseOutputBackend*>(data)->reportLatency(stream);
    }

    static void streamWrite(pa_stream* stream, size_t bytes, void* data) {
        static_cast<PulseOutputBackend*>(data)->write(stream, bytes);
    }

    void reportLost() {
        if (!m_lost.exchange(true))
            m_client.backendLost();
    }

    void write(pa_stream* stream, size_t bytes) {
        if (!m_threadReported) {
            m_threadReported = true;
            m_client.audioThreadStarted(static_cast<long>(gettid()));
        }
        // How much of what we gave is still ahead of the speaker: the server's buffer and the
        // sink's own latency, interpolated between timing updates.
        int64_t queued = 0;
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &latency, &negative) == 0 && !negative)
            queued = static_cast<int64_t>(latency) * m_rate / static_cast<int64_t>(PA_USEC_PER_SEC);
        bytes -= bytes % kFrameBytes;
        while (bytes > 0) {
            void* buffer = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer)
                return;
            size = std::min(size, bytes);
            size -= size % kFrameBytes;
            if (size == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            const int frames = static_cast<int>(size / kFrameBytes);
            m_client.render(static_cast<float*>(buffer), frames, queued);
            queued += frames;
            if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= size;
        }
    }

    Client& m_client;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    struct timeval m_deadline {};
    bool m_timedOut = false;
    bool m_idle = false;
    int m_rate = 48000;
    // The latency asked for now; raised after underruns. Main loop's lock.
    pa_usec_t m_latency = kTargetLatency;
    bool m_threadReported = false;
    std::atomic<bool> m_lost{false};
    std::atomic<int> m_underruns{0};
};

} // namespace

std::unique_ptr<OutputBackend> makePulseOutputBackend(OutputBackend::Client& client) {
    auto backend = std::make_unique<PulseOutputBackend>(client);
    if (!backend->connect())
        return nullptr;
    return backend;
}

} // namespace lentara
