// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For the tests that hear the engine at SDL's disk driver: the driver writes every frame the
// output callback made, interleaved stereo 32-bit floats, to a file, one buffer every `delay` ms.
// A delay slower than real time records what the engine makes, never a late decoder.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lentara::testing_support {

// Sends the outputs opened from now on to the disk driver, writing `file`; on destruction, back
// to the dummy driver the other tests run on.
class DiskRecording {
public:
    DiskRecording(QString file, const QByteArray& delay)
        : m_file(std::move(file)) {
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_file));
        setDelay(delay);
    }
    ~DiskRecording() {
        qunsetenv("SDL_DISKAUDIOFILE");
        qunsetenv("SDL_DISKAUDIODELAY");
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    DiskRecording(const DiskRecording&) = delete;
    DiskRecording& operator=(const DiskRecording&) = delete;

    // Milliseconds between buffers, for the outputs opened from now on.
    void setDelay(const QByteArray& delay) { qputenv("SDL_DISKAUDIODELAY", delay); }

    // Every frame recorded, interleaved stereo, silence included. Close the device first: only
    // then is the file complete.
    std::vector<float> frames() const {
        QFile file(m_file);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::vector<float> frames(static_cast<size_t>(bytes.size()) / sizeof(float));
        std::memcpy(frames.data(), bytes.constData(), frames.size() * sizeof(float));
        return frames;
    }

private:
    QString m_file;
};

// The left channel of interleaved stereo frames.
inline std::vector<float> leftChannel(const std::vector<float>& interleaved) {
    std::vector<float> left(interleaved.size() / 2);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = interleaved[2 * i];
    return left;
}

// Frame `i` of interleaved stereo frames is digital silence.
inline bool isSilentFrame(const std::vector<float>& interleaved, size_t i) {
    return interleaved[2 * i] == 0.0f && interleaved[2 * i + 1] == 0.0f;
}

// Interleaved frames from the first to the last that is not digital silence: the disk driver
// records the silence before play and after the end or a pause, which is not part of the track.
// Silence inside is kept: a gap that the engine made must show.
inline std::vector<float> withoutSilenceAround(const std::vector<float>& interleaved) {
    size_t first = 0;
    size_t end = interleaved.size() / 2;
    while (first < end && isSilentFrame(interleaved, first))
        ++first;
    while (end > first && isSilentFrame(interleaved, end - 1))
        --end;
    return {interleaved.begin() + static_cast<ptrdiff_t>(2 * first),
            interleaved.begin() + static_cast<ptrdiff_t>(2 * end)};
}

// A sample above -80 dB: sound, not silence or the tail of a fade.
inline bool isAudible(float x) {
    return std::abs(x) > 1e-4f;
}

// The left channel from the first to the last sound: with the decoder never starved, the
// recording's timeline between them is the track's.
inline std::vector<float> heardLeft(const std::vector<float>& interleaved) {
    const std::vector<float> left = leftChannel(interleaved);
    const auto first = std::find_if(left.begin(), left.end(), isAudible);
    const auto last = std::find_if(left.rbegin(), left.rend(), isAudible).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>();
}

// A recording says something only if the decoder kept up: a starved frame is silence that the
// engine did not mean.
inline void expectNoStarvedFrames(int64_t starvedFrames) {
    EXPECT_EQ(starvedFrames, 0) << "the decoder fell behind: the recording says nothing";
}

} // namespace lentara::testing_support
