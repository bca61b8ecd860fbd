// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lentara {

// Which part of the track the output played at which output frame, so that the position heard
// can be told from the output's clock: a short history of segments, each a run of output
// frames that played the track continuously from a source time at a fixed pace.
//
// Threads: append() on the audio thread only; the readers from any thread. Lock-free: each
// entry is sequence-locked, and a reader that is overtaken by the writer tries the next one.
class PlaybackTimeline {
public:
    struct Segment {
        int64_t outputFrame = 0; // first output frame of the run
        int64_t frames = 0;
        uint32_t serial = 0; // the player's flush serial of the audio played
        double seconds = 0;  // source time at the first frame
        double secondsPerFrame = 0;
        // Source seconds by which the sound runs ahead of `seconds` (the stretcher's splicing);
        // the position heard leaves it out.
        double leadSeconds = 0;

        // Source time `outputFrame` falls on, held at the end of the run after it.
        double secondsAt(int64_t frame) const {
            const int64_t offset = std::clamp<int64_t>(frame - outputFrame, 0, frames);
            return seconds + static_cast<double>(offset) * secondsPerFrame;
        }
        double endSeconds() const { return secondsAt(outputFrame + frames); }
    };

    // Audio thread: `frames` output frames from `outputFrame` played source time `seconds`
    // onwards. Extends the last segment when this continues it.
    void append(int64_t outputFrame, int64_t frames, uint32_t serial, double seconds,
                double secondsPerFrame, double leadSeconds = 0) noexcept {
        const uint64_t count = m_count.load(std::memory_order_relaxed);
        if (count > 0) {
            Entry& last = m_entries[(count - 1) % kEntries];
            const int64_t lastStart = last.outputFrame.load(std::memory_order_relaxed);
            const int64_t lastFrames = last.frames.load(std::memory_order_relaxed);
            const double lastSeconds = last.seconds.load(std::memory_order_relaxed);
            const double lastPace = last.secondsPerFrame.load(std::memory_order_relaxed);
            const bool continues =
                last.serial.load(std::memory_order_relaxed) == serial &&
                last.leadSeconds.load(std::memory_order_relaxed) == leadSeconds &&
                lastPace == secondsPerFrame && lastStart + lastFrames == outputFrame &&
                std::abs(lastSeconds + static_cast<double>(lastFrames) * lastPace - seconds) <
                    kSameTime;
            if (continues) {
                beginWrite(last);
                last.frames.store(lastFrames + frames, std::memory_order_relaxed);
                endWrite(last);
                return;
            }
        }
        Entry& entry = m_entries[count % kEntries];
        beginWrite(entry);
        entry.index.store(count, std::memory_order_relaxed);
        entry.outputFrame.store(outputFrame, std::memory_order_relaxed);
        entry.frames.store(frames, std::memory_order_relaxed);
        entry.serial.store(serial, std::memory_order_relaxed);
        entry.seconds.store(seconds, std::memory_order_relaxed);
        entry.secondsPerFrame.store(secondsPerFrame, std::memory_order_relaxed);
        entry.leadSeconds.store(leadSeconds, std::memory_order_relaxed);
        endWrite(entry);
        m_count.store(count + 1, std::memory_order_release);
    }

    // The newest segment that began at or before `outputFrame`.
    std::optional<Segment> at(int64_t outputFrame) const noexcept {
        const uint64_t count = m_count.load(std::memory_order_acquire);
        const uint64_t oldest = count > kEntries ? count - kEntries : 0;
        for (uint64_t i = count; i-- > oldest;) {
            const std::optional<Segment> segment = read(i);
            if (!segment)
                return std::nullopt; // overwritten meanwhile: older ones are gone too
            if (segment->outputFrame <= outputFrame)
                return segment;
        }
        return std::nullopt;
    }

    // The newest segment: what the output was given last.
    std::optional<Segment> latest() const noexcept {
        const uint64_t count = m_count.load(std::memory_order_acquire);
        return count == 0 ? std::nullopt : read(count - 1);
    }

    // The segments that overlap output frames [from, to), oldest first, as many as `out` holds
    // (the newest ones when there are more); returns how many were written. Segments follow
    // each other in output frames, so the search stops at the first that ends before `from`.
    size_t segmentsIn(int64_t from, int64_t to, std::span<Segment> out) const noexcept {
        const uint64_t count = m_count.load(std::memory_order_acquire);
        const uint64_t oldest = count > kEntries ? count - kEntries : 0;
        size_t found = 0;
        for (uint64_t i = count; i-- > oldest && found < out.size();) {
            const std::optional<Segment> segment = read(i);
            if (!segment || segment->outputFrame + segment->frames <= from)
                break;
            if (segment->outputFrame < to && segment->frames > 0)
                out[found++] = *segment;
        }
        std::reverse(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(found));
        return found;
    }

private:
    static constexpr uint64_t kEntries = 64;
    // Source times closer than this are the same time (well under a frame at any rate).
    static constexpr double kSameTime = 1e-6;

    // Each field written by the audio thread (append()) between beginWrite() and endWrite(), read
    // by any thread under the sequence (odd while a write is under way).
    struct Entry {
        std::atomic<uint32_t> sequence{0};
        std::atomic<uint64_t> index{0};
        std::atomic<int64_t> outputFrame{0};
        std::atomic<int64_t> frames{0};
        std::atomic<uint32_t> serial{0};
        std::atomic<double> seconds{0};
        std::atomic<double> secondsPerFrame{0};
        std::atomic<double> leadSeconds{0};
    };

    static void beginWrite(Entry& entry) noexcept {
        entry.sequence.store(entry.sequence.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    static void endWrite(Entry& entry) noexcept {
        entry.sequence.store(entry.sequence.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
    }

    // Entry `index` as it stands, or none once it has been overwritten by a newer one.
    std::optional<Segment> read(uint64_t index) const noexcept {
        const Entry& entry = m_entries[index % kEntries];
        for (;;) {
            const uint32_t before = entry.sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            Segment segment;
            const uint64_t stored = entry.index.load(std::memory_order_relaxed);
            segment.outputFrame = entry.outputFrame.load(std::memory_order_relaxed);
            segment.frames = entry.frames.load(std::memory_order_relaxed);
            segment.serial = entry.serial.load(std::memory_order_relaxed);
            segment.seconds = entry.seconds.load(std::memory_order_relaxed);
            segment.secondsPerFrame = entry.secondsPerFrame.load(std::memory_order_relaxed);
            segment.leadSeconds = entry.leadSeconds.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (entry.sequence.load(std::memory_order_relaxed) != before)
                continue;
            if (stored != index)
                return std::nullopt;
            return segment;
        }
    }

    std::array<Entry, kEntries> m_entries{};
    // Entries appended so far: written by the audio thread, read by any thread.
    std::atomic<uint64_t> m_count{0};
};

} // namespace lentara
