// SPDX-License-Identifier: GPL-3.0-or-later
// The focus and the equaliser through the whole engine, heard at SDL's disk driver: switched at
// random moments while the generated mix plays, with no step in the sound beyond the music's own
// and no level jump; in step with the track (a click lands on its frame, through a loop's seams,
// with the separator's frame of latency in between); and back at the whole mix the samples pass
// through untouched again. How soon a change is heard needs the device's queue, which the disk
// driver does not have: bench/tools/change_latency measures that on the sound server.
#include "player/FfmpegMediaPlayer.h"

#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "FocusFixtures.h"
#include "output/AudioOutput.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace lentara;
namespace fx = lentara::fixtures;
namespace ff = lentara::focusfixtures;

namespace {

constexpr int kRate = 44100;

QCoreApplication& app() {
    return testing_support::coreApp("FocusPlaybackTest");
}

using testing_support::DiskRecording;
using testing_support::expectNoStarvedFrames;
using testing_support::waitFor;

fx::Pcm toPcm(const std::vector<float>& interleaved, int rate) {
    fx::Pcm pcm{rate, 2, std::vector<int16_t>(interleaved.size())};
    for (size_t i = 0; i < interleaved.size(); ++i)
        pcm.samples[i] = static_cast<int16_t>(
            std::lrint(std::clamp(interleaved[i], -1.0f, 32767.0f / 32768) * 32768));
    return pcm;
}

class FocusPlaybackTest : public testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_dir.isValid());
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")), QByteArray());
        slowDown("25");
    }

    // A new output and player, the disk driver waiting `delay` ms after each period it writes:
    // slower than real time (a period of 1024 frames is 23 ms), so that the separator and the
    // stretcher, under the sanitizers, never leave the recording with a starved frame.
    void slowDown(const char* delay) {
        m_player.reset();
        m_output.reset();
        m_disk->setDelay(delay);
        m_output = std::make_unique<AudioOutput>();
        const auto error = m_output->start(kRate);
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_EQ(m_output->sampleRate(), kRate);
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_player->setEndHandler([this] { ++m_ends; });
        m_player->setFailureHandler([this](const MediaPlayerFailure&) { ++m_failures; });
    }

    void TearDown() override {
        m_player.reset();
        m_output.reset();
        m_disk.reset();
    }

    bool seekAndPlay(double seconds) {
        int landed = 0;
        m_player->seek(seconds, [&](bool) { ++landed; });
        if (!waitFor([&] { return landed > 0; }))
            return false;
        m_player->play();
        return true;
    }

    bool waitForEnd() {
        return waitFor([&] { return m_ends > 0 || m_failures > 0; }) && !m_failures;
    }

    // Every frame played, silence included, with the device closed.
    std::vector<float> recording() {
        expectNoStarvedFrames(m_player->starvedFrames());
        m_player.reset();
        m_output.reset();
        return m_disk->frames();
    }

    QString writeWav(const char* name, const fx::Pcm& pcm) {
        const QString file = m_dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
        return file;
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    int m_ends = 0;
    int m_failures = 0;
};

// The largest step between neighbouring samples of either channel in frames [from, to).
double largestStep(const std::vector<float>& frames, size_t from, size_t to) {
    double largest = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, frames.size() / 2); ++i)
        for (size_t c = 0; c < 2; ++c)
            largest =
                std::max(largest, double(std::abs(frames[2 * i + c] - frames[2 * (i - 1) + c])));
    return largest;
}

// Level in dB of frames [from, to), both channels.
double levelDb(const std::vector<float>& frames, size_t from, size_t to) {
    const double e = ff::energy(frames, 2 * from, 2 * to);
    return ff::decibels(e / double(2 * (to - from)));
}

// --- switching while playing -------------------------------------------------------------------

struct SwitchCase {
    const char* name;
    double speed;
    TimeStretchQuality quality;
    // The generated mix, else a steady one (a tone and a bass tone in the centre, a tone on
    // each side) whose level and steps move only where the focus changes.
    bool music;
    // Milliseconds the disk driver waits after each period of 1024 frames (23 ms of sound).
    const char* delay;
};

class FocusSwitchTest : public FocusPlaybackTest, public testing::WithParamInterface<SwitchCase> {
protected:
    // Plays `file` at the case's speed, changing the focus (and every fourth time the
    // equaliser) at random moments; the track times of the changes.
    std::vector<double> playWithChanges(const QString& file, double seconds) {
        const SwitchCase& c = GetParam();
        m_player->setRate(c.speed);
        m_player->load(file, c.quality);
        EXPECT_TRUE(seekAndPlay(0));
        std::mt19937 random(11);
        const FocusMode modes[] = {FocusMode::bass, FocusMode::centre, FocusMode::withoutCentre,
                                   FocusMode::sides, FocusMode::fullMix};
        std::vector<double> changes;
        double at = 0.5;
        for (int i = 0; at < seconds - 0.6; ++i) {
            EXPECT_TRUE(waitFor([&] { return m_player->currentTime() >= at || m_ends > 0; }));
            changes.push_back(m_player->currentTime());
            if (i % 4 == 3) {
                EqualiserSettings equaliser;
                for (double& gain : equaliser.gains)
                    gain = std::uniform_real_distribution<double>(-12, 12)(random);
                m_player->setEqualiser(equaliser);
            } else {
                FocusMode next = m_player->focus();
                while (next == m_player->focus())
                    next = modes[std::uniform_int_distribution<size_t>(0, 4)(random)];
                m_player->setFocus(next);
            }
            at += std::uniform_real_distribution<double>(0.3, 0.6)(random);
        }
        EXPECT_TRUE(waitForEnd());
        return changes;
    }
};

// At random moments: on the steady mix, around each change no step between samples larger than
// the sound makes on its own just before and just after it, and no 10 ms window beyond the
// levels before and after the change (no jump, no burst, no dip deeper than a crossfade of
// unrelated sounds). Music's own steps come and go with its notes, so there a change may only
// not stand out by half again (a click of a cut waveform would by several times). Either way
// the track goes on to its end, nothing lost or repeated.
TEST_P(FocusSwitchTest, NoStepOrJumpBeyondTheSoundsOwn) {
    const SwitchCase& c = GetParam();
    const double seconds = c.music ? 4 : 3;
    slowDown(c.delay);
    std::vector<float> mix;
    if (c.music) {
        const auto stems = ff::renderStems(m_dir.path(), kRate, seconds);
        if (!stems)
            GTEST_SKIP() << "fluidsynth or espeak-ng could not render the mix";
        mix = stems->mix();
    } else {
        const auto frames = static_cast<size_t>(seconds * kRate);
        mix.resize(2 * frames);
        for (size_t i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            const double centre =
                0.1 * std::sin(2 * M_PI * 330 * t) + 0.15 * std::sin(2 * M_PI * 82.4 * t);
            mix[2 * i] = float(centre + 0.15 * std::sin(2 * M_PI * 660 * t));
            mix[2 * i + 1] = float(centre + 0.15 * std::sin(2 * M_PI * 1230 * t));
        }
    }
    const QString file = writeWav("mix.wav", toPcm(mix, kRate));
    const std::vector<double> changes = playWithChanges(file, seconds);
    const std::vector<float> played = testing_support::withoutSilenceAround(recording());
    const size_t frames = played.size() / 2;
    EXPECT_NEAR(double(frames), seconds * kRate / c.speed, 0.01 * kRate);
    // A change asked for at track time t is heard from about t / speed of the recording on,
    // within the queue kept ahead (80 ms) and the crossfade: looked at over 30 ms before it to
    // 170 ms after, against 150 ms on either side.
    const size_t side = static_cast<size_t>(0.15 * kRate);
    for (const double t : changes) {
        const auto from = static_cast<size_t>(std::max(0.0, t / c.speed - 0.03) * kRate);
        const size_t to = std::min(frames, from + static_cast<size_t>(0.2 * kRate));
        if (from < side || to + side > frames)
            continue;
        const double own =
            std::max(largestStep(played, from - side, from), largestStep(played, to, to + side));
        const double step = largestStep(played, from, to);
        EXPECT_LE(step, (c.music ? 1.5 : 1.05) * own)
            << "a step of " << step << " at " << double(from) / kRate
            << " s; the sound's own largest around it is " << own;
        if (c.music)
            continue;
        // Rubber Band's output needs about 20 ms after a restart to reach its full level,
        // longer than the crossfade (as after a change of pitch): a third of the level, there.
        const double dip = c.quality == TimeStretchQuality::spectral ? 9.5 : 4;
        const double before = levelDb(played, from - side, from);
        const double after = levelDb(played, to, to + side);
        const size_t window = kRate / 100;
        for (size_t w = from; w + window <= to; w += window / 2) {
            const double level = levelDb(played, w, w + window);
            EXPECT_LE(level, std::max(before, after) + 1.5) << "a burst at " << double(w) / kRate;
            EXPECT_GE(level, std::min(before, after) - dip) << "a dip at " << double(w) / kRate;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, FocusSwitchTest,
    testing::Values(SwitchCase{"Music", 1.0, TimeStretchQuality::timeDomain, true, "25"},
                    SwitchCase{"Steady", 1.0, TimeStretchQuality::timeDomain, false, "25"},
                    SwitchCase{"SteadySlowMusicQuality", 0.7, TimeStretchQuality::spectral, false,
                               "40"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- in step with the track --------------------------------------------------------------------

// Clicks on the left channel only, which Without Centre keeps whole: with the separator's frame
// of latency in between, each lands on the frame it lands on at the whole mix, from the start
// and through the seams of a loop.
TEST_F(FocusPlaybackTest, AFocusKeepsEveryFrameInStepThroughALoop) {
    fx::Pcm pcm{kRate, 2, std::vector<int16_t>(2 * 3 * kRate, 0)};
    // A click every 0.25 s, each with its own height so that a click out of place shows.
    std::vector<int64_t> clicks;
    for (int64_t f = 0, k = 0; f < 3 * kRate; f += kRate / 4, ++k) {
        pcm.samples[static_cast<size_t>(2 * f)] = static_cast<int16_t>(8000 + 1500 * k);
        clicks.push_back(f);
    }
    const QString file = writeWav("clicks.wav", pcm);
    m_player->setFocus(FocusMode::withoutCentre);
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{1.0, 2.0});
    ASSERT_TRUE(seekAndPlay(0.5));
    // Two passes through the loop and into the third.
    ASSERT_TRUE(waitFor([&] { return m_player->loopPassesBegun() >= 3; }));
    m_player->pause();
    const std::vector<float> played = recording();
    // The clicks heard, as (frame, height).
    std::vector<std::pair<size_t, float>> heard;
    for (size_t i = 0; i < played.size() / 2; ++i)
        if (std::abs(played[2 * i]) > 0.1f)
            heard.emplace_back(i, played[2 * i]);
    ASSERT_GE(heard.size(), 10u);
    // From 0.5 s: the clicks of 0.5 … 1.75 s, then 1.0 … 1.75 s again, each pass a second long.
    std::vector<double> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (int k = pass == 0 ? 2 : 4; k < 8; ++k)
            expected.push_back((8000 + 1500 * k) / 32768.0);
    const size_t first = heard.front().first;
    for (size_t i = 0; i < std::min(heard.size(), expected.size()); ++i) {
        EXPECT_NEAR(heard[i].second, expected[i], 1e-3) << "click " << i;
        EXPECT_EQ((heard[i].first - first) % (kRate / 4), 0u) << "click " << i << " off its frame";
    }
    // The right channel holds nothing of them (Without Centre leaves a side where it is).
    double right = 0;
    for (size_t i = 0; i < played.size() / 2; ++i)
        right = std::max(right, double(std::abs(played[2 * i + 1])));
    EXPECT_LT(right, 1e-3);
}

// --- back to the whole mix ---------------------------------------------------------------------

// After Bass, the equaliser and Without Centre in the middle, back at the whole mix with the
// equaliser bypassed: the rest of the track is the source frame by frame to its last frame.
TEST_F(FocusPlaybackTest, BackAtTheWholeMixTheSamplesPassThroughUntouched) {
    const QString file = writeWav("counter.wav", fx::counter(3.0, kRate));
    const int64_t total = static_cast<int64_t>(3.0 * kRate);
    m_player->load(file, TimeStretchQuality::timeDomain);
    ASSERT_TRUE(seekAndPlay(0));
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 0.4; }));
    m_player->setFocus(FocusMode::bass);
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 0.8; }));
    EqualiserSettings equaliser;
    equaliser.gains = {3, 0, -6, 0, 2};
    m_player->setEqualiser(equaliser);
    m_player->setFocus(FocusMode::withoutCentre);
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 1.2; }));
    m_player->setFocus(FocusMode::fullMix);
    equaliser.bypassed = true;
    m_player->setEqualiser(equaliser);
    ASSERT_TRUE(waitForEnd());
    const std::vector<float> played = recording();
    std::vector<int64_t> index;
    for (size_t i = 0; i + 1 < played.size(); i += 2)
        if (played[i] != 0.0f || played[i + 1] != 0.0f)
            index.push_back(fx::counterIndex(played[i], played[i + 1]));
    ASSERT_GT(index.size(), static_cast<size_t>(kRate / 4));
    for (size_t i = 0; i < static_cast<size_t>(kRate / 4); ++i)
        ASSERT_EQ(index[i], static_cast<int64_t>(i)) << "frame " << i;
    ASSERT_EQ(index.back(), total - 1);
    size_t run = 1;
    while (run < index.size() && index[index.size() - 1 - run] == total - 1 - int64_t(run))
        ++run;
    EXPECT_GT(run, static_cast<size_t>(kRate)) << "only " << run << " untouched frames at the end";
}

// --- the channels of each item -----------------------------------------------------------------

struct ChannelsCase {
    const char* name;
    int channels;
    // The right channel is the left times (1 + this); ignored for mono.
    double mismatch;
    ChannelContent expected;
};

class ChannelsFoundTest : public FocusPlaybackTest,
                          public testing::WithParamInterface<ChannelsCase> {};

// Each item's channels are found out after the load, off the main thread, and reported once;
// a later load starts from unknown again.
TEST_P(ChannelsFoundTest, EachItemsChannelsAreReportedOnce) {
    const ChannelsCase& c = GetParam();
    fx::Pcm pcm = fx::tone(220, 2.5, kRate, c.channels, 0.4);
    if (c.channels == 2)
        for (size_t i = 1; i < pcm.samples.size(); i += 2)
            pcm.samples[i] =
                static_cast<int16_t>(std::lrint(pcm.samples[i - 1] * (1 + c.mismatch)));
    const QString file = writeWav("channels.wav", pcm);
    std::vector<ChannelContent> reported;
    m_player->setChannelContentHandler(
        [&](ChannelContent content) { reported.push_back(content); });
    m_player->load(file, TimeStretchQuality::timeDomain);
    EXPECT_EQ(m_player->channelContent(), ChannelContent::unknown);
    ASSERT_TRUE(waitFor([&] { return !reported.empty(); }));
    EXPECT_EQ(reported, std::vector<ChannelContent>{c.expected});
    EXPECT_EQ(m_player->channelContent(), c.expected);
    m_player->unload();
    EXPECT_EQ(m_player->channelContent(), ChannelContent::unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChannelsFoundTest,
    testing::Values(ChannelsCase{"Mono", 1, 0, ChannelContent::mono},
                    ChannelsCase{"TwoAlike", 2, 0, ChannelContent::identical},
                    ChannelsCase{"TwoAlmostAlike", 2, 0.0002, ChannelContent::identical},
                    ChannelsCase{"TwoDiffering", 2, 0.01, ChannelContent::distinct}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
