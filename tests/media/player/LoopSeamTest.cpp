// SPDX-License-Identifier: GPL-3.0-or-later
// The A–B loop's seams through the whole engine, heard at SDL's disk driver: a count-in bar
// replaced while it plays, short loops in formats whose decoder frames are longer than the loop,
// loops at the start of the file, a loop past where the file really ends, the seams that start
// the stretch afresh (a trainer step, a count-in at every pass) while slowed down, and a trainer
// step dropped after its pass was made.
#include "player/FfmpegMediaPlayer.h"

#include "AudioFixtures.h"
#include "DiskRecording.h"
#include "EventLoopWait.h"
#include "decode/FfmpegMediaFile.h"
#include "output/AudioOutput.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace lentara;
namespace fx = lentara::fixtures;

namespace {

constexpr int kRate = 44100;
// Frames of a seam's crossfade or fade at the test rate (5 ms, rounded as the engine rounds it).
constexpr int64_t kSeam = 221;
// Frames a run fades in over after a count-in's bar.
constexpr int64_t kRunFadeIn = 48;

QCoreApplication& app() {
    return testing_support::coreApp("LoopSeamTest");
}

using testing_support::DiskRecording;
using testing_support::waitFor;

// The largest difference between neighbouring frames of the left channel, and where it is.
struct Step {
    double size = 0;
    size_t at = 0;
};

Step largestStep(const std::vector<float>& frames) {
    Step step;
    for (size_t i = 1; i < frames.size() / 2; ++i) {
        const double d = std::abs(double(frames[2 * i]) - double(frames[2 * (i - 1)]));
        if (d > step.size)
            step = {d, i};
    }
    return step;
}

std::vector<float> leftOf(const fx::Pcm& pcm) {
    std::vector<float> out(static_cast<size_t>(2 * pcm.frames()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(pcm.samples[i]) / 32768.0f;
    return out;
}

// What a recording should hold, piece by piece: a count-in's bar sample for sample, counter()
// source frames in order, and fades, whose frames are not compared.
class Script {
public:
    void bar(const std::vector<float>& bar) { m_pieces.push_back({Kind::bar, &bar, 0, 0}); }
    void source(int64_t from, int64_t to) { m_pieces.push_back({Kind::source, nullptr, from, to}); }
    void fade(int64_t frames) { m_pieces.push_back({Kind::fade, nullptr, 0, frames}); }
    int64_t frames() const {
        int64_t total = 0;
        for (const Piece& p : m_pieces)
            total += p.kind == Kind::bar ? static_cast<int64_t>(p.bar->size()) : p.to - p.from;
        return total;
    }

    // Frames of `played` that match, as far as the recording and the script both go; at the
    // first that does not, a failure naming it and -1.
    int64_t match(const std::vector<float>& played) const {
        const auto frames = static_cast<int64_t>(played.size() / 2);
        int64_t i = 0;
        for (size_t k = 0; k < m_pieces.size(); ++k) {
            const Piece& p = m_pieces[k];
            const int64_t n =
                p.kind == Kind::bar ? static_cast<int64_t>(p.bar->size()) : p.to - p.from;
            for (int64_t j = 0; j < n; ++j, ++i) {
                if (i >= frames)
                    return i;
                const float left = played[static_cast<size_t>(2 * i)];
                const float right = played[static_cast<size_t>(2 * i + 1)];
                if (p.kind == Kind::bar) {
                    const float want = (*p.bar)[static_cast<size_t>(j)];
                    if (left != want || right != want) {
                        ADD_FAILURE() << "frame " << i << " (piece " << k << ", bar frame " << j
                                      << ") is " << left << ", not the bar's " << want;
                        return -1;
                    }
                } else if (p.kind == Kind::source) {
                    const int64_t got = fx::counterIndex(left, right);
                    if (got != p.from + j) {
                        ADD_FAILURE() << "frame " << i << " (piece " << k << ") is source frame "
                                      << got << ", not " << p.from + j;
                        return -1;
                    }
                }
            }
        }
        return i;
    }

private:
    enum class Kind { bar, source, fade };
    struct Piece {
        Kind kind;
        const std::vector<float>* bar;
        int64_t from;
        int64_t to;
    };
    std::vector<Piece> m_pieces;
};

class LoopSeamTest : public testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override {
        m_player.reset();
        m_output.reset();
        m_disk.reset();
    }

    // The disk driver writes every frame the callback made, one buffer every `delay` ms: 30 is
    // slower than real time, so that what is recorded is what the engine makes, never a late
    // decoder.
    void open(const char* delay = "30") {
        m_disk.emplace(m_dir.filePath(QStringLiteral("played.raw")), delay);
        m_output = std::make_unique<AudioOutput>();
        const auto error = m_output->start(kRate);
        ASSERT_FALSE(error) << error->toStdString();
        ASSERT_EQ(m_output->sampleRate(), kRate);
        m_player = std::make_unique<FfmpegMediaPlayer>(*m_output);
        m_player->setEndHandler([this] { ++m_ends; });
        m_player->setFailureHandler(
            [this](const MediaPlayerFailure& f) { m_failures.push_back(f.description); });
    }

    // What was heard, from the first sound to the last, with the device closed so that the file
    // is complete. Silence inside it is part of what was heard: the decoder must never have
    // fallen behind.
    std::vector<float> heard() {
        testing_support::expectNoStarvedFrames(m_player->starvedFrames());
        m_player.reset();
        m_output.reset();
        return testing_support::withoutSilenceAround(m_disk->frames());
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    bool seekAndWait(double seconds) {
        bool landed = false;
        m_player->seek(seconds, [&](bool) { landed = true; });
        return waitFor([&] { return landed; });
    }

    // Plays until `passes` passes through the loop have begun, then pauses.
    bool playPasses(uint64_t passes, const std::function<void()>& meanwhile = {}) {
        m_player->play();
        const bool reached = waitFor([&] {
            if (meanwhile)
                meanwhile();
            return m_player->loopPassesBegun() >= passes || !m_failures.empty();
        });
        m_player->pause();
        return reached && m_failures.empty();
    }

    QTemporaryDir m_dir;
    std::optional<DiskRecording> m_disk;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<FfmpegMediaPlayer> m_player;
    int m_ends = 0;
    std::vector<QString> m_failures;
};

// --- a count-in bar replaced while it plays ----------------------------------------------------

// A bar of `seconds` whose every frame is its own value, never silence.
std::vector<float> rampBar(double seconds, float from, float to) {
    std::vector<float> bar(static_cast<size_t>(std::llround(seconds * kRate)));
    for (size_t k = 0; k < bar.size(); ++k)
        bar[k] = from + (to - from) * static_cast<float>(k) / static_cast<float>(bar.size());
    return bar;
}

struct BarCase {
    const char* name;
    std::vector<float> replacement;
};

class CountInReplacedTest : public LoopSeamTest, public testing::WithParamInterface<BarCase> {};

// The metronome sends a new bar on every change of tempo, pattern or volume and every Count-in
// choice. One that arrives while a bar is being queued leaves that bar to play to its end
// unchanged; the next count-in plays the new one (none when it is empty).
TEST_P(CountInReplacedTest, TheBarUnderWayPlaysToItsEndAndTheNextCountInUsesTheNewOne) {
    open();
    const QString file = path("counter.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(fx::counter(3.0, kRate))));
    const int64_t a = 44'100;
    const int64_t b = 52'920;
    // Longer than the engine queues ahead, so that the new bar lands while this one is queued.
    const std::vector<float> first = rampBar(0.6, 0.1f, 0.4f);
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{1.0, 1.2});
    m_player->setCountIn(first, true, false);
    ASSERT_TRUE(seekAndWait(1.0));
    const std::vector<float>& next = GetParam().replacement;
    m_player->setCountIn(next, true, false);
    ASSERT_TRUE(playPasses(3));

    Script script;
    script.bar(first);
    script.fade(kRunFadeIn);
    script.source(a + kRunFadeIn, b - kSeam);
    script.fade(kSeam);
    if (next.empty()) {
        script.source(a, b - kSeam);
    } else {
        script.bar(next);
        script.fade(kRunFadeIn);
        script.source(a + kRunFadeIn, b - kSeam);
    }
    const int64_t matched = script.match(heard());
    EXPECT_EQ(matched, script.frames());
}

INSTANTIATE_TEST_SUITE_P(Replacements, CountInReplacedTest,
                         testing::Values(BarCase{"emptied", {}},
                                         BarCase{"shortened", rampBar(0.2, -0.2f, -0.3f)},
                                         BarCase{"lengthened", rampBar(0.9, -0.4f, -0.1f)},
                                         BarCase{"sameLengthLouder", rampBar(0.6, 0.2f, 0.8f)}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- short loops in formats with long decoder frames --------------------------------------------

struct LongFrameCase {
    const char* name;
    const char* file;
    const char* muxer;
    const char* encoder;
};

class ShortLoopTest : public LoopSeamTest, public testing::WithParamInterface<LongFrameCase> {};

// A loop of 60 ms in a format that decodes 4096 samples or more at a time: every pass is the
// source range exactly, and the position shown never leaves the loop.
TEST_P(ShortLoopTest, EveryPassIsTheSourceRangeAndThePositionStaysInIt) {
    open();
    const LongFrameCase& c = GetParam();
    const QString file = path(c.file);
    fx::EncodeOptions o;
    o.muxer = c.muxer;
    o.encoder = c.encoder;
    ASSERT_EQ(fx::encode(fx::counter(3.0, kRate), file, o), "");
    // The decoder's frame: a read from the start gives one.
    auto probe = FfmpegMediaFile::open(file);
    ASSERT_TRUE(probe.file && probe.file->startDecoding(kRate));
    std::vector<float> decoded;
    QString error;
    ASSERT_EQ(probe.file->read(decoded, error), FfmpegMediaFile::ReadResult::ok);
    const auto decoderFrame = static_cast<int64_t>(decoded.size() / 2);
    ASSERT_GE(decoderFrame, 4096);
    // The seam reads from kSeam before A: from the first sample of a decoder frame, so that the
    // whole frame, far longer than the loop, comes with it.
    const int64_t a = 10 * decoderFrame + kSeam;
    const int64_t b = a + 2646;
    const double aSeconds = double(a) / kRate;
    const double bSeconds = double(b) / kRate;

    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{aSeconds, bSeconds});
    ASSERT_TRUE(seekAndWait(aSeconds));
    std::vector<double> shown;
    ASSERT_TRUE(playPasses(8, [&] { shown.push_back(m_player->currentTime()); }));
    for (double t : shown) {
        ASSERT_GE(t, aSeconds - 1e-9);
        ASSERT_LT(t, bSeconds);
    }

    Script script;
    for (int pass = 0; pass < 6; ++pass) {
        script.source(a, b - kSeam);
        script.fade(kSeam);
    }
    EXPECT_EQ(script.match(heard()), script.frames());
}

INSTANTIATE_TEST_SUITE_P(Formats, ShortLoopTest,
                         testing::Values(LongFrameCase{"Flac", "counter.flac", "flac", "flac"},
                                         LongFrameCase{"Alac", "counter.m4a", "ipod", "alac"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a loop at the start of the file -----------------------------------------------------------

class LoopAtStartTest : public LoopSeamTest, public testing::WithParamInterface<int64_t> {};

// With no audio (or less than a fade's worth) before the loop's start, the seam cannot
// crossfade into it; it still must not click. A loud low tone, and the loop's end placed where
// a hard cut would jump furthest.
TEST_P(LoopAtStartTest, TheSeamDoesNotClick) {
    open();
    const int64_t a = GetParam();
    const fx::Pcm pcm = fx::tone(100, 1.0, kRate, 2, 0.9);
    const std::vector<float> source = leftOf(pcm);
    const QString file = path("tone.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
    // About half a second, ending where the tone is furthest from its value at the start.
    int64_t b = a + 22'050;
    for (int64_t end = a + 22'050; end < a + 22'050 + 441; ++end) {
        const auto jump = [&](int64_t e) {
            return std::abs(source[static_cast<size_t>(2 * (e - 1))] -
                            source[static_cast<size_t>(2 * a)]);
        };
        if (jump(end) > jump(b))
            b = end;
    }
    const double toneStep = largestStep(source).size;

    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{double(a) / kRate, double(b) / kRate});
    ASSERT_TRUE(seekAndWait(double(a) / kRate));
    ASSERT_TRUE(playPasses(4));
    const std::vector<float> played = heard();
    ASSERT_GT(played.size() / 2, static_cast<size_t>(3 * (b - a)));
    const Step step = largestStep(played);
    EXPECT_LE(step.size, 2 * toneStep)
        << "a step of " << step.size << " at frame " << step.at << " (pass " << step.at / (b - a)
        << "); the tone's own largest is " << toneStep;
}

INSTANTIATE_TEST_SUITE_P(Starts, LoopAtStartTest, testing::Values(0, 4, 88),
                         [](const auto& info) { return "Frame" + std::to_string(info.param); });

// --- a loop past where the file really ends ----------------------------------------------------

struct PastEndCase {
    const char* name;
    double playFrom;
};

class LoopPastEndTest : public LoopSeamTest, public testing::WithParamInterface<PastEndCase> {};

// The header says 2.4 s, the data holds 2.0 s: a loop at 2.1–2.3 s has nothing in it. Playing
// into it ends the item as the end of the file does, instead of making empty passes forever.
TEST_P(LoopPastEndTest, PlayingIntoTheLoopEndsTheItem) {
    open("1");
    const QString file = path("overstated.wav");
    QByteArray bytes = fx::wavBytes(fx::counter(2.4, kRate));
    bytes.truncate(44 + 2 * kRate * 4);
    ASSERT_TRUE(fx::writeFile(file, bytes));
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{2.1, 2.3});
    ASSERT_TRUE(seekAndWait(GetParam().playFrom));
    m_player->play();
    ASSERT_TRUE(waitFor([&] { return m_ends > 0 || !m_failures.empty(); }));
    EXPECT_TRUE(m_failures.empty()) << m_failures.front().toStdString();
    EXPECT_EQ(m_ends, 1);
    EXPECT_EQ(m_player->timeControlStatus(), TimeControlStatus::paused);
    EXPECT_EQ(m_player->loopPassesBegun(), 0u);
}

INSTANTIATE_TEST_SUITE_P(From, LoopPastEndTest,
                         testing::Values(PastEndCase{"insideTheLoop", 2.1},
                                         PastEndCase{"beforeTheRealEnd", 1.8}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- seams that start the stretch afresh -------------------------------------------------------

struct FreshRunCase {
    const char* name;
    TimeStretchQuality quality;
    bool countIn; // else a trainer step to 0.8×
};

class FreshRunSeamTest : public LoopSeamTest, public testing::WithParamInterface<FreshRunCase> {};

// At 0.75× the seams where the stretch is started afresh: a trainer step to the next speed, or a
// count-in at every pass, which ends the run. However late or early the stretcher's latency
// brings out the end of the pass, a loud tone goes on into the next speed without a gap or a
// step, and fades out fully before a bar.
TEST_P(FreshRunSeamTest, TheSeamHasNoGapNorStep) {
    // Rubber Band is slow under the sanitizers: slower than real time, so that the decoder
    // keeps ahead.
    open("60");
    const FreshRunCase& c = GetParam();
    const fx::Pcm pcm = fx::tone(220, 2.0, kRate, 2, 0.8);
    const double toneStep = largestStep(leftOf(pcm)).size;
    const QString file = path("tone.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
    const float barLevel = 0.001f;
    m_player->setRate(0.75);
    m_player->load(file, c.quality);
    m_player->setLoop(std::pair{1.0, 1.5});
    if (c.countIn)
        m_player->setCountIn(std::vector<float>(4410, barLevel), true, false);
    else
        m_player->setNextPassSpeed(0.8);
    ASSERT_TRUE(seekAndWait(1.0));
    ASSERT_TRUE(playPasses(4));
    const std::vector<float> played = heard();
    const size_t frames = played.size() / 2;
    ASSERT_GT(frames, static_cast<size_t>(kRate * 3 / 2));
    const Step step = largestStep(played);
    EXPECT_LE(step.size, 3 * toneStep) << "a step of " << step.size << " at frame " << step.at
                                       << "; the tone's own largest is " << toneStep;
    if (c.countIn) {
        // The frame before each bar (after the first, before the first pass) ends the fade.
        int bars = 0;
        for (size_t i = 1; i < frames; ++i) {
            const bool bar = played[2 * i] == barLevel && played[2 * i + 1] == barLevel;
            if (!bar || played[2 * (i - 1)] == barLevel)
                continue;
            ++bars;
            EXPECT_LT(std::abs(played[2 * (i - 1)]), 0.01f) << "before the bar at frame " << i;
        }
        EXPECT_GE(bars, 2);
    } else {
        size_t quiet = 0;
        size_t longestQuiet = 0;
        for (size_t i = 0; i < frames; ++i) {
            quiet = std::abs(played[2 * i]) > 1e-4f ? 0 : quiet + 1;
            longestQuiet = std::max(longestQuiet, quiet);
        }
        EXPECT_LE(longestQuiet, static_cast<size_t>(kRate / 500)) << "a silent run over 2 ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seams, FreshRunSeamTest,
    testing::Values(FreshRunCase{"voiceTrainerStep", TimeStretchQuality::timeDomain, false},
                    FreshRunCase{"musicTrainerStep", TimeStretchQuality::spectral, false},
                    FreshRunCase{"voiceCountIn", TimeStretchQuality::timeDomain, true},
                    FreshRunCase{"musicCountIn", TimeStretchQuality::spectral, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a trainer step dropped after its pass was made ---------------------------------------------

class DroppedStepTest : public LoopSeamTest {};

// The decoder makes the pass after a seam ahead of time, at the trainer's next speed. When the
// trainer stops, the controller drops the step and sends its own speed again, unchanged as far as
// it knows: the player must apply it, so that the pass is heard at the speed shown.
TEST_F(DroppedStepTest, TheSpeedSentAgainIsHeardAtTheNextPass) {
    open();
    // A tone with a short 2 kHz burst at 1.1 s: one burst a pass, a loop of 0.5 s at 0.5×.
    fx::Pcm pcm = fx::tone(440, 2.0, kRate, 2, 0.2);
    for (int64_t i = static_cast<int64_t>(1.1 * kRate); i < static_cast<int64_t>(1.11 * kRate);
         ++i) {
        const double burst = 0.3 * std::sin(2 * M_PI * 2000 * static_cast<double>(i) / kRate);
        for (size_t c = 0; c < 2; ++c) {
            int16_t& s = pcm.samples[static_cast<size_t>(2 * i) + c];
            s = static_cast<int16_t>(
                std::clamp<long>(s + std::lrint(burst * 32767), -32768, 32767));
        }
    }
    const QString file = path("burst.wav");
    ASSERT_TRUE(fx::writeFile(file, fx::wavBytes(pcm)));
    m_player->setRate(0.5);
    m_player->load(file, TimeStretchQuality::timeDomain);
    m_player->setLoop(std::pair{1.0, 1.5});
    ASSERT_TRUE(seekAndWait(1.0));
    m_player->setNextPassSpeed(1.0);
    m_player->play();
    // Near the seam the next pass is made already, at 1.0×.
    ASSERT_TRUE(waitFor([&] { return m_player->currentTime() >= 1.45; }));
    m_player->setNextPassSpeed(std::nullopt);
    m_player->setRate(0.5);
    ASSERT_TRUE(playPasses(4));
    const std::vector<float> played = heard();

    // The start of each burst, in 10 ms windows (a 2 kHz component well above the tone's).
    const size_t window = kRate / 100;
    std::vector<double> bursts;
    for (size_t w = 0; (w + window) * 2 <= played.size(); w += window) {
        double re = 0;
        double im = 0;
        for (size_t i = 0; i < window; ++i) {
            const double phase = 2 * M_PI * 2000 * static_cast<double>(i) / kRate;
            re += played[2 * (w + i)] * std::cos(phase);
            im += played[2 * (w + i)] * std::sin(phase);
        }
        const double t = static_cast<double>(w) / kRate;
        if (2 * std::hypot(re, im) / static_cast<double>(window) > 0.05 &&
            (bursts.empty() || t - bursts.back() > 0.2))
            bursts.push_back(t);
    }
    ASSERT_GE(bursts.size(), 3u);
    for (size_t k = 1; k < bursts.size(); ++k)
        EXPECT_NEAR(bursts[k] - bursts[k - 1], 1.0, 0.03)
            << "between bursts " << k - 1 << " and " << k;
}

} // namespace
