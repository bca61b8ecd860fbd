// SPDX-License-Identifier: GPL-3.0-or-later
// A device that runs at its own rate, found only when the output opens: the track and the
// metronome prepared before that (at the 48 kHz the output assumes until then) must play at the
// rate the device opened at. SDL's disk driver records what was played, at the rate that
// SDL_AUDIO_FREQUENCY gives a device whose driver cannot say its own.
#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "FakeTaskScheduler.h"
#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomeRenderer.h"
#include "output/AudioOutput.h"
#include "output/OutputBarPlayer.h"
#include "player/FfmpegMediaPlayer.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

using namespace lentara;
namespace fx = lentara::fixtures;
using testing_support::DiskRecording;
using testing_support::leftChannel;
using testing_support::waitFor;

namespace {

// The test file: 3.3 s at 48 kHz of a 3 kHz sine, quiet (0.05) but for a loud (0.5) tick of
// 100 ms at 0.25 s past every second. A tick starts on a whole cycle, so every tick starts alike.
constexpr int kFileRate = 48000;
constexpr double kToneHz = 3000;
constexpr double kFileSeconds = 3.3;
constexpr double kTickOffset = 0.25;
constexpr double kTickSeconds = 0.1;

fx::Pcm tickedTone() {
    fx::Pcm pcm;
    pcm.rate = kFileRate;
    pcm.channels = 2;
    const auto frames = static_cast<size_t>(kFileSeconds * kFileRate);
    pcm.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kFileRate;
        const double intoSecond = t - std::floor(t);
        const bool tick = intoSecond >= kTickOffset && intoSecond < kTickOffset + kTickSeconds;
        const double level = tick ? 0.5 : 0.05;
        const auto s = static_cast<int16_t>(std::lround(
            32767 * level * std::sin(2 * M_PI * kToneHz * static_cast<double>(i) / kFileRate)));
        pcm.samples[2 * i] = s;
        pcm.samples[2 * i + 1] = s;
    }
    return pcm;
}

QCoreApplication& app() {
    return testing_support::coreApp("OutputRateTest");
}

size_t firstAbove(const std::vector<float>& samples, float level, size_t from = 0) {
    for (size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > level)
            return i;
    }
    return samples.size();
}

// Where each tick starts: the first sample above 0.25 after a quiet half second.
std::vector<size_t> tickOnsets(const std::vector<float>& samples, int rate) {
    std::vector<size_t> onsets;
    std::optional<size_t> lastLoud;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.25f)
            continue;
        if (!lastLoud || i - *lastLoud > static_cast<size_t>(rate / 2))
            onsets.push_back(i);
        lastLoud = i;
    }
    return onsets;
}

// Frequency in [from, to) from the rising zero crossings, each placed between its two samples.
double frequencyOf(const std::vector<float>& samples, size_t from, size_t to, int rate) {
    std::optional<double> first;
    double last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = static_cast<double>(i - 1) +
                              samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]);
            if (!first)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / (last - *first) : 0.0;
}

// Who opens the output, and what the track went through before.
enum class Opening {
    byPlay,               // load, then play opens the output
    byPlayAfterSeek,      // load and seek, then play opens it
    byMetronomeAfterLoad, // load, the metronome opens it, then play
    beforeLoad,           // the metronome opens it, then load and play
};

struct OpeningCase {
    const char* name;
    int deviceRate;
    Opening opening;
};

class OutputRateTest : public testing::TestWithParam<OpeningCase> {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SDL_AUDIO_FREQUENCY", QByteArray::number(GetParam().deviceRate));
        // About real time: the decoder, restarted at the device's rate as play begins, keeps
        // ahead under the sanitizers on a busy machine.
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")), "20");
        // As the program has them: nothing opened yet, so the output assumes its 48 kHz.
        m_output = std::make_unique<AudioOutput>();
        m_barPlayer = std::make_unique<OutputBarPlayer>(*m_output);
        m_preferences = std::make_unique<AppPreferences>(m_store);
        m_metronome = std::make_unique<MetronomeEngine>(*m_preferences, *m_barPlayer, m_scheduler);
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_player->setEndHandler([this] { ++m_ends; });
        m_player->setFailureHandler([this](const MediaPlayerFailure&) { ++m_failures; });
    }

    void TearDown() override {
        closeAll();
        m_disk.reset();
        qunsetenv("SDL_AUDIO_FREQUENCY");
    }

    void closeAll() {
        m_player.reset();
        m_metronome.reset();
        m_barPlayer.reset();
        m_output.reset();
    }

    // The metronome opens the output; silent, so that only the track is heard.
    void openByMetronome() {
        m_metronome->setVolume(0);
        m_metronome->start();
        ASSERT_TRUE(m_metronome->isRunning());
        m_metronome->stop();
    }

    bool seekAndWait(double seconds) {
        bool landed = false;
        m_player->seek(seconds, [&](bool finished) { landed = finished; });
        return waitFor([&] { return landed; });
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    InMemoryPreferenceStore m_store;
    FakeTaskScheduler m_scheduler;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<OutputBarPlayer> m_barPlayer;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<MetronomeEngine> m_metronome;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    int m_ends = 0;
    int m_failures = 0;
};

// Ticks a second apart in the file are a second of the device's frames apart in what it
// played, the tone is at its own pitch, and play starts where the track stood.
TEST_P(OutputRateTest, TheTrackPlaysAtItsSpeedAndPitch) {
    const OpeningCase& c = GetParam();
    const QString file = m_dir.filePath(QStringLiteral("ticks.wav"));
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(tickedTone())));
    if (c.opening == Opening::beforeLoad)
        openByMetronome();
    m_player->load(file, TimeStretchQuality::timeDomain);
    double start = 0;
    if (c.opening == Opening::byPlayAfterSeek) {
        start = 1.1;
        ASSERT_TRUE(seekAndWait(start));
    }
    if (c.opening == Opening::byMetronomeAfterLoad)
        openByMetronome();
    m_player->play();
    ASSERT_TRUE(m_output->isRunning());
    ASSERT_EQ(m_output->sampleRate(), c.deviceRate);
    ASSERT_TRUE(waitFor([&] { return m_ends > 0 || m_failures > 0; }));
    ASSERT_EQ(m_failures, 0);
    // The measures below need every frame of the track: none may be missing.
    ASSERT_EQ(m_player->starvedFrames(), 0);
    closeAll();

    const std::vector<float> played = leftChannel(m_disk->frames());
    const int rate = c.deviceRate;
    const size_t firstSound = firstAbove(played, 0.01f);
    const std::vector<size_t> onsets = tickOnsets(played, rate);
    // From 1.1 s, the ticks at 1.25, 2.25 and 3.25 s; from the start, one more.
    const size_t expectedTicks = start > 0 ? 3 : 4;
    ASSERT_EQ(onsets.size(), expectedTicks);
    const double firstTick = std::ceil(start - kTickOffset) + kTickOffset;
    EXPECT_NEAR(static_cast<double>(onsets[0] - firstSound) / rate, firstTick - start, 0.003)
        << "the first tick's distance from where play started";
    for (size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR(static_cast<double>(onsets[k] - onsets[k - 1]), rate, 2.0) << "tick " << k;
    // Within 0.1 % over two seconds and more of the tone.
    EXPECT_NEAR(frequencyOf(played, onsets.front(), onsets.back(), rate), kToneHz, kToneHz * 0.001);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OutputRateTest,
    testing::Values(OpeningCase{"At44kOpenedByPlay", 44100, Opening::byPlay},
                    OpeningCase{"At44kOpenedByPlayAfterASeek", 44100, Opening::byPlayAfterSeek},
                    OpeningCase{"At44kOpenedByTheMetronome", 44100, Opening::byMetronomeAfterLoad},
                    OpeningCase{"At44kOpenBeforeTheLoad", 44100, Opening::beforeLoad},
                    // As assumed: nothing to follow, nothing made twice.
                    OpeningCase{"At48kOpenedByPlayAfterASeek", 48000, Opening::byPlayAfterSeek},
                    OpeningCase{"At48kOpenedByTheMetronome", 48000, Opening::byMetronomeAfterLoad}),
    [](const auto& info) { return std::string(info.param.name); });

class CountInOnOpeningTest : public OutputRateTest {};

// The count-in's bar for a rate: half a second, with a click (0.9) at its start and a quarter of
// the way in; nothing the track reaches, so the two clicks tell the bar's rate.
std::vector<float> markedBar(int rate) {
    std::vector<float> bar(static_cast<size_t>(rate / 2), 0.0f);
    bar[0] = 0.9f;
    bar[static_cast<size_t>(rate / 4)] = 0.9f;
    return bar;
}

// A loop's count-in set up before the output opens (a typed range played without starting,
// then Space): the bar sent again for the device's rate is the one counted in, and the pass
// starts right after it.
TEST_P(CountInOnOpeningTest, TheBarCountedInIsTheOneForTheDevicesRate) {
    const int rate = GetParam().deviceRate;
    const QString file = m_dir.filePath(QStringLiteral("ticks.wav"));
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(tickedTone())));
    // As the loop's controller does: the bar follows the output's rate.
    m_player->setOutputRateHandler(
        [this](int newRate) { m_player->setCountIn(markedBar(newRate), false, false); });
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{1.0, 2.0});
    m_player->setCountIn(markedBar(m_player->outputSampleRate()), false, true);
    ASSERT_TRUE(seekAndWait(1.0));
    m_player->play();
    ASSERT_EQ(m_output->sampleRate(), rate);
    ASSERT_TRUE(waitFor([&] {
        return m_player->timeControlStatus() == TimeControlStatus::playing &&
               m_player->currentTime() > 1.5;
    }));
    ASSERT_EQ(m_failures, 0);
    ASSERT_EQ(m_player->starvedFrames(), 0);
    closeAll();

    const std::vector<float> played = leftChannel(m_disk->frames());
    const size_t firstClick = firstAbove(played, 0.8f);
    ASSERT_LT(firstClick, played.size()) << "nothing was counted in";
    const size_t secondClick = firstAbove(played, 0.8f, firstClick + 1);
    EXPECT_EQ(secondClick - firstClick, static_cast<size_t>(rate / 4)) << "the bar's own rate";
    // The pass (the tone from the loop's start, faded in over a millisecond) right after the bar.
    const size_t passStart = firstAbove(played, 0.01f, secondClick + 1);
    EXPECT_NEAR(static_cast<double>(passStart - firstClick), rate / 2, 64.0);
}

INSTANTIATE_TEST_SUITE_P(Devices, CountInOnOpeningTest,
                         testing::Values(OpeningCase{"At44k", 44100, Opening::byPlayAfterSeek},
                                         OpeningCase{"At48k", 48000, Opening::byPlayAfterSeek}),
                         [](const auto& info) { return std::string(info.param.name); });

class MetronomeRateTest : public OutputRateTest {};

// The metronome started before anything opened the output plays the bar made at the device's
// rate, sample for sample: its clicks come at its tempo, at their pitch.
TEST_P(MetronomeRateTest, TheMetronomeStartedFirstKeepsItsTempo) {
    const int rate = GetParam().deviceRate;
    m_disk->setDelay("0");
    m_metronome->setTempo(120);
    m_metronome->setVolume(0.5);
    m_metronome->start();
    ASSERT_TRUE(m_metronome->isRunning());
    ASSERT_EQ(m_output->sampleRate(), rate);
    ASSERT_TRUE(waitFor([&] { return m_barPlayer->playerSampleTime().value_or(0) >= 3 * rate; }));
    m_metronome->stop();
    closeAll();

    const std::vector<float> played = leftChannel(m_disk->frames());
    const auto loop =
        MetronomeRenderer::renderBars(MetronomePattern::defaultPattern(), 120, DrumVoiceBank(rate));
    // One bar of 4/4 at 120 bpm: two seconds of the device's frames.
    ASSERT_EQ(loop.size(), static_cast<size_t>(2 * rate));
    // The output ran silent before the loop was attached: align on the first sound.
    const size_t lead = firstAbove(played, 0.0f) - firstAbove(loop, 0.0f);
    ASSERT_GE(played.size(), lead + static_cast<size_t>(3 * rate));
    size_t mismatch = 0;
    for (; mismatch < static_cast<size_t>(3 * rate); ++mismatch) {
        if (played[lead + mismatch] != 0.5f * loop[mismatch % loop.size()])
            break;
    }
    EXPECT_EQ(mismatch, static_cast<size_t>(3 * rate)) << "first frame unlike the bar";
}

INSTANTIATE_TEST_SUITE_P(Devices, MetronomeRateTest,
                         testing::Values(OpeningCase{"At44k", 44100, Opening::byPlay},
                                         OpeningCase{"At48k", 48000, Opening::byPlay}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
