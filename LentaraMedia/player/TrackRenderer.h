// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "output/AudioOutput.h"
#include "player/PlaybackTimeline.h"
#include "player/TrackBlock.h"
#include "rt/SpscRingBuffer.h"
#include "rt/WakeSignal.h"

#include <atomic>
#include <cstdint>

namespace lentara {

// Serial (16 bits) and input frame (48 bits: the decode pipeline's own count, see TrackBlock) of
// the next frame to be played, in one word.
inline constexpr uint64_t kPositionFrameBits = 48;
inline constexpr uint64_t kPositionFrameMask = (uint64_t{1} << kPositionFrameBits) - 1;
uint64_t packTrackPosition(uint32_t serial, int64_t frame);

// The track's side of the output callback: plays the blocks that the decode thread queued in the
// ring, skipping stale ones (older serial), and notes on the time line what it played when.
//
// Threads: the members under "shared" are atomics that both sides use; render() runs on the
// audio thread only and never locks, allocates or calls Qt.
class TrackRenderer final : public AudioSource {
public:
    // --- shared between the threads ---
    // Decode thread pushes blocks (and takes back queued ones), audio thread pops them.
    SpscRingBuffer<TrackBlock> ring{kTrackRingBlocks};
    // Written by the main thread (play, pause) and by the decode thread (end, failure); read by
    // the audio thread and the decode thread.
    std::atomic<bool> playing{false};
    // Raised by the decode thread on every flush (seek, load); the callback drops blocks of an
    // older serial. Read by the audio thread.
    std::atomic<uint32_t> serial{0};
    // packTrackPosition() of the next frame to be played: written by the audio thread, read by
    // the decode thread.
    std::atomic<uint64_t> position{0};
    // The serial whose last block has been played: written by the audio thread (and reset by the
    // decode thread on a seek), read by the decode thread.
    std::atomic<uint32_t> endedSerial{UINT32_MAX};
    // The serial whose last block is queued: written by the decode thread, read by the audio
    // thread (a short item needs no prime).
    std::atomic<uint32_t> completeSerial{UINT32_MAX};
    // Passes through the A–B loop that have begun playing: counted by the audio thread, read by
    // the main thread.
    std::atomic<uint64_t> passesBegun{0};
    // What was played at which output frame: the position heard. Written by the audio thread,
    // read by the main thread and the decode thread (see PlaybackTimeline).
    PlaybackTimeline timeline;
    // Frames of silence played because the ring ran dry while playing: counted by the audio
    // thread, read by the main thread.
    std::atomic<int64_t> starvedFrames{0};
    // The decode thread sleeps on this. The callback wakes it once the ring has run down below
    // refillBlocks after it armed the wake-up, and when the item has played to its end.
    WakeSignal decodeWake;
    // Armed and sized by the decode thread before it sleeps; disarmed by the audio thread as it
    // wakes it.
    std::atomic<bool> refillArmed{false};
    std::atomic<size_t> refillBlocks{0};
    // The number of the last stop block played to (TrackBlock::stop) and its point: written by the
    // audio thread, which then holds until `stopsReleased` reaches that number; read by the
    // decode thread and the main thread.
    std::atomic<uint64_t> stopsReached{0};
    std::atomic<int64_t> heldStopFrame{0};
    // Raised to stopsReached by the main thread when playing goes on, and by the decode thread
    // for a stop whose point is gone; read by the audio thread.
    std::atomic<uint64_t> stopsReleased{0};

    // Any thread but the audio thread: lets a held stop (or every stop reached up to `number`)
    // go on.
    void releaseStops(uint64_t number) noexcept {
        uint64_t released = stopsReleased.load(std::memory_order_relaxed);
        while (released < number &&
               !stopsReleased.compare_exchange_weak(released, number, std::memory_order_release)) {
        }
    }

    // Audio thread.
    void render(float* out, int frames, int64_t outputFrame) noexcept override;

private:
    // Blocks queued before audio of a new serial starts to play (about 20 ms): a stretch that
    // has just started gets a head start on the callback, so that it never runs dry right after
    // a seek.
    static constexpr size_t kPrimeBlocks = 4;

    // --- the output callback only ---
    uint32_t m_primedSerial = UINT32_MAX;
    TrackBlock m_staged;
    int m_stagedOffset = 0;
    bool m_hasStaged = false;
};

} // namespace lentara
