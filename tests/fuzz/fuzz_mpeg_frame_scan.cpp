// SPDX-License-Identifier: GPL-3.0-or-later
// Walks arbitrary bytes as an MP3 stream, from an offset the input chooses. Nothing may crash;
// a walk that completes must list frame offsets that start where asked, rise, stay within the
// bound and point at headers of one stream; anything else must list none.
#include "decode/MpegFrameScan.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace scan = lentara::MpegFrameScan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks where the stream starts: right after it, or a few bytes on.
    const size_t start = 1 + data[0] % 8;
    const int fd = ::memfd_create("stream", 0);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const scan::Result result =
        scan::scan(fd, static_cast<int64_t>(start), static_cast<int64_t>(size), nullptr);
    ::close(fd);
    if (result.outcome != scan::Result::Outcome::complete) {
        if (!result.positions.empty())
            std::abort();
        return 0;
    }
    if (result.positions.empty() || result.positions.front() != static_cast<int64_t>(start) ||
        result.positions.size() > scan::kMaxPositions || result.frames < 1 ||
        static_cast<int64_t>(result.positions.size()) !=
            (result.frames + result.stride - 1) / result.stride)
        std::abort();
    uint32_t streamBits = 0;
    int64_t previous = -1;
    for (const int64_t position : result.positions) {
        if (position <= previous || position + 4 > static_cast<int64_t>(size))
            std::abort();
        const uint8_t* p = data + position;
        const uint32_t word =
            (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        if (!scan::parseHeader(word))
            std::abort();
        if (previous < 0)
            streamBits = word & scan::kStreamBits;
        else if ((word & scan::kStreamBits) != streamBits)
            std::abort();
        previous = position;
    }
    return 0;
}
