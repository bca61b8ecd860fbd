// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace lentara::MpegFrameScan {

// What the 4-byte header of an MPEG audio frame (layers I–III, MPEG 1, 2 and 2.5) announces.
struct FrameHeader {
    int bytes = 0;   // the whole frame, header included
    int samples = 0; // per channel: fixed by version and layer
    int sampleRate = 0;
};

// Sync, version, layer and sample rate: every frame of one stream agrees in these bits.
constexpr uint32_t kStreamBits = 0xfffe0c00u;

// The frame a big-endian header word announces; none for a word that is not a header or
// announces a frame whose size the header does not give (free format).
std::optional<FrameHeader> parseHeader(uint32_t header) noexcept;

// Seconds of layer III frames to decode before a frame so that it decodes as in a decode from
// the start, for a stream at `sampleRate` with `channels`: its first half overlaps the frame
// before it, whose data may begin in the frames before that (the bit reservoir: up to 511 bytes
// back, 255 at the low rates, which at the lowest bit rate spans many short frames).
double layer3Preroll(int sampleRate, int channels) noexcept;

struct Result {
    enum class Outcome {
        complete,
        // Anything a plain walk from frame to frame cannot account for (a lost sync, a change of
        // stream, a cut last frame, trailing bytes that look like a frame): the caller uses the
        // demuxer instead.
        irregular,
        cancelled,
        unreadable,
    };
    Outcome outcome = Outcome::irregular;
    int64_t frames = 0;
    FrameHeader first;
    // Byte offsets of frames 0, stride, 2 × stride, …; at most kMaxPositions of them.
    std::vector<int64_t> positions;
    int64_t stride = 1;
};

// Upper bound of Result::positions: the stride doubles whenever the list would grow past it.
constexpr size_t kMaxPositions = 16384;

// Walks the frames of the stream that starts at byte `first` of the file open as `fd`, header to
// header, reading the file in large blocks. The stream must run in one unbroken chain of frames
// of one stream; after its last whole frame only bytes that cannot start a frame may follow (an
// ID3v1 tag, zeros, text). `cancel` is polled between blocks.
Result scan(int fd, int64_t first, int64_t fileSize, const std::atomic<bool>* cancel) noexcept;

} // namespace lentara::MpegFrameScan
