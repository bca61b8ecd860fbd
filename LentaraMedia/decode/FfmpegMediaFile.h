// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/MediaIndexCache.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lentara {

// One media file opened through the FFmpeg libraries: what it holds (streams, precise duration,
// title and artist) and, once decoding was started, sample-exact reading of its best audio
// stream as interleaved 32-bit float stereo at a chosen output rate.
//
// Threads: not thread-safe; one thread at a time (the probe's worker or the player's decode
// thread). The cancel flag may be raised from any thread; a cancelled open returns promptly.
class FfmpegMediaFile {
public:
    struct Info {
        // A container the demuxers recognised, with decodable audio when it has audio at all.
        bool isPlayable = false;
        int audioTrackCount = 0;
        // Decoded length in seconds; 0 when unknown or empty.
        double duration = 0;
        std::optional<QString> title;
        std::optional<QString> artist;
        // Of the audio stream that plays; 0 without one.
        int sampleRate = 0;
        int channels = 0;
    };

    struct OpenResult {
        std::unique_ptr<FfmpegMediaFile> file;
        // Set when `file` is absent: a sentence naming the file, for files that cannot be opened
        // or read at all; blank when the open was cancelled.
        QString error;
    };

    // Opens and inspects the file. MPEG elementary streams (MP3, ADTS AAC) state no exact length,
    // so the first open of such a file goes through it once to find the true length and to index
    // it for exact seeks; `indexCache` (null for none) keeps the result for the next open of the
    // unchanged file. A readable file that no demuxer recognises opens with isPlayable false.
    static OpenResult open(const QString& path, const std::atomic<bool>* cancel = nullptr,
                           MediaIndexCache* indexCache = MediaIndexCache::shared());

    ~FfmpegMediaFile();
    FfmpegMediaFile(const FfmpegMediaFile&) = delete;
    FfmpegMediaFile& operator=(const FfmpegMediaFile&) = delete;

    // The flag that interrupts blocking reads; null for none. Replace it before the file moves
    // on to an owner that outlives the flag it was opened with.
    void setCancelFlag(const std::atomic<bool>* cancel);

    const Info& info() const;
    const QString& fileName() const;

    // Prepares decoding to `outputRate` frames per second; false when the file has no decodable
    // audio. Mono is copied to both channels; more than two channels are mixed down. Called
    // again with another rate, it changes the rate; seek() before reading on.
    bool startDecoding(int outputRate);
    int outputRate() const;

    // Positions reading so that the next frame read is the one at `seconds` (clamped to 0…).
    // False with `error` set when the file cannot be read there.
    bool seek(double seconds, QString& error);

    enum class ReadResult { ok, endOfFile, failed };
    // Appends at least one frame (unless at the end) to `out` as interleaved stereo at the output
    // rate. At the end of the stream returns endOfFile. failed sets `error`: the file became
    // unreadable, was cut short or vanished.
    ReadResult read(std::vector<float>& out, QString& error);

    // Frame index, at the output rate, of the next frame read() will append.
    int64_t nextFrame() const;

    // True when the file is no longer what was opened: deleted or made shorter.
    std::optional<QString> checkStillThere() const;

    // What became of the open file: still there, no longer linked at any path (deleted, or
    // replaced by another file), or made shorter than it was.
    enum class Presence { intact, unlinked, cutShort };
    Presence presence() const;

private:
    struct Impl;
    explicit FfmpegMediaFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace lentara
