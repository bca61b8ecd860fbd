// SPDX-License-Identifier: GPL-3.0-or-later
// Takes arbitrary bytes the whole way a media file goes: open and probe, decode, seek, and stretch
// in both qualities. The first byte picks the file name's extension (it guides the format probe
// as the name of a real file does); the rest is the file. Nothing may crash or hang; a file that
// cannot be opened or read must say why, and every sample decoded must be a finite number.
#include "decode/FfmpegMediaFile.h"
#include "stretch/TimeStretcher.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using lentara::FfmpegMediaFile;

constexpr int kRate = 44100;
// Decoded per pass: bounds the work a header that states hours of audio can ask for.
constexpr size_t kMaxFrames = 2 * kRate;
constexpr size_t kFramesAfterSeek = kRate / 4;
// Frames stretched per quality, and handed over at a time as the player does.
constexpr size_t kStretchFrames = 4096;
constexpr size_t kChunkFrames = 1024;

constexpr std::array kExtensions = {"mp3", "m4a",  "m4b",  "mp4", "aac", "wav",
                                    "aif", "aiff", "aifc", "caf", "flac"};

// A folder of this process's own for the input file, removed at exit.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz-media-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { ::rmdir(scratchFolder().c_str()); });
        return pattern;
    }();
    return folder;
}

bool writeInput(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// Reads up to `limit` frames. A read that fails must say why.
void decode(FfmpegMediaFile& file, std::vector<float>& out, size_t limit) {
    QString error;
    const size_t start = out.size();
    while ((out.size() - start) / 2 < limit) {
        const size_t before = out.size();
        const auto result = file.read(out, error);
        if (result == FfmpegMediaFile::ReadResult::failed) {
            if (error.isEmpty())
                std::abort();
            return;
        }
        if ((out.size() - before) % 2 != 0)
            std::abort();
        // Whatever the file holds, what plays is numbers.
        for (size_t i = before; i < out.size(); ++i)
            if (!std::isfinite(out[i]))
                std::abort();
        if (result == FfmpegMediaFile::ReadResult::endOfFile)
            return;
        if (out.size() == before)
            std::abort(); // ok promises at least one frame
    }
}

void stretch(lentara::TimeStretchQuality quality, double rate, const std::vector<float>& audio) {
    // Made once, as the player keeps its stretchers across seeks and items.
    static auto timeDomain =
        lentara::makeTimeStretcher(lentara::TimeStretchQuality::timeDomain, kRate);
    static auto spectral = lentara::makeTimeStretcher(lentara::TimeStretchQuality::spectral, kRate);
    lentara::TimeStretcher& stretcher =
        quality == lentara::TimeStretchQuality::spectral ? *spectral : *timeDomain;
    stretcher.reset();
    stretcher.setRate(rate);
    std::vector<float> out(2 * 4096);
    const size_t frames = std::min(audio.size() / 2, kStretchFrames);
    for (size_t at = 0; at < frames; at += kChunkFrames) {
        stretcher.push(audio.data() + 2 * at, std::min(kChunkFrames, frames - at));
        while (stretcher.available() > 0)
            if (stretcher.pull(out.data(), 4096) == 0)
                std::abort();
    }
    stretcher.finish();
    while (stretcher.available() > 0)
        if (stretcher.pull(out.data(), 4096) == 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string path =
        scratchFolder() + "/input." + kExtensions[data[0] % kExtensions.size()];
    if (!writeInput(path, data + 1, size - 1))
        std::abort();
    struct Remove {
        const std::string& path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{path};

    auto opened = FfmpegMediaFile::open(QString::fromStdString(path));
    if (!opened.file) {
        if (opened.error.isEmpty())
            std::abort(); // not cancelled: the user must be told why
        return 0;
    }
    FfmpegMediaFile& file = *opened.file;
    const FfmpegMediaFile::Info& info = file.info();
    if (!std::isfinite(info.duration) || info.duration < 0 || info.audioTrackCount < 0)
        std::abort();
    if (!info.isPlayable || !file.startDecoding(kRate))
        return 0; // the player reports that the file can't be played

    std::vector<float> audio;
    decode(file, audio, kMaxFrames);

    // Seeks where a user goes: the middle, the start, the very end and beyond it.
    const double duration = info.duration;
    for (const double target : {duration / 2, 0.0, duration, duration + 1}) {
        QString error;
        if (!file.seek(target, error)) {
            if (error.isEmpty())
                std::abort();
            continue;
        }
        if (file.nextFrame() != std::llround(std::max(target, 0.0) * kRate))
            std::abort();
        std::vector<float> after;
        decode(file, after, kFramesAfterSeek);
    }

    const double rate = size % 2 ? 0.5 : 1.75;
    stretch(lentara::TimeStretchQuality::timeDomain, rate, audio);
    stretch(lentara::TimeStretchQuality::spectral, rate, audio);
    return 0;
}
