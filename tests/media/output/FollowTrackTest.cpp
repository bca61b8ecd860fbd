// SPDX-License-Identifier: GPL-3.0-or-later
// The metronome following the track, heard at SDL's disk driver: a track of low tone bursts on
// beats that drift in tempo plays through the media player while the metronome follows its grid;
// the recording is split into the track's band and the clicks' band, and every click is matched
// with the beat heard nearest it. At every speed, both stretchers, a pitch offset, through a
// seek, loop seams, count-ins and a trainer step, each click must fall on a beat as heard, none
// missing and none doubled. The offsets found are printed ("FOLLOW | …") for the record.
#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "FakeTaskScheduler.h"
#include "analysis/BeatGrid.h"
#include "metronome/Biquad.h"
#include "metronome/DrumVoiceBank.h"
#include "metronome/MetronomeEngine.h"
#include "metronome/MetronomeRenderer.h"
#include "output/AudioOutput.h"
#include "output/OutputBarPlayer.h"
#include "player/FfmpegMediaPlayer.h"
#include "settings/AppPreferences.h"
#include "settings/InMemoryPreferenceStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace lentara;
namespace fx = lentara::fixtures;
using testing_support::DiskRecording;
using testing_support::waitFor;

namespace {

QCoreApplication& app() {
    return testing_support::coreApp("FollowTrackTest");
}

// The track: a 150 Hz burst on every beat, from 120 to 132 beats per minute over its length.
constexpr double kTrackSeconds = 16.0;
constexpr double kFirstBeat = 0.25;
constexpr double kBurstHz = 150;
// Targets, in milliseconds of output time.
constexpr double kMedianLimitMs = 10;
constexpr double kP95LimitMs = 20;
// A click this close to a beat belongs to it.
constexpr double kMatchWindowSeconds = 0.08;

std::vector<double> driftingBeats() {
    std::vector<double> beats;
    double t = kFirstBeat;
    while (t < kTrackSeconds - 0.5) {
        beats.push_back(t);
        const double progress = t / kTrackSeconds;
        t += 60.0 / (120.0 + 12.0 * progress);
    }
    return beats;
}

fx::Pcm burstTrack(int rate, const std::vector<double>& beats) {
    fx::Pcm pcm{rate, 2, {}};
    const auto frames = static_cast<int64_t>(std::llround(kTrackSeconds * rate));
    std::vector<double> mono(static_cast<size_t>(frames), 0.0);
    for (double beat : beats) {
        const auto start = static_cast<int64_t>(std::llround(beat * rate));
        for (int64_t i = 0; i < static_cast<int64_t>(0.08 * rate) && start + i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double attack = std::min(1.0, t / 0.001);
            mono[static_cast<size_t>(start + i)] +=
                0.6 * attack * std::exp(-t / 0.025) * std::sin(2 * M_PI * kBurstHz * t);
        }
    }
    pcm.samples.resize(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lrint(mono[static_cast<size_t>(i)] * 32767));
        pcm.samples[static_cast<size_t>(2 * i)] = v;
        pcm.samples[static_cast<size_t>(2 * i + 1)] = v;
    }
    return pcm;
}

BeatGrid gridOf(const std::vector<double>& beats) {
    BeatGrid grid;
    grid.beats = beats;
    grid.beatsPerBar = 4;
    grid.firstBarBeat = 0;
    grid.bpm = 126;
    grid.confidence = 1;
    return grid;
}

// Where sound starts in `band` (seconds), each at least `gap` after the last: the first sample
// above a quarter of the band's peak.
std::vector<double> onsets(std::vector<float> band, int rate, bool low, double gap) {
    const auto cutoff = static_cast<float>(low ? 400 : 800);
    for (int pass = 0; pass < 2; ++pass) {
        Biquad filter = low ? Biquad::lowPass(cutoff, 0.7071f, static_cast<float>(rate))
                            : Biquad::highPass(cutoff, 0.7071f, static_cast<float>(rate));
        filter.process(band);
    }
    float peak = 0;
    for (float x : band)
        peak = std::max(peak, std::abs(x));
    std::vector<double> found;
    if (peak <= 1e-4f)
        return found;
    const float threshold = 0.25f * peak;
    int64_t last = -static_cast<int64_t>(gap * rate) - 1;
    for (size_t i = 0; i < band.size(); ++i) {
        if (std::abs(band[i]) > threshold) {
            if (static_cast<int64_t>(i) - last > static_cast<int64_t>(gap * rate))
                found.push_back(static_cast<double>(i) / rate);
            last = static_cast<int64_t>(i);
        }
    }
    return found;
}

struct Figures {
    size_t beats = 0;
    // Click minus beat: positive when the click is late.
    double signedMedianMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    double worstMs = 0;
    int missing = 0;
    int extra = 0;
};

// Every expected time with the click nearest it (missing: none within the window; extra: a
// click near no expected time, or a second one near the same).
Figures compare(const std::vector<double>& expected, const std::vector<double>& clicks) {
    Figures f;
    std::vector<double> offsets;
    std::vector<double> signedOffsets;
    std::vector<int> used(clicks.size(), 0);
    for (double t : expected) {
        std::optional<size_t> best;
        for (size_t c = 0; c < clicks.size(); ++c) {
            if (std::abs(clicks[c] - t) <= kMatchWindowSeconds) {
                ++used[c];
                if (!best || std::abs(clicks[c] - t) < std::abs(clicks[*best] - t))
                    best = c;
            }
        }
        if (!best) {
            ++f.missing;
            continue;
        }
        offsets.push_back(std::abs(clicks[*best] - t) * 1000);
        signedOffsets.push_back((clicks[*best] - t) * 1000);
        for (size_t c = 0; c < clicks.size(); ++c) {
            if (c != *best && std::abs(clicks[c] - t) <= kMatchWindowSeconds)
                ++f.extra;
        }
    }
    for (int u : used)
        f.extra += u == 0 ? 1 : 0;
    f.beats = expected.size();
    if (!offsets.empty()) {
        std::sort(offsets.begin(), offsets.end());
        std::sort(signedOffsets.begin(), signedOffsets.end());
        f.signedMedianMs = signedOffsets[signedOffsets.size() / 2];
        f.medianMs = offsets[offsets.size() / 2];
        f.p95Ms = offsets[std::min(offsets.size() - 1,
                                   static_cast<size_t>(std::ceil(0.95 * offsets.size())) - 1)];
        f.worstMs = offsets.back();
    }
    return f;
}

enum class Route { straight, pause, seek, loop, countIn, trainer };

struct FollowCase {
    const char* name;
    int rate;
    double speed;
    TimeStretchQuality quality;
    double pitch;
    Route route;
};

class FollowTrackTest : public testing::TestWithParam<FollowCase> {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override {
        m_engine.reset();
        m_bar.reset();
        m_player.reset();
        m_output.reset();
        m_disk.reset();
    }

    void open(int rate, TimeStretchQuality quality) {
        // What is recorded must be what the engine makes, never a late decoder: the spectral
        // stretcher runs slower than real time here (30 ms a period of 1024 frames), the cheap
        // time-domain one at about one and a half times real time.
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")),
                       quality == TimeStretchQuality::spectral ? "30" : "14");
        m_output = std::make_unique<AudioOutput>();
        const auto error = m_output->start(rate);
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_EQ(m_output->sampleRate(), rate);
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_bar = std::make_unique<OutputBarPlayer>(*m_output);
        m_bar->setTrackTimeline(&m_player->timeline());
        m_preferences = std::make_unique<AppPreferences>(m_store);
        m_engine = std::make_unique<MetronomeEngine>(*m_preferences, *m_bar, m_scheduler);
        m_engine->setVolume(1.0);
        m_engine->setFollowTrack(true);
    }

    bool seekAndWait(double seconds) {
        bool landed = false;
        m_player->seek(seconds, [&](bool) { landed = true; });
        return waitFor([&] { return landed; });
    }

    bool playUntil(const std::function<bool()>& done) {
        m_player->play();
        const bool reached = waitFor(done);
        m_player->pause();
        return reached;
    }

    // The left channel of everything recorded, the device closed so that the file is complete.
    std::vector<float> recorded() {
        testing_support::expectNoStarvedFrames(m_player->starvedFrames());
        m_engine.reset();
        m_bar.reset();
        m_player.reset();
        m_output.reset();
        return testing_support::leftChannel(m_disk->frames());
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    InMemoryPreferenceStore m_store;
    FakeTaskScheduler m_scheduler;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    std::unique_ptr<OutputBarPlayer> m_bar;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<MetronomeEngine> m_engine;
};

TEST_P(FollowTrackTest, EveryClickFallsOnABeatAsHeard) {
    const FollowCase& c = GetParam();
    open(c.rate, c.quality);
    const std::vector<double> beats = driftingBeats();
    const BeatGrid grid = gridOf(beats);
    const QString file = m_dir.filePath(QStringLiteral("beats.wav"));
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(burstTrack(c.rate, beats))));

    m_player->load(file, c.quality);
    m_player->setRate(c.speed);
    m_player->setPitch(c.pitch);
    m_engine->setTrackGrid(grid);
    m_engine->start();
    ASSERT_TRUE(m_engine->isFollowing());

    // A loop of two bars from beat 8, on its beats.
    const double a = beats[8];
    const double b = beats[16];
    double beatOut = 0;
    switch (c.route) {
    case Route::straight:
        ASSERT_TRUE(seekAndWait(1.1));
        ASSERT_TRUE(playUntil([&] { return m_player->currentTime() >= 6.0; }));
        break;
    case Route::pause:
        // Silent while paused (a click there has no beat near it), on again with the track.
        ASSERT_TRUE(seekAndWait(1.1));
        ASSERT_TRUE(playUntil([&] { return m_player->currentTime() >= 3.3; }));
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            ASSERT_TRUE(waitFor([&] { return std::chrono::steady_clock::now() > until; }));
        }
        ASSERT_TRUE(playUntil([&] { return m_player->currentTime() >= 6.0; }));
        break;
    case Route::seek:
        ASSERT_TRUE(seekAndWait(1.1));
        ASSERT_TRUE(playUntil([&] { return m_player->currentTime() >= 3.5; }));
        // Between beats, further on, while paused and then while playing.
        ASSERT_TRUE(seekAndWait(8.63));
        m_player->play();
        ASSERT_TRUE(waitFor([&] { return m_player->currentTime() >= 10.0; }));
        m_player->seek(5.37, {});
        ASSERT_TRUE(waitFor([&] {
            const double t = m_player->currentTime();
            return t >= 7.0 && t < 8.0;
        }));
        m_player->pause();
        break;
    case Route::loop:
        m_player->setLoop(std::pair{a, b});
        ASSERT_TRUE(seekAndWait(a));
        ASSERT_TRUE(playUntil([&] { return m_player->loopPassesBegun() >= 4; }));
        break;
    case Route::countIn: {
        // A bar at the track's tempo at A at this speed, as the loop makes it, before every pass.
        m_player->setLoop(std::pair{a, b});
        const double bpm = *m_engine->trackTempoAt(a) * c.speed;
        beatOut = 60.0 / bpm;
        MetronomePattern bar = MetronomePattern::defaultPattern();
        const DrumVoiceBank clicks(c.rate);
        m_player->setCountIn(MetronomeRenderer::renderBarAt(bar, bpm, clicks), true, true);
        ASSERT_TRUE(seekAndWait(a));
        ASSERT_TRUE(playUntil([&] { return m_player->loopPassesBegun() >= 3; }));
        break;
    }
    case Route::trainer:
        m_player->setLoop(std::pair{a, b});
        m_player->setNextPassSpeed(c.speed + 0.25);
        ASSERT_TRUE(seekAndWait(a));
        ASSERT_TRUE(playUntil([&] { return m_player->loopPassesBegun() >= 3; }));
        break;
    }
    // The last voice rings out.
    QThread::msleep(300);
    const std::vector<float> left = recorded();
    ASSERT_FALSE(left.empty());

    std::vector<double> heardBeats = onsets(left, c.rate, true, 0.12);
    const std::vector<double> clicks = onsets(left, c.rate, false, 0.12);
    ASSERT_GE(heardBeats.size(), 8u);
    std::vector<double> expected = heardBeats;
    if (c.route == Route::countIn) {
        // The count-in's clicks: a bar of them before each pass's first beat, which follows a
        // silence longer than a beat.
        for (size_t i = 0; i < heardBeats.size(); ++i) {
            if (i == 0 || heardBeats[i] - heardBeats[i - 1] > 1.5 * beatOut) {
                for (int k = 1; k <= 4; ++k)
                    expected.push_back(heardBeats[i] - k * beatOut);
            }
        }
        std::sort(expected.begin(), expected.end());
    }
    // Not the last moment: the pause may cut a beat and its click apart.
    const double end = heardBeats.back() - 0.01;
    expected.erase(
        std::remove_if(expected.begin(), expected.end(), [&](double t) { return t >= end; }),
        expected.end());
    std::vector<double> kept;
    std::copy_if(clicks.begin(), clicks.end(), std::back_inserter(kept),
                 [&](double t) { return t < end; });
    const Figures f = compare(expected, kept);
    std::printf("FOLLOW | %-24s | %5d Hz | %4.2fx | beats %3zu | median %5.2f ms (%+6.2f) | "
                "p95 %5.2f ms | worst %5.2f ms | missing %d | extra %d\n",
                c.name, c.rate, c.speed, f.beats, f.medianMs, f.signedMedianMs, f.p95Ms, f.worstMs,
                f.missing, f.extra);
    EXPECT_LE(f.medianMs, kMedianLimitMs);
    EXPECT_LE(f.p95Ms, kP95LimitMs);
    EXPECT_EQ(f.missing, 0);
    EXPECT_EQ(f.extra, 0);
}

constexpr auto kTime = TimeStretchQuality::timeDomain;
constexpr auto kSpectral = TimeStretchQuality::spectral;

INSTANTIATE_TEST_SUITE_P(
    Routes, FollowTrackTest,
    testing::Values(FollowCase{"Straight48kTime100", 48000, 1.0, kTime, 0, Route::straight},
                    FollowCase{"Straight48kTime060", 48000, 0.6, kTime, 0, Route::straight},
                    FollowCase{"Straight48kTime150", 48000, 1.5, kTime, 0, Route::straight},
                    FollowCase{"Straight48kSpectral060", 48000, 0.6, kSpectral, 0, Route::straight},
                    FollowCase{"Straight48kSpectral100", 48000, 1.0, kSpectral, 0, Route::straight},
                    FollowCase{"Straight48kSpectral150", 48000, 1.5, kSpectral, 0, Route::straight},
                    FollowCase{"PitchUp3Time100", 48000, 1.0, kTime, 3, Route::straight},
                    FollowCase{"PitchDown2Spectral080", 48000, 0.8, kSpectral, -2, Route::straight},
                    FollowCase{"Straight44kTime060", 44100, 0.6, kTime, 0, Route::straight},
                    FollowCase{"Straight44kSpectral150", 44100, 1.5, kSpectral, 0, Route::straight},
                    FollowCase{"Pause48kTime080", 48000, 0.8, kTime, 0, Route::pause},
                    FollowCase{"Seek48kTime100", 48000, 1.0, kTime, 0, Route::seek},
                    FollowCase{"Seek44kSpectral060", 44100, 0.6, kSpectral, 0, Route::seek},
                    FollowCase{"Loop48kTime100", 48000, 1.0, kTime, 0, Route::loop},
                    FollowCase{"Loop44kSpectral060", 44100, 0.6, kSpectral, 0, Route::loop},
                    FollowCase{"CountIn48kTime060", 48000, 0.6, kTime, 0, Route::countIn},
                    FollowCase{"CountIn44kSpectral150", 44100, 1.5, kSpectral, 0, Route::countIn},
                    FollowCase{"Trainer48kTime060", 48000, 0.6, kTime, 0, Route::trainer}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
