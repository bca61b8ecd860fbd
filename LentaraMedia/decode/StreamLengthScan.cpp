// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/StreamLengthScan.h"

#include "decode/MpegFrameScan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace lentara {

namespace {

// The encoder delay and padding a packet's side data asks to trim, in samples.
int64_t trimmedSamples(const AVPacket* pkt) {
    size_t size = 0;
    const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!side || size < 8)
        return 0;
    uint32_t start = 0;
    uint32_t end = 0;
    std::memcpy(&start, side, 4);
    std::memcpy(&end, side + 4, 4);
    return static_cast<int64_t>(start) + static_cast<int64_t>(end);
}

} // namespace

StreamLengthScan::StreamLengthScan(AVFormatContext* format, AVStream* stream, int streamIndex,
                                   int fd, int64_t fileSize, const std::atomic<bool>* cancel)
    : m_format(format)
    , m_stream(stream)
    , m_streamIndex(streamIndex)
    , m_fd(fd)
    , m_fileSize(fileSize)
    , m_cancel(cancel) {}

bool StreamLengthScan::cancelled() const {
    return m_cancel && m_cancel->load(std::memory_order_relaxed);
}

StreamLengthScan::Outcome StreamLengthScan::run(const QByteArray& formatName,
                                                MediaIndexCache* cache, int64_t& samples) {
    std::optional<FileStamp> stamp;
    QByteArray reader;
    if (cache) {
        stamp = FileStamp::of(m_fd);
        reader = formatName + ' ' + QByteArray::number(avformat_version()) + ' ' +
                 QByteArray::number(m_stream->time_base.num) + '/' +
                 QByteArray::number(m_stream->time_base.den) + ' ' +
                 QByteArray::number(m_stream->codecpar->sample_rate);
        if (stamp) {
            if (std::optional<MediaScanIndex> index = cache->load(*stamp, reader)) {
                addToSeekIndex(index->entries);
                samples = index->samples;
                return Outcome::done;
            }
        }
    }
    MediaScanIndex index;
    AVPacket* first = av_packet_alloc();
    if (!first)
        return Outcome::cancelled;
    std::optional<Outcome> outcome;
    const int rc = readStreamPacket(first);
    if (rc == AVERROR_EXIT)
        outcome = Outcome::cancelled;
    else if (rc >= 0 && formatName == "mp3")
        outcome = walkFrames(first, index);
    if (!outcome) {
        outcome = scanPackets(rc >= 0 ? first : nullptr, index);
        if (*outcome == Outcome::done)
            index.entries = seekIndexEntries();
    }
    av_packet_free(&first);
    if (*outcome == Outcome::cancelled)
        return Outcome::cancelled;
    samples = index.samples;
    if (cache && stamp)
        cache->store(*stamp, reader, index);
    return Outcome::done;
}

int StreamLengthScan::readStreamPacket(AVPacket* pkt) {
    for (;;) {
        const int rc = av_read_frame(m_format, pkt);
        if (rc < 0 || pkt->stream_index == m_streamIndex)
            return rc;
        av_packet_unref(pkt);
    }
}

void StreamLengthScan::addToSeekIndex(const std::vector<MediaScanIndex::Entry>& entries) {
    for (const MediaScanIndex::Entry& entry : entries)
        av_add_index_entry(m_stream, entry.position, entry.timestamp, 0, 0, AVINDEX_KEYFRAME);
}

std::vector<MediaScanIndex::Entry> StreamLengthScan::seekIndexEntries() const {
    std::vector<MediaScanIndex::Entry> entries;
    const int count = avformat_index_get_entries_count(m_stream);
    entries.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (const AVIndexEntry* e = avformat_index_get_entry(m_stream, i))
            entries.push_back({e->pos, e->timestamp});
    }
    return entries;
}

// Reads every packet of the audio stream once, `first` (already read) included: the length,
// and FFmpeg's own seek index filled as a side effect.
StreamLengthScan::Outcome StreamLengthScan::scanPackets(AVPacket* first, MediaScanIndex& index) {
    int64_t total = 0;
    int64_t skipped = 0;
    if (first) {
        total += first->duration;
        skipped += trimmedSamples(first);
    }
    AVPacket* pkt = av_packet_alloc();
    Outcome outcome = pkt ? Outcome::done : Outcome::cancelled;
    while (pkt) {
        if (cancelled()) {
            outcome = Outcome::cancelled;
            break;
        }
        const int rc = av_read_frame(m_format, pkt);
        if (rc < 0) {
            if (rc == AVERROR_EXIT)
                outcome = Outcome::cancelled;
            break;
        }
        if (pkt->stream_index == m_streamIndex) {
            total += pkt->duration;
            skipped += trimmedSamples(pkt);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Durations are in the stream time base; skips are in samples.
    const int rate = m_stream->codecpar->sample_rate;
    index.samples = std::max<int64_t>(
        av_rescale_q(total, m_stream->time_base, AVRational{1, rate > 0 ? rate : 1}) - skipped, 0);
    return outcome;
}

// An MP3 stream whose packets are its frames one after the other, with nothing to trim: its
// length is frames × samples per frame, and walking the frame headers in the file's bytes
// finds them at a fraction of the cost of reading packets. None when the stream is not that
// simple (an encoder delay to trim, a lost sync, trailing data); the caller then reads the
// packets on from `first`.
std::optional<StreamLengthScan::Outcome> StreamLengthScan::walkFrames(const AVPacket* first,
                                                                      MediaScanIndex& index) {
    const AVRational base = m_stream->time_base;
    const int rate = m_stream->codecpar->sample_rate;
    if ((m_stream->start_time != AV_NOPTS_VALUE && m_stream->start_time != 0) || first->pts != 0 ||
        first->pos < 0 || first->size < 4 || first->duration <= 0 || trimmedSamples(first) ||
        rate <= 0 || base.num <= 0 || base.den <= 0)
        return std::nullopt;
    const uint32_t word = (uint32_t{first->data[0]} << 24) | (uint32_t{first->data[1]} << 16) |
                          (uint32_t{first->data[2]} << 8) | first->data[3];
    const std::optional<MpegFrameScan::FrameHeader> header = MpegFrameScan::parseHeader(word);
    // Each frame must last a whole number of time-base units, as its packet does.
    if (!header || header->sampleRate != rate ||
        first->duration * base.num * rate != int64_t{header->samples} * base.den)
        return std::nullopt;
    const MpegFrameScan::Result walk = MpegFrameScan::scan(m_fd, first->pos, m_fileSize, m_cancel);
    if (walk.outcome == MpegFrameScan::Result::Outcome::cancelled)
        return Outcome::cancelled;
    if (walk.outcome != MpegFrameScan::Result::Outcome::complete ||
        walk.first.samples != header->samples || walk.first.sampleRate != rate ||
        walk.positions.empty() || walk.positions.front() != first->pos)
        return std::nullopt;
    index.samples = walk.frames * header->samples;
    index.entries.clear();
    index.entries.reserve(walk.positions.size());
    for (size_t k = 0; k < walk.positions.size(); ++k)
        index.entries.push_back(
            {walk.positions[k], static_cast<int64_t>(k) * walk.stride * first->duration});
    addToSeekIndex(index.entries);
    return Outcome::done;
}

} // namespace lentara
