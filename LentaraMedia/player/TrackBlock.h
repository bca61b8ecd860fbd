// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lentara {

// Frames in one block of the track's ring: about 5 ms at 48 kHz.
inline constexpr int kTrackBlockFrames = 256;
// Blocks in the ring: several seconds, far more than is ever queued.
inline constexpr size_t kTrackRingBlocks = 1024;

// One slot of the track's ring between the decode thread and the output callback: up to
// kTrackBlockFrames stereo frames and where in the source they come from.
struct TrackBlock {
    std::array<float, kTrackBlockFrames * 2> samples{};
    int frames = 0;
    // The player's flush serial when written; blocks of an older serial are stale.
    uint32_t serial = 0;
    // The item's last block: after it the item has played to its end.
    bool last = false;
    // The first block of a pass through the A–B loop.
    bool passStart = false;
    // Source position (frames at `rate` from the start) of the first frame, and source frames per
    // output frame (the speed; 0 while the track holds still, as during a count-in).
    double sourceFrame = 0;
    double step = 1;
    // Source frames by which the block's sound runs ahead of sourceFrame (the stretcher's
    // TimeStretcher::soundLeadFrames()).
    double soundLead = 0;
    // Output frames per second the block was made at.
    int rate = 48000;
    // For the decode thread, which may take queued blocks back: the position of the first frame
    // on the stretcher's input, the run of the pipeline that made it (a run ends where the
    // stretcher is started afresh), and whether it is a count-in before a pass.
    double inputFrame = 0;
    uint32_t run = 0;
    bool countIn = false;
    // A block of no frames that ends the audio at a stop point (DecodePipeline::setStopPoints):
    // playback holds after it until the stop is released. Stops are numbered in the order made;
    // `stopFrame` is the point, in source frames at `rate`.
    bool stop = false;
    uint64_t stopNumber = 0;
    int64_t stopFrame = 0;
};

} // namespace lentara
