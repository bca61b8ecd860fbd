// SPDX-License-Identifier: GPL-3.0-or-later
// Stop points (phrase by phrase) through the whole engine, heard at SDL's disk driver: the sound
// ends at the point and the player pauses there with the point as its position, at 1.0× to the
// frame and slowed down (both stretchers) within a few milliseconds; playing goes on from the
// point; playing that starts at a point does not stop there; a point taken away while its audio is
// queued ahead is not stopped at.
#include "player/FfmpegMediaPlayer.h"

#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "output/AudioOutput.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

constexpr int kRate = 44100;

using testing_support::DiskRecording;
using testing_support::waitFor;

// Runs of sound in a recording, split where it holds in digital silence for at least `gap`
// frames; in frames of the recording.
struct Run {
    size_t start = 0;
    size_t end = 0;
    size_t length() const { return end - start; }
};

std::vector<Run> runsOf(const std::vector<float>& interleaved, size_t gap = 200) {
    std::vector<Run> runs;
    const size_t frames = interleaved.size() / 2;
    size_t i = 0;
    while (i < frames) {
        while (i < frames && testing_support::isSilentFrame(interleaved, i))
            ++i;
        if (i == frames)
            break;
        Run run{i, i};
        size_t quiet = 0;
        for (; i < frames; ++i) {
            if (testing_support::isSilentFrame(interleaved, i)) {
                if (++quiet >= gap)
                    break;
            } else {
                quiet = 0;
                run.end = i + 1;
            }
        }
        runs.push_back(run);
    }
    return runs;
}

// A 440 Hz tone with a 3 ms burst of 3 kHz at `click` seconds: what is heard tells where it is.
fx::Pcm toneWithClick(double seconds, double click) {
    fx::Pcm pcm = fx::tone(440, seconds, kRate, 2, 0.2);
    const auto at = static_cast<int64_t>(std::llround(click * kRate));
    for (int64_t i = 0; i < kRate * 3 / 1000; ++i) {
        const double v = 0.7 * std::sin(2 * M_PI * 3000 * static_cast<double>(i) / kRate);
        for (int c = 0; c < 2; ++c)
            pcm.samples[static_cast<size_t>((at + i) * 2 + c)] =
                static_cast<int16_t>(std::lrint(v * 32767));
    }
    return pcm;
}

// The first frame of `run` where the left channel's envelope jumps above `level`.
std::optional<size_t> firstAbove(const std::vector<float>& interleaved, const Run& run,
                                 float level) {
    for (size_t i = run.start; i < run.end; ++i) {
        if (std::abs(interleaved[2 * i]) > level)
            return i;
    }
    return std::nullopt;
}

class StopPointTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::coreApp("StopPointTest");
        ASSERT_TRUE(m_dir.isValid());
        // Slower than real time: what is recorded is what the engine makes.
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")), "30");
        m_output = std::make_unique<AudioOutput>();
        const auto error = m_output->start(kRate);
        ASSERT_FALSE(error) << error->toStdString();
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_player->setStopHandler([this](double seconds) { m_stops.push_back(seconds); });
        m_player->setFailureHandler([this](const MediaPlayerFailure&) { ++m_failures; });
        m_player->setEndHandler([this] { ++m_ends; });
    }

    void load(const fx::Pcm& pcm, TimeStretchQuality quality, double speed) {
        const QString path = m_dir.filePath(QStringLiteral("take.wav"));
        ASSERT_TRUE(fx::writeFile(path, fx::wavBytes(pcm)));
        m_player->setRate(speed);
        m_player->load(path, quality);
        ASSERT_TRUE(waitFor([&] { return m_player->itemDuration() > 0; }));
    }

    void seekTo(double seconds) {
        bool landed = false;
        m_player->seek(seconds, [&](bool) { landed = true; });
        ASSERT_TRUE(waitFor([&] { return landed; }));
    }

    // Plays until the player stops by itself (`stops` in all), then checks it paused there.
    void playToStop(size_t stops) {
        m_player->play();
        ASSERT_TRUE(waitFor([&] { return m_stops.size() >= stops || m_failures > 0; },
                            std::chrono::seconds(20)));
        ASSERT_EQ(m_failures, 0);
        EXPECT_EQ(m_player->timeControlStatus(), TimeControlStatus::paused);
        EXPECT_DOUBLE_EQ(m_player->currentTime(), m_stops.back());
    }

    std::vector<float> recording() {
        testing_support::expectNoStarvedFrames(m_player->starvedFrames());
        m_player.reset();
        m_output.reset();
        return m_disk->frames();
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    std::vector<double> m_stops;
    int m_failures = 0;
    int m_ends = 0;
};

// At 1.0× nothing is stretched: the sound ends on the point's frame, and goes on from it.
TEST_F(StopPointTest, AtNormalSpeedTheSoundEndsOnThePointsFrameAndGoesOnFromIt) {
    load(fx::counter(3.5, kRate), TimeStretchQuality::timeDomain, 1.0);
    m_player->setStopPoints({1.0, 2.5});
    seekTo(0.5);
    playToStop(1);
    EXPECT_DOUBLE_EQ(m_stops[0], 1.0);
    playToStop(2);
    EXPECT_DOUBLE_EQ(m_stops[1], 2.5);
    const auto frames = recording();
    const auto runs = runsOf(frames);
    ASSERT_EQ(runs.size(), 2u);
    // 0.5 s to 1.0 s, then 1.0 s to 2.5 s, every frame there.
    EXPECT_EQ(runs[0].length(), size_t(kRate / 2));
    EXPECT_EQ(runs[1].length(), size_t(kRate * 3 / 2));
    const auto at = [&](size_t frame) {
        return fx::counterIndex(frames[2 * frame], frames[2 * frame + 1]);
    };
    EXPECT_EQ(at(runs[0].start), kRate / 2);
    // After the run's fade-in the second run reads on from the point.
    EXPECT_EQ(at(runs[1].start + 100), kRate + 100);
    EXPECT_EQ(m_ends, 0);
}

struct Slowed {
    const char* name;
    TimeStretchQuality quality;
    double speed;
    // How closely the click is placed: WSOLA skipping ahead at 1.5× puts a transient anywhere in
    // the sequence it copies.
    double toleranceMs = 8;
};

class SlowedStopTest : public StopPointTest, public testing::WithParamInterface<Slowed> {};

// Slowed down, what plays up to the point is stretched: from a click 0.2 s of source before the
// point to the end of the sound is 0.2 s ÷ speed, within a few milliseconds of the stretcher's
// placing; the position is the point.
TEST_P(SlowedStopTest, TheSoundEndsAtThePointAsHeard) {
    const Slowed c = GetParam();
    load(toneWithClick(3.0, 1.3), c.quality, c.speed);
    m_player->setStopPoints({1.5});
    seekTo(0.8);
    playToStop(1);
    EXPECT_DOUBLE_EQ(m_stops[0], 1.5);
    const auto frames = recording();
    const auto runs = runsOf(frames);
    ASSERT_EQ(runs.size(), 1u);
    const auto click = firstAbove(frames, runs[0], 0.4f);
    ASSERT_TRUE(click);
    const double heardMs = double(runs[0].end - *click) / kRate * 1000;
    const double wantedMs = 200 / c.speed;
    std::printf("%s: click to silence %.1f ms (source 200 ms at %.2f×: %.1f ms)\n", c.name, heardMs,
                c.speed, wantedMs);
    EXPECT_NEAR(heardMs, wantedMs, c.toleranceMs);
}

INSTANTIATE_TEST_SUITE_P(Stretchers, SlowedStopTest,
                         testing::Values(Slowed{"voice0_75", TimeStretchQuality::timeDomain, 0.75},
                                         Slowed{"music0_75", TimeStretchQuality::spectral, 0.75},
                                         Slowed{"voice1_5", TimeStretchQuality::timeDomain, 1.5,
                                                15}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starting at a point does not stop there; a point taken away while its audio is made ahead is
// not stopped at either, nor held at for a moment: the sound runs on without a gap.
TEST_F(StopPointTest, StartingAtAPointOrTakingItAwayPlaysOn) {
    load(fx::counter(3.0, kRate), TimeStretchQuality::timeDomain, 1.0);
    m_player->setStopPoints({1.0, 1.2});
    seekTo(1.0);
    m_player->play();
    // 0.2 s on, the second point's audio is queued; it goes.
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() >= 1.1; }));
    m_player->setStopPoints({});
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() >= 1.6 || !m_stops.empty(); }));
    EXPECT_TRUE(m_stops.empty());
    m_player->pause();
    const auto runs = runsOf(recording());
    ASSERT_GE(runs.size(), 1u);
    EXPECT_GE(runs[0].length(), size_t(kRate / 2));
}

} // namespace
