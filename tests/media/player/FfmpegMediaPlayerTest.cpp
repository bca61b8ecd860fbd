// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: the player heard at the disk driver, one recording fixture for
// every case; a second executable would be a second serial run of the same setup.
#include "player/FfmpegMediaPlayer.h"

#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "decode/FfmpegMediaFile.h"
#include "output/AudioOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

constexpr int kRate = 44100;

QCoreApplication& app() {
    return testing_support::coreApp("FfmpegMediaPlayerTest");
}

using testing_support::DiskRecording;
using testing_support::isSilentFrame;
using testing_support::waitFor;
using testing_support::withoutSilenceAround;

// Frequency of the left channel by positive-going zero crossings.
double frequencyOf(const std::vector<float>& frames, size_t from, size_t to) {
    int crossings = 0;
    size_t first = 0;
    size_t last = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (frames[2 * (i - 1)] < 0 && frames[2 * i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1
               ? (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first)
               : 0.0;
}

struct Events {
    int ends = 0;
    std::vector<MediaPlayerFailure> failures;
    std::vector<double> ticks;
    std::vector<TimeControlStatus> statuses;
};

class FfmpegMediaPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_dir.isValid());
        // A buffer every 5 ms: about five times real time, which a decoder sharing the machine
        // with another test still keeps ahead of (a recording must never hold a frame it
        // starved).
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")), "5");
        m_output = std::make_unique<AudioOutput>();
        const auto error = m_output->start(kRate);
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_EQ(m_output->sampleRate(), kRate);
        openPlayer();
    }

    // A player on m_output whose events go to m_events.
    void openPlayer() {
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_player->setEndHandler([this] { ++m_events.ends; });
        m_player->setFailureHandler(
            [this](const MediaPlayerFailure& f) { m_events.failures.push_back(f); });
        m_player->setTickHandler([this](double t) { m_events.ticks.push_back(t); });
        m_player->setStatusHandler([this](TimeControlStatus s) { m_events.statuses.push_back(s); });
    }

    // The output and player again, the driver writing one buffer every `delay` ms: slower than
    // real time, what is recorded is what the engine makes, never a late decoder (Rubber Band
    // under the sanitizers is slow).
    void slowDown(const char* delay) {
        m_player.reset();
        m_output.reset();
        m_disk->setDelay(delay);
        m_output = std::make_unique<AudioOutput>();
        ASSERT_FALSE(m_output->start(kRate));
        openPlayer();
    }

    void TearDown() override {
        m_player.reset();
        m_output.reset();
        m_disk.reset();
    }

    // Everything played so far from the first sound to the last, with the device closed so that
    // the file is complete. The callback never ran ahead of the decoder, or silence inside would
    // be the test's own.
    std::vector<float> recording() {
        testing_support::expectNoStarvedFrames(m_player->starvedFrames());
        m_player.reset();
        m_output.reset();
        return withoutSilenceAround(m_disk->frames());
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    bool seekAndWait(double seconds, bool* finished = nullptr) {
        int calls = 0;
        bool result = false;
        m_player->seek(seconds, [&](bool f) {
            ++calls;
            result = f;
        });
        const bool landed = waitFor([&] { return calls > 0; });
        if (finished)
            *finished = result;
        return landed && calls == 1;
    }

    bool playToEnd() {
        const int ends = m_events.ends;
        m_player->play();
        return waitFor([&] { return m_events.ends > ends || !m_events.failures.empty(); }) &&
               m_events.failures.empty();
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    Events m_events;
};

// --- exact seeks ----------------------------------------------------------------------------

struct SeekCase {
    const char* name;
    const char* file;
    const char* muxer;
    const char* encoder;
    double target;
};

class ExactSeekTest : public FfmpegMediaPlayerTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(ExactSeekTest, FirstSampleHeardIsTheSampleAtTheTarget) {
    const SeekCase& c = GetParam();
    const QString file = path(c.file);
    const fx::Pcm pcm = fx::noise(3.0, kRate);
    if (std::strcmp(c.muxer, "wav") == 0) {
        ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
    } else {
        fx::EncodeOptions o;
        o.muxer = c.muxer;
        o.encoder = c.encoder;
        ASSERT_EQ(fx::encode(pcm, file, o), "");
    }
    // What a decode from the start gives from the target on.
    auto reference = FfmpegMediaFile::open(file);
    ASSERT_TRUE(reference.file && reference.file->startDecoding(kRate));
    std::vector<float> all;
    QString error;
    while (reference.file->read(all, error) == FfmpegMediaFile::ReadResult::ok) {
    }
    const size_t first = static_cast<size_t>(std::llround(c.target * kRate));
    const std::vector<float> expected = withoutSilenceAround(
        std::vector<float>(all.begin() + static_cast<ptrdiff_t>(2 * first), all.end()));

    m_player->load(file, TimeStretchQuality::timeDomain);
    bool finished = false;
    ASSERT_TRUE(seekAndWait(c.target, &finished));
    EXPECT_TRUE(finished);
    EXPECT_NEAR(m_player->currentTime(), c.target, 0.5 / kRate);
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(m_player->timeControlStatus(), TimeControlStatus::paused);
    const std::vector<float> played = recording();
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], expected[i]) << c.name << ": frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExactSeekTest,
                         testing::Values(SeekCase{"Wav", "a.wav", "wav", "", 1.2345},
                                         SeekCase{"Flac", "a.flac", "flac", "flac", 0.9871},
                                         SeekCase{"Mp3", "a.mp3", "mp3", "libmp3lame", 1.5003},
                                         SeekCase{"M4a", "a.m4a", "ipod", "aac", 2.0101},
                                         SeekCase{"Start", "b.wav", "wav", "", 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- stretching -----------------------------------------------------------------------------

struct StretchCase {
    const char* name;
    TimeStretchQuality quality;
    double rate;
};

class StretchTest : public FfmpegMediaPlayerTest,
                    public testing::WithParamInterface<StretchCase> {};

TEST_P(StretchTest, KeepsThePitchAndScalesTheLength) {
    slowDown("30");
    const StretchCase& c = GetParam();
    const QString file = path("tone.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::tone(440, 2.0, kRate))));
    m_player->setRate(c.rate);
    m_player->load(file, c.quality);
    ASSERT_TRUE(playToEnd());
    const std::vector<float> played = recording();
    const size_t frames = played.size() / 2;
    const double expectedFrames = 2.0 * kRate / c.rate;
    // Within 10 ms: a block dropped or repeated (over 20 ms) shows. The tone within 0.1 %.
    EXPECT_NEAR(static_cast<double>(frames), expectedFrames, 0.01 * kRate);
    ASSERT_GT(frames, 4000u);
    EXPECT_NEAR(frequencyOf(played, frames / 4, 3 * frames / 4), 440.0, 0.44) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Qualities, StretchTest,
    testing::Values(StretchCase{"VoiceHalf", TimeStretchQuality::timeDomain, 0.5},
                    StretchCase{"MusicHalf", TimeStretchQuality::spectral, 0.5},
                    StretchCase{"VoiceDouble", TimeStretchQuality::timeDomain, 2.0},
                    StretchCase{"MusicThreeQuarters", TimeStretchQuality::spectral, 0.75}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FfmpegMediaPlayerTest, RateAndQualityChangesWhilePlayingKeepTheToneAndTheTrack) {
    slowDown("30");
    const QString file = path("long-tone.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::tone(440, 8.0, kRate))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 1.0; }));
    m_player->setRate(0.75);
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 2.5; }));
    m_player->setTimeStretchQuality(TimeStretchQuality::spectral);
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 4.0; }));
    m_player->setRate(1.0);
    ASSERT_TRUE(waitFor([&] { return m_events.ends > 0 || !m_events.failures.empty(); }));
    EXPECT_TRUE(m_events.failures.empty());
    const std::vector<float> played = recording();
    const size_t frames = played.size() / 2;
    // Longer than at 1.0 (part was slower), nothing replayed from the start.
    EXPECT_GT(frames, static_cast<size_t>(8.0 * kRate));
    EXPECT_LT(frames, static_cast<size_t>(8.0 / 0.75 * kRate));
    // The tone within 0.1 % in every half second but those where a change is heard (up to a
    // quarter of a second after it is asked for, 1.0, 3.0 and 5.0 s into the recording): there
    // the crossfade from the old stretch into the new moves the tone's phase by up to half a
    // period, and with it the count of its zero crossings by 0.2 %; they are held to 1 %.
    const auto hearsAChange = [&](size_t at) {
        for (const double change : {1.0, 3.0, 5.0}) {
            const auto from = static_cast<size_t>(change * kRate);
            if (at < from + kRate / 4 && from < at + kRate / 2)
                return true;
        }
        return false;
    };
    for (size_t at = 0; at + kRate / 2 <= frames; at += kRate / 2)
        EXPECT_NEAR(frequencyOf(played, at, at + kRate / 2), 440.0, hearsAChange(at) ? 4.4 : 0.44)
            << "at frame " << at;
}

// --- events ---------------------------------------------------------------------------------

TEST_F(FfmpegMediaPlayerTest, EndPausesAtTheEndOnce) {
    const QString file = path("short.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::tone(440, 0.5, kRate))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(m_events.ends, 1);
    EXPECT_EQ(m_player->timeControlStatus(), TimeControlStatus::paused);
    EXPECT_NEAR(m_player->currentTime(), 0.5, 1e-9);
    // The status handler runs in a later turn of the event loop than the end handler.
    EXPECT_TRUE(waitFor([&] {
        return !m_events.statuses.empty() && m_events.statuses.back() == TimeControlStatus::paused;
    }));
    EXPECT_EQ(m_events.ends, 1);
}

TEST_F(FfmpegMediaPlayerTest, EverySeekCompletesExactlyOnceAndTheLastLands) {
    const QString file = path("seeks.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::noise(5.0, kRate))));
    m_player->load(file, TimeStretchQuality::spectral);
    m_player->setRate(0.75);
    std::vector<int> calls(4, 0);
    std::vector<bool> finished(4, false);
    const double targets[] = {1.0, 2.0, 3.0, 4.25};
    for (int i = 0; i < 4; ++i)
        m_player->seek(targets[i], [&, i](bool f) {
            ++calls[static_cast<size_t>(i)];
            finished[static_cast<size_t>(i)] = f;
        });
    EXPECT_EQ(m_player->currentTime(), 4.25);
    ASSERT_TRUE(waitFor([&] { return calls[3] > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, std::vector<int>(4, 1));
    EXPECT_TRUE(finished[3]);
    EXPECT_EQ(m_player->currentTime(), 4.25);
    ASSERT_FALSE(m_events.ticks.empty());
    EXPECT_EQ(m_events.ticks.back(), 4.25);
}

TEST_F(FfmpegMediaPlayerTest, SeeksPendingAtALoadCompleteUnfinished) {
    const QString file = path("x.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::noise(1.0, kRate))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    int calls = 0;
    bool finished = true;
    m_player->seek(0.5, [&](bool f) {
        ++calls;
        finished = f;
    });
    m_player->load(file, TimeStretchQuality::timeDomain);
    EXPECT_EQ(calls, 0); // never from inside the call
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(finished);
}

// --- failures -------------------------------------------------------------------------------

TEST_F(FfmpegMediaPlayerTest, AFileThatCannotBePlayedFailsNamingIt) {
    const QString file = path("notes.mp3");
    ASSERT_TRUE(fx::writeFile(file, QByteArray("just text\n").repeated(50)));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return !m_events.failures.empty(); }));
    EXPECT_EQ(m_events.failures[0].kind, MediaPlayerFailure::Kind::cannotPlay);
    EXPECT_TRUE(m_events.failures[0].description.contains(QStringLiteral("\u201Cnotes.mp3\u201D")));
    EXPECT_EQ(m_player->timeControlStatus(), TimeControlStatus::paused);
}

TEST_F(FfmpegMediaPlayerTest, ATruncatedFlacStopsPlayingWithAFailureNamingIt) {
    const QString file = path("cut.flac");
    fx::EncodeOptions o;
    o.muxer = "flac";
    o.encoder = "flac";
    ASSERT_EQ(fx::encode(fx::noise(4.0, kRate), file, o), "");
    ASSERT_TRUE(fx::truncateFile(file, 0.5));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return !m_events.failures.empty() || m_events.ends > 0; }));
    ASSERT_EQ(m_events.failures.size(), 1u);
    EXPECT_EQ(m_events.ends, 0);
    EXPECT_EQ(m_events.failures[0].kind, MediaPlayerFailure::Kind::stoppedPlaying);
    EXPECT_TRUE(m_events.failures[0].description.contains(QStringLiteral("\u201Ccut.flac\u201D")));
}

TEST_F(FfmpegMediaPlayerTest, AFileDeletedWhilePlayingFailsNamingIt) {
    const QString file = path("deleted soon.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::tone(220, 120.0, kRate, 1))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 0.1; }));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(waitFor([&] { return !m_events.failures.empty() || m_events.ends > 0; }));
    ASSERT_EQ(m_events.failures.size(), 1u);
    EXPECT_EQ(m_events.failures[0].kind, MediaPlayerFailure::Kind::stoppedPlaying);
    EXPECT_TRUE(
        m_events.failures[0].description.contains(QStringLiteral("\u201Cdeleted soon.wav\u201D")));
    EXPECT_EQ(m_player->timeControlStatus(), TimeControlStatus::paused);
}

// --- the A–B loop -----------------------------------------------------------------------------

// Frames per seam crossfade at the test rate.
constexpr int64_t kSeam = 221; // 5 ms, rounded as the engine rounds it

// Follows a recording of counter() frames from `from` on through a loop [a, b): frame by frame
// the next source frame, and `a` after `b - 1`; the crossfades before the seams, a count-in of
// `countIn` frames after each seam and the fade-in after it are skipped. Returns the passes
// completed, or -1 at the first frame out of place.
int64_t followLoop(const std::vector<float>& played, int64_t from, int64_t a, int64_t b,
                   int64_t countIn = 0) {
    int64_t expected = from;
    int64_t passes = 0;
    size_t i = 0;
    const size_t frames = played.size() / 2;
    while (i < frames) {
        if (expected >= b - kSeam && expected < b) {
            // The crossfade (or fade-out) into the next pass.
            i += static_cast<size_t>(b - expected);
            expected = a;
            ++passes;
            if (countIn > 0) {
                i += static_cast<size_t>(countIn + 48); // the bar, then the fade-in
                expected = a + 48;
            }
            continue;
        }
        const int64_t got = fx::counterIndex(played[2 * i], played[2 * i + 1]);
        if (got != expected) {
            ADD_FAILURE() << "frame " << i << " is source frame " << got << ", not " << expected;
            return -1;
        }
        ++expected;
        ++i;
    }
    return passes;
}

TEST_F(FfmpegMediaPlayerTest, ALoopAtNormalSpeedRepeatsTheSourceRangeExactly) {
    slowDown("20"); // every seam reads the file again
    const QString file = path("counter.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::counter(3.0, kRate))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{1.0, 1.5});
    ASSERT_TRUE(seekAndWait(0.9));
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->loopPassesBegun() >= 4; }));
    m_player->pause();
    EXPECT_GE(followLoop(recording(), 39'690, 44'100, 66'150), 3);
}

TEST_F(FfmpegMediaPlayerTest, ACountInPlaysItsBarBeforeEveryPass) {
    slowDown("20"); // every seam reads the file again
    const QString file = path("counter.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::counter(3.0, kRate))));
    // A bar of 4410 frames: a click, then a low hum that is never silence.
    std::vector<float> bar(4410, 0.001f);
    bar[0] = 0.5f;
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{1.0, 1.5});
    m_player->setCountIn(bar, true, false);
    ASSERT_TRUE(seekAndWait(1.4));
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->loopPassesBegun() >= 3; }));
    m_player->pause();
    const std::vector<float> played = recording();
    // After the first seam: the fade-out, then the bar sample for sample.
    const size_t barStart = static_cast<size_t>(66'150 - 61'740);
    ASSERT_GT(played.size() / 2, barStart + bar.size());
    for (size_t k = 0; k < bar.size(); ++k)
        ASSERT_EQ(played[2 * (barStart + k)], bar[k]) << "bar frame " << k;
    EXPECT_GE(followLoop(played, 61'740, 44'100, 66'150, 4410), 2);
}

struct LoopStretchCase {
    const char* name;
    TimeStretchQuality quality;
};

class LoopStretchTest : public FfmpegMediaPlayerTest,
                        public testing::WithParamInterface<LoopStretchCase> {};

// At 0.75× a loop of 0.5 s with a marker burst in it: no gap, no jump of level at the seams, and
// the marker comes round every 0.5 / 0.75 s.
TEST_P(LoopStretchTest, SlowedDownTheSeamHasNoGapNorStepAndTheLoopCycles) {
    // Slower than real time: what is recorded is what the engine makes, never a late decoder.
    m_player.reset();
    m_output.reset();
    qputenv("SDL_DISKAUDIODELAY", "30");
    m_output = std::make_unique<AudioOutput>();
    ASSERT_FALSE(m_output->start(kRate));
    m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);

    // Three unrelated partials, and a 10 ms burst at 2 kHz at 1.1 s.
    fx::Pcm pcm = fx::tone(440, 2.0, kRate, 2, 0.2);
    for (int64_t i = 0; i < pcm.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.2 * std::sin(2 * M_PI * 587.3 * t) + 0.2 * std::sin(2 * M_PI * 733.1 * t);
        if (t >= 1.1 && t < 1.11)
            v += 0.3 * std::sin(2 * M_PI * 2000 * t);
        for (int c = 0; c < 2; ++c) {
            auto& s = pcm.samples[static_cast<size_t>(2 * i + c)];
            s = static_cast<int16_t>(std::clamp<long>(s + std::lrint(v * 32767), -32768, 32767));
        }
    }
    const QString file = path("partials.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
    m_player->setRate(0.75);
    m_player->load(file, GetParam().quality);
    m_player->setLoop(std::pair{1.0, 1.5});
    ASSERT_TRUE(seekAndWait(1.0));
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->loopPassesBegun() >= 4; }));
    m_player->pause();
    testing_support::expectNoStarvedFrames(m_player->starvedFrames());

    m_player.reset();
    m_output.reset();
    const std::vector<float> sound = testing_support::heardLeft(m_disk->frames());
    ASSERT_GT(sound.size(), static_cast<size_t>(kRate * 2));

    size_t quiet = 0;
    size_t longestQuiet = 0;
    for (float x : sound) {
        quiet = testing_support::isAudible(x) ? 0 : quiet + 1;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    EXPECT_LE(longestQuiet, static_cast<size_t>(kRate / 500)) << "a silent run over 2 ms";

    // Level in 10 ms windows (the burst's excepted): neighbours within 6 dB.
    const size_t window = kRate / 100;
    std::vector<double> levels;
    std::vector<double> bursts;
    for (size_t w = 0; w + window <= sound.size(); w += window) {
        double sum = 0;
        double c = 0;
        double s2 = 0;
        for (size_t i = 0; i < window; ++i) {
            sum += double(sound[w + i]) * sound[w + i];
            c += sound[w + i] * std::cos(2 * M_PI * 2000 * double(i) / kRate);
            s2 += sound[w + i] * std::sin(2 * M_PI * 2000 * double(i) / kRate);
        }
        levels.push_back(std::sqrt(sum / double(window)));
        bursts.push_back(2 * std::hypot(c, s2) / double(window));
    }
    for (size_t k = 1; k + 1 < levels.size(); ++k) {
        if (bursts[k] > 0.05 || bursts[k - 1] > 0.05)
            continue;
        EXPECT_GT(levels[k] / levels[k - 1], 0.5) << "window " << k;
        EXPECT_LT(levels[k] / levels[k - 1], 2.0) << "window " << k;
    }
    // The burst comes round with the loop.
    std::vector<double> at;
    for (size_t k = 0; k < bursts.size(); ++k) {
        if (bursts[k] > 0.1 && (at.empty() || double(k) * 0.01 - at.back() > 0.2))
            at.push_back(double(k) * 0.01);
    }
    ASSERT_GE(at.size(), 3u);
    for (size_t k = 1; k < at.size(); ++k)
        EXPECT_NEAR(at[k] - at[k - 1], 0.5 / 0.75, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Qualities, LoopStretchTest,
                         testing::Values(LoopStretchCase{"voice", TimeStretchQuality::timeDomain},
                                         LoopStretchCase{"music", TimeStretchQuality::spectral}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the file on disk -------------------------------------------------------------------------

struct ReplaceCase {
    const char* name;
    bool playing;
};

class ReplacedFileTest : public FfmpegMediaPlayerTest,
                         public testing::WithParamInterface<ReplaceCase> {};

// A program saving through a temporary file and a rename replaces the open file: playing goes
// on in the new one from the same place, in the same state.
TEST_P(ReplacedFileTest, AFileRenamedOverTheOpenOneIsPlayedOn) {
    m_player.reset();
    m_output.reset();
    qputenv("SDL_DISKAUDIODELAY", "40");
    m_output = std::make_unique<AudioOutput>();
    ASSERT_FALSE(m_output->start(kRate));
    m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
    m_player->setFailureHandler(
        [this](const MediaPlayerFailure& f) { m_events.failures.push_back(f); });

    const QString file = path("take.wav");
    const QString saved = path(".take.wav.tmp");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::counter(3.0, kRate))));
    ASSERT_TRUE(fx::writeFile(saved, fx::wavBytes(fx::counter(3.0, kRate))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 0.3; }));
    if (!GetParam().playing)
        m_player->pause();
    const double before = m_player->currentTime();
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(file).constData()),
              0);
    // Longer than the grace given to a file that is gone.
    QElapsedTimer timer;
    timer.start();
    waitFor([&] { return timer.elapsed() > 2500; });
    EXPECT_TRUE(m_events.failures.empty()) << m_events.failures.front().description.toStdString();
    EXPECT_EQ(m_player->timeControlStatus(),
              GetParam().playing ? TimeControlStatus::playing : TimeControlStatus::paused);
    if (GetParam().playing)
        EXPECT_GT(m_player->currentTime(), before);
    else
        EXPECT_DOUBLE_EQ(m_player->currentTime(), before);
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > before + 0.2; }));
    m_player->pause();
    // What played is one stretch of the source, through the switch of files.
    std::vector<float> played = recording();
    if (!GetParam().playing) {
        // The pause, and only that, is silence inside the recording.
        size_t from = 0;
        while (from < played.size() / 2 && !isSilentFrame(played, from))
            ++from;
        size_t to = from;
        while (to < played.size() / 2 && isSilentFrame(played, to))
            ++to;
        played.erase(played.begin() + static_cast<ptrdiff_t>(2 * from),
                     played.begin() + static_cast<ptrdiff_t>(2 * to));
    }
    const int64_t start = fx::counterIndex(played[0], played[1]);
    for (size_t i = 0; i < played.size() / 2; ++i)
        ASSERT_EQ(fx::counterIndex(played[2 * i], played[2 * i + 1]), start + int64_t(i))
            << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(States, ReplacedFileTest,
                         testing::Values(ReplaceCase{"playing", true},
                                         ReplaceCase{"paused", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The output's rate changes under a playing track: the position goes on from where it was, at
// no moment read against the wrong rate.
TEST_F(FfmpegMediaPlayerTest, ThePositionHoldsThroughAChangeOfTheOutputRate) {
    // About real time, so that the position moves little between two looks at it.
    m_player.reset();
    m_output.reset();
    qputenv("SDL_DISKAUDIODELAY", "20");
    m_output = std::make_unique<AudioOutput>();
    ASSERT_FALSE(m_output->start(kRate));
    m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
    const QString file = path("long.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::tone(220, 60.0, kRate, 1))));
    m_player->load(file, TimeStretchQuality::timeDomain);
    ASSERT_TRUE(seekAndWait(20.0));
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() > 20.1; }));
    double previous = m_player->currentTime();
    const double changedAt = previous;
    emit m_output->configurationChanged(48000);
    // Looked at every millisecond or so until half a second of the track past the change has
    // been heard.
    double largestStep = 0;
    ASSERT_TRUE(waitFor([&] {
        const double now = m_player->currentTime();
        largestStep = std::max(largestStep, std::abs(now - previous));
        previous = now;
        return now > changedAt + 0.5;
    }));
    // Read against the wrong rate, 20 s of 44.1 kHz frames would read as 18.4 s.
    EXPECT_LT(largestStep, 0.3);
}

} // namespace
