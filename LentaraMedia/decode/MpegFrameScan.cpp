// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/MpegFrameScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace lentara::MpegFrameScan {

namespace {

// Large enough that the system calls cost nothing next to the walk, small enough to stay in the
// processor's cache.
constexpr int64_t kBlockBytes = 1 << 20;

// Kilobits per second by [MPEG 2 or 2.5][layer − 1][index].
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

uint32_t bigEndian(const unsigned char* p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file, -1 on an error.
ssize_t readAt(int fd, unsigned char* buffer, size_t size, int64_t offset) noexcept {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<int64_t>(got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return static_cast<ssize_t>(got);
}

} // namespace

std::optional<FrameHeader> parseHeader(uint32_t header) noexcept {
    if ((header & 0xffe00000u) != 0xffe00000u)
        return std::nullopt;
    const uint32_t version = (header >> 19) & 3; // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const uint32_t layerBits = (header >> 17) & 3;
    const uint32_t bitRateIndex = (header >> 12) & 15;
    const uint32_t rateIndex = (header >> 10) & 3;
    if (version == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    const int layer = 4 - static_cast<int>(layerBits);
    const int lowRate = version == 3 ? 0 : 1;
    const int sampleRate = kSampleRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = kBitRates[lowRate][layer - 1][bitRateIndex];
    const int padding = static_cast<int>((header >> 9) & 1);
    FrameHeader frame;
    frame.sampleRate = sampleRate;
    switch (layer) {
    case 1:
        frame.bytes = (kbps * 12000 / sampleRate + padding) * 4;
        frame.samples = 384;
        break;
    case 2:
        frame.bytes = kbps * 144000 / sampleRate + padding;
        frame.samples = 1152;
        break;
    default:
        frame.bytes = kbps * 144000 / (sampleRate << lowRate) + padding;
        frame.samples = lowRate ? 576 : 1152;
        break;
    }
    return frame;
}

double layer3Preroll(int sampleRate, int channels) noexcept {
    if (sampleRate <= 0)
        return 0;
    const bool lowRate = sampleRate < 32000;
    const int reservoir = lowRate ? 255 : 511;
    // The smallest frame (the lowest bit rate) less its header, checksum and side information:
    // the fewest bytes of reservoir a frame can carry.
    const int smallestFrame = (lowRate ? 8 : 32) * 144000 / (sampleRate << (lowRate ? 1 : 0));
    const int sideInfo = channels == 1 ? (lowRate ? 9 : 17) : (lowRate ? 17 : 32);
    const int carried = std::max(1, smallestFrame - 4 - 2 - sideInfo);
    // The frame before the target's for the overlap, the frames its data may reach back into,
    // and one more.
    const int frames = 2 + (reservoir + carried - 1) / carried;
    return static_cast<double>(frames * (lowRate ? 576 : 1152)) / sampleRate;
}

Result scan(int fd, int64_t first, int64_t fileSize, const std::atomic<bool>* cancel) noexcept {
    Result result;
    if (first < 0 || first >= fileSize)
        return result;
    const auto blockBytes = static_cast<size_t>(std::min<int64_t>(kBlockBytes, fileSize - first));
    auto block = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[blockBytes]);
    if (!block) {
        result.outcome = Result::Outcome::unreadable;
        return result;
    }
    ::posix_fadvise(fd, first, 0, POSIX_FADV_SEQUENTIAL);

    int64_t blockStart = first;
    int64_t blockEnd = first;
    int64_t position = first;
    uint32_t streamBits = 0;
    // Set once the chain of frames has ended: what follows is not audio as long as it holds no
    // byte pair that could start a frame (the demuxer would hand such bytes to the decoder, which
    // turns them into nothing).
    bool inTail = false;
    bool afterFF = false;
    auto outcome = Result::Outcome::irregular;
    for (;;) {
        if (inTail || position + 4 > blockEnd) {
            if (position >= fileSize) {
                outcome =
                    position == fileSize ? Result::Outcome::complete : Result::Outcome::irregular;
                break;
            }
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                outcome = Result::Outcome::cancelled;
                break;
            }
            const ssize_t got = readAt(fd, block.get(), blockBytes, position);
            if (got <= 0) {
                outcome = got < 0 ? Result::Outcome::unreadable : Result::Outcome::irregular;
                break;
            }
            blockStart = position;
            blockEnd = position + got;
            if (got < 4 && result.frames == 0)
                break;
            inTail = inTail || got < 4;
        }
        const unsigned char* at = block.get() + (position - blockStart);
        if (inTail) {
            const unsigned char* end = block.get() + (blockEnd - blockStart);
            for (; at < end; ++at) {
                if (afterFF && (*at & 0xe0) == 0xe0)
                    break;
                afterFF = *at == 0xff;
            }
            if (at < end)
                break;
            position = blockEnd;
            continue;
        }
        const uint32_t word = bigEndian(at);
        const std::optional<FrameHeader> frame = parseHeader(word);
        if (!frame || (result.frames > 0 && (word & kStreamBits) != streamBits)) {
            if (!frame && result.frames > 0) {
                inTail = true;
                continue;
            }
            break;
        }
        if (result.frames == 0) {
            streamBits = word & kStreamBits;
            result.first = *frame;
        }
        if (result.frames % result.stride == 0) {
            if (result.positions.size() == kMaxPositions) {
                // Keep every other one: the list stays bounded however long the file.
                for (size_t k = 0; 2 * k < result.positions.size(); ++k)
                    result.positions[k] = result.positions[2 * k];
                result.positions.resize(kMaxPositions / 2);
                result.stride *= 2;
            }
            if (result.frames % result.stride == 0)
                result.positions.push_back(position);
        }
        position += frame->bytes;
        ++result.frames;
    }
    ::posix_fadvise(fd, first, 0, POSIX_FADV_NORMAL);
    result.outcome = outcome;
    if (outcome != Result::Outcome::complete)
        result.positions.clear();
    return result;
}

} // namespace lentara::MpegFrameScan
