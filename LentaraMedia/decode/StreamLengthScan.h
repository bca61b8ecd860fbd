// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/MediaIndexCache.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace lentara {

// The true length of an elementary stream (MP3, ADTS AAC: its packets' durations less the encoder
// delay and padding that the skip side data announces) and a seek index over the whole file,
// which the container does not state. Taken from the index cache when the file is unchanged
// since it was last scanned; otherwise found by walking the MP3 frame headers where the stream
// allows it, else by reading every packet, and then kept in the cache. The index goes into
// FFmpeg's own index of the stream, for exact seeks. Part of FfmpegMediaFile's open; private to
// decode/ (its header names FFmpeg's types).
//
// Threads: the thread that opens the file; the cancel flag may be raised from any thread.
class StreamLengthScan {
public:
    enum class Outcome { done, cancelled };

    // The open demuxer and its audio stream; `fd` reads the file's bytes (`fileSize` of them)
    // without moving the demuxer's position. Nothing is owned.
    StreamLengthScan(AVFormatContext* format, AVStream* stream, int streamIndex, int fd,
                     int64_t fileSize, const std::atomic<bool>* cancel);

    // Reads the stream through once (or the cache); `samples` is its length at its own rate.
    // Leaves the demuxer wherever the scan ended.
    Outcome run(const QByteArray& formatName, MediaIndexCache* cache, int64_t& samples);

private:
    bool cancelled() const;
    // The next packet of the audio stream: 0, or an error (AVERROR_EXIT when cancelled).
    int readStreamPacket(AVPacket* pkt);
    void addToSeekIndex(const std::vector<MediaScanIndex::Entry>& entries);
    std::vector<MediaScanIndex::Entry> seekIndexEntries() const;
    Outcome scanPackets(AVPacket* first, MediaScanIndex& index);
    std::optional<Outcome> walkFrames(const AVPacket* first, MediaScanIndex& index);

    AVFormatContext* m_format;
    AVStream* m_stream;
    int m_streamIndex;
    int m_fd;
    int64_t m_fileSize;
    const std::atomic<bool>* m_cancel;
};

} // namespace lentara
