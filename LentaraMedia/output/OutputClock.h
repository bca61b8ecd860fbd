// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace lentara {

// Which output frame is being heard now. The audio thread reports, at each render, how many
// frames it had given before it and how many of those were still queued ahead of the speaker;
// readers extrapolate from that report by the time elapsed since. Frames are counted from the
// opening of the output.
//
// Threads: publish() on the audio thread only; everything else from any thread. Lock-free: the
// report is a sequence-locked group of atomics.
class OutputClock {
public:
    // Audio thread. `given` frames had been handed over before this render, `queued` of them
    // not yet heard at steady-clock time `nanos`; this render adds `adding` frames.
    void publish(int64_t given, int64_t queued, int64_t adding, int64_t nanos) noexcept {
        const uint32_t s = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_given.store(given, std::memory_order_relaxed);
        m_queued.store(queued, std::memory_order_relaxed);
        m_adding.store(adding, std::memory_order_relaxed);
        m_nanos.store(nanos, std::memory_order_relaxed);
        m_sequence.store(s + 2, std::memory_order_release);
    }

    // Main thread, while the audio thread is not running: starts counting again at 0.
    void reset() noexcept { publish(0, 0, 0, kFrozen); }

    // Audio thread or while it is not running: everything given so far has been heard and the
    // clock stands still (the output is idle).
    void freeze(int64_t given) noexcept { publish(given, 0, 0, kFrozen); }

    // The frame heard at steady-clock time `nowNanos` at `rate` frames per second, never before
    // the report nor past the frames given.
    int64_t heardFrame(int64_t nowNanos, int rate) const noexcept {
        int64_t given = 0;
        int64_t queued = 0;
        int64_t adding = 0;
        int64_t nanos = 0;
        for (;;) {
            const uint32_t before = m_sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            given = m_given.load(std::memory_order_relaxed);
            queued = m_queued.load(std::memory_order_relaxed);
            adding = m_adding.load(std::memory_order_relaxed);
            nanos = m_nanos.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before)
                break;
        }
        const int64_t atReport = given - queued;
        if (nanos == kFrozen || rate <= 0)
            return std::max<int64_t>(atReport, 0);
        // Capped so that the product cannot overflow; the result is capped by the frames given.
        const int64_t elapsed = std::clamp<int64_t>(nowNanos - nanos, 0, 60'000'000'000);
        const int64_t advanced = elapsed * rate / 1'000'000'000;
        return std::max<int64_t>(std::min(atReport + advanced, given + adding), 0);
    }

    // Frames given to the device so far (with the current render's).
    int64_t givenFrames() const noexcept {
        for (;;) {
            const uint32_t before = m_sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            const int64_t total =
                m_given.load(std::memory_order_relaxed) + m_adding.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before)
                return total;
        }
    }

private:
    static constexpr int64_t kFrozen = INT64_MIN;
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<int64_t> m_given{0};
    std::atomic<int64_t> m_queued{0};
    std::atomic<int64_t> m_adding{0};
    std::atomic<int64_t> m_nanos{kFrozen};
};

} // namespace lentara
