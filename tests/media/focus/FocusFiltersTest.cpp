// SPDX-License-Identifier: GPL-3.0-or-later
// The focus's small parts, each on a property it promises: the bass band's pass band and what
// it leaves an octave above, every equaliser band at its frequency whatever the others do, the
// make-up gain's level, limits and pace, the channel comparison's threshold, and the focused
// stretcher keeping the stream in step.
#include "dsp/Fft.h"
#include "focus/BassBand.h"
#include "focus/ChannelComparison.h"
#include "focus/Equaliser.h"
#include "focus/FocusedStretcher.h"
#include "focus/LevelMatch.h"

#include "FocusFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace lentara;
namespace ff = lentara::focusfixtures;

namespace {

// A sine on both channels, `seconds` long.
std::vector<float> sine(double frequency, int rate, double seconds, double level = 0.25) {
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(level * std::sin(2 * M_PI * frequency * i / rate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

// The gain a filter gives a sine, in dB, measured over its second half (settled).
template <typename Filter>
double measuredGainDb(Filter& filter, double frequency, int rate) {
    std::vector<float> in = sine(frequency, rate, 0.5);
    std::vector<float> out = in;
    filter.reset();
    filter.process(out);
    const size_t half = in.size() / 2;
    return ff::decibels(ff::energy(out, half) / ff::energy(in, half));
}

// --- the bass band ----------------------------------------------------------------------------

struct BandPoint {
    std::string name;
    double frequency;
    double atLeastDb;
    double atMostDb;
};

class BassBandResponse : public testing::TestWithParam<std::tuple<BandPoint, int>> {};

// A bass line keeps its notes and first harmonics; an octave above the band and beyond,
// everything is at least 24 dB down.
TEST_P(BassBandResponse, KeepsTheBassAndLeavesLittleAnOctaveAbove) {
    const auto& [point, rate] = GetParam();
    BassBand band(rate);
    EXPECT_GE(band.magnitudeDb(point.frequency), point.atLeastDb);
    EXPECT_LE(band.magnitudeDb(point.frequency), point.atMostDb);
    // What a sine comes out at, where it is above the float's own noise.
    const double measured = measuredGainDb(band, point.frequency, rate);
    if (band.magnitudeDb(point.frequency) > -100)
        EXPECT_NEAR(measured, band.magnitudeDb(point.frequency), 0.2);
    EXPECT_LE(measured, point.atMostDb);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BassBandResponse,
    testing::Combine(testing::Values(BandPoint{"LowE41Hz", 41.2, -1, 1},
                                     BandPoint{"Octave82Hz", 82.4, -1, 1},
                                     BandPoint{"ThirdHarmonic124Hz", 123.6, -1, 1},
                                     BandPoint{"FourthHarmonic165Hz", 164.8, -1, 1},
                                     BandPoint{"Edge200Hz", 200, -1, 1},
                                     BandPoint{"OctaveAbove500Hz", 500, -1000, -24},
                                     BandPoint{"Voice1kHz", 1000, -1000, -60},
                                     BandPoint{"Cymbal8kHz", 8000, -1000, -100}),
                     testing::Values(44100, 48000)),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param));
    });

// Energy of one channel of interleaved stereo from `from` hertz up, by one transform of all of it.
double energyAbove(const std::vector<float>& interleaved, double from, int rate) {
    size_t size = 16;
    while (size < interleaved.size() / 2)
        size *= 2;
    Fft fft(size);
    std::fill(fft.samples().begin(), fft.samples().end(), 0.0f);
    for (size_t i = 0; i < interleaved.size() / 2; ++i)
        fft.samples()[i] = interleaved[2 * i];
    fft.forward();
    double sum = 0;
    for (size_t k = 0; k < fft.bins().size(); ++k)
        if (static_cast<double>(k) * rate / static_cast<double>(size) >= from)
            sum += std::norm(fft.bins()[k]);
    return sum;
}

// On the generated parts: the bass loses at most a decibel to the band, and what the voice, the
// guitar and the flute have an octave above it and higher is at least 24 dB down.
TEST(BassBandOnMusic, KeepsTheBassAndLeavesLittleOfTheRestAnOctaveAbove) {
    constexpr int kRate = 48000;
    QTemporaryDir folder;
    const auto stems = ff::renderStems(folder.path(), kRate, 4);
    if (!stems)
        GTEST_SKIP() << "fluidsynth or espeak-ng could not render the parts";
    std::vector<float> bass = stems->bassStereo();
    const std::vector<float> bassBefore = bass;
    BassBand band(kRate);
    band.process(bass);
    const double bassDb = ff::decibels(ff::energy(bass) / ff::energy(bassBefore));
    std::vector<float> rest = stems->voiceStereo();
    const std::vector<float> left = stems->leftStereo();
    for (size_t i = 0; i < rest.size(); ++i)
        rest[i] += left[i];
    const std::vector<float> restBefore = rest;
    band.reset();
    band.process(rest);
    const double octave = 2 * BassBand::kCutoff;
    const double restDb =
        ff::decibels(energyAbove(rest, octave, kRate) / energyAbove(restBefore, octave, kRate));
    std::printf("bass %.2f dB; the rest from %.0f Hz up %.1f dB\n", bassDb, octave, restDb);
    EXPECT_GE(bassDb, -1);
    EXPECT_LE(bassDb, 1);
    EXPECT_LE(restDb, -24);
}

// --- the equaliser ----------------------------------------------------------------------------

struct EqualiserCase {
    std::string name;
    std::array<double, EqualiserSettings::kBands> gains;
};

class EqualiserBands : public testing::TestWithParam<std::tuple<EqualiserCase, int>> {};

// Every band is within half a decibel of its gain at its frequency, set alone or beside
// neighbours that pull the other way, in the curve and in what a sine there comes out at.
TEST_P(EqualiserBands, MeetsEveryBandsGainAtItsFrequency) {
    const auto& [c, rate] = GetParam();
    EqualiserSettings settings;
    settings.gains = c.gains;
    Equaliser equaliser(rate);
    equaliser.setSettings(settings);
    for (size_t band = 0; band < EqualiserSettings::kBands; ++band) {
        const double frequency = EqualiserSettings::kFrequencies[band];
        EXPECT_NEAR(equaliser.magnitudeDb(frequency), c.gains[band], 0.5) << frequency << " Hz";
        EXPECT_NEAR(measuredGainDb(equaliser, frequency, rate), c.gains[band], 0.5)
            << frequency << " Hz";
    }
}

std::vector<EqualiserCase> equaliserCases() {
    std::vector<EqualiserCase> cases = {
        {"LowShelfUp", {12, 0, 0, 0, 0}},
        {"LowShelfDown", {-12, 0, 0, 0, 0}},
        {"Peak400Up", {0, 12, 0, 0, 0}},
        {"Peak1500Down", {0, 0, -12, 0, 0}},
        {"Peak4000Up", {0, 0, 0, 12, 0}},
        {"HighShelfDown", {0, 0, 0, 0, -12}},
        {"AllUp", {12, 12, 12, 12, 12}},
        {"AllDown", {-12, -12, -12, -12, -12}},
        {"Alternating", {12, -12, 12, -12, 12}},
        {"AlternatingOther", {-12, 12, -12, 12, -12}},
        {"BassCutVoiceLift", {-9, -3, 6, 4.5, -1.5}},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> gain(-12, 12);
    for (int i = 0; i < 6; ++i) {
        EqualiserCase c{"Random" + std::to_string(i), {}};
        for (double& g : c.gains)
            g = std::round(gain(random) * 2) / 2;
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Settings, EqualiserBands,
                         testing::Combine(testing::ValuesIn(equaliserCases()),
                                          testing::Values(44100, 48000)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A stream filtered in pieces is the stream filtered at once: the state carries over.
TEST(EqualiserStream, InPiecesIsAtOnce) {
    EqualiserSettings settings;
    settings.gains = {6, -4, 3, -8, 10};
    Equaliser whole(48000);
    Equaliser pieces(48000);
    whole.setSettings(settings);
    pieces.setSettings(settings);
    std::vector<float> once = sine(97, 48000, 0.3);
    for (size_t i = 0; i < once.size(); ++i)
        once[i] += 0.1f * static_cast<float>(std::sin(i * 0.37));
    std::vector<float> split = once;
    whole.process(once);
    for (size_t at = 0, n = 2; at < split.size(); at += n, n = n * 3 % 997 * 2 + 2)
        pieces.process(std::span(split).subspan(at, std::min(n, split.size() - at)));
    EXPECT_EQ(once, split);
}

// --- the make-up gain -------------------------------------------------------------------------

struct LevelCase {
    std::string name;
    double partDb; // the part's level against the mix
    double expectedDb;
};

class LevelMatchLevel : public testing::TestWithParam<LevelCase> {};

// A part some decibels under its mix is brought back up by as much, at most 12 dB, never down.
TEST_P(LevelMatchLevel, BringsThePartBackUpWithinTheLimit) {
    const LevelCase& c = GetParam();
    constexpr int kRate = 48000;
    const std::vector<float> mix = sine(440, kRate, 8, 0.2);
    std::vector<float> part = mix;
    const auto scale = static_cast<float>(std::pow(10.0, c.partDb / 20));
    for (float& s : part)
        s *= scale;
    LevelMatch level(kRate);
    level.process(mix, part);
    EXPECT_NEAR(level.gainDb(), c.expectedDb, 0.25);
    // The last second is the part at the mix's level, or as near as the limit lets it.
    const size_t last = part.size() - 2 * kRate;
    EXPECT_NEAR(ff::decibels(ff::energy(part, last) / ff::energy(mix, last)),
                c.partDb + c.expectedDb, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMatchLevel,
                         testing::Values(LevelCase{"Same", 0, 0}, LevelCase{"SixDown", -6, 6},
                                         LevelCase{"TwelveDown", -12, 12},
                                         LevelCase{"TwentyDownLimited", -20, 12},
                                         LevelCase{"LouderNotCut", 3, 0}),
                         [](const auto& info) { return info.param.name; });

// The gain starts where the first estimate says, then moves at most 6 dB a second, and never
// takes the part past the ceiling.
TEST(LevelMatchPace, StartsAtTheEstimateMovesSlowlyAndKeepsUnderTheCeiling) {
    constexpr int kRate = 48000;
    LevelMatch level(kRate);
    // A second of a part 9 dB down: the estimate, straight away.
    const std::vector<float> mix = sine(220, kRate, 1, 0.3);
    std::vector<float> part = mix;
    for (float& s : part)
        s *= static_cast<float>(std::pow(10.0, -9.0 / 20));
    level.process(mix, part);
    EXPECT_NEAR(level.gainDb(), 9, 0.25);
    // Then the part 3 dB down: a second later the gain has come down by at most 6 dB.
    std::vector<float> louder = mix;
    for (float& s : louder)
        s *= static_cast<float>(std::pow(10.0, -3.0 / 20));
    double before = level.gainDb();
    for (size_t at = 0; at < louder.size(); at += 2 * LevelMatch::kBlockFrames) {
        const size_t n = 2 * LevelMatch::kBlockFrames;
        level.process(std::span(mix).subspan(at, n), std::span(louder).subspan(at, n));
        EXPECT_LE(std::abs(level.gainDb() - before),
                  LevelMatch::kSlewDbPerSecond * LevelMatch::kBlockFrames / kRate + 1e-9);
        before = level.gainDb();
    }
    EXPECT_GT(level.gainDb(), 3);
    // A part that peaks near full scale is held under the ceiling.
    std::vector<float> loud = sine(220, kRate, 1, 0.9);
    const std::vector<float> loudMix = loud;
    level.process(loudMix, loud);
    float peak = 0;
    for (const float s : loud)
        peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, LevelMatch::kCeiling + 1e-6f);
}

// --- the channel comparison ----------------------------------------------------------------------

struct ChannelCase {
    std::string name;
    // Right = left·(1 + mismatch) + a little of its own; seconds of differing channels at `at`.
    double mismatchDb;
    double level;
    bool distinct;
};

class ChannelsAlike : public testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelsAlike, TellsDifferingChannelsByTheThreshold) {
    const ChannelCase& c = GetParam();
    constexpr int kRate = 44100;
    std::vector<float> frames = sine(330, kRate, 3, c.level);
    const auto mismatch =
        static_cast<float>(c.mismatchDb <= -200 ? 0 : std::pow(10.0, c.mismatchDb / 20));
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i + 1] = frames[2 * i] * (1 + mismatch);
    ChannelComparison comparison(kRate);
    comparison.push(frames);
    comparison.finish();
    EXPECT_EQ(comparison.distinct(), c.distinct);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelsAlike,
                         testing::Values(ChannelCase{"Identical", -300, 0.5, false},
                                         ChannelCase{"SeventyDown", -70, 0.5, false},
                                         ChannelCase{"FiftyDown", -50, 0.5, true},
                                         ChannelCase{"TwentyDown", -20, 0.5, true},
                                         ChannelCase{"QuietRounding", -40, 0.0001, false},
                                         ChannelCase{"Silence", -300, 0, false}),
                         [](const auto& info) { return info.param.name; });

// One window of stereo in a long file of equal channels makes it distinct.
TEST(ChannelsAlikeOverAFile, OneDifferingWindowIsEnough) {
    constexpr int kRate = 48000;
    std::vector<float> frames = sine(200, kRate, 10, 0.3);
    for (size_t i = 5 * kRate; i < static_cast<size_t>(5.5 * kRate); ++i)
        frames[2 * i + 1] = 0;
    ChannelComparison comparison(kRate);
    comparison.push(frames);
    EXPECT_TRUE(comparison.distinct());
}

// --- the focused stretcher --------------------------------------------------------------------

struct InStepCase {
    std::string name;
    FocusMode mode;
    bool sameChannels; // else the right channel is silent
};

class FocusedInStep : public testing::TestWithParam<InStepCase> {};

// What comes out is frame for frame what went in, when the focus keeps all of it: no latency,
// nothing lost at the end, whatever the pieces it is pushed and pulled in.
TEST_P(FocusedInStep, OutputIsInStepWithTheInput) {
    const InStepCase& c = GetParam();
    constexpr int kRate = 48000;
    auto inner = makePassThrough();
    FocusedStretcher focused(kRate);
    focused.setInner(inner.get());
    focused.configure(c.mode, EqualiserSettings{});
    focused.reset();
    focused.setRate(1.0);
    const size_t frames = 2 * kRate + 123;
    std::vector<float> in(2 * frames);
    uint32_t state = 5;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        in[2 * i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.4f;
        in[2 * i + 1] = c.sameChannels ? in[2 * i] : 0.0f;
    }
    std::vector<float> out;
    std::vector<float> piece(2 * 700);
    for (size_t at = 0, n = 1; at < frames; at += n, n = n * 5 % 1400 + 1) {
        n = std::min(n, frames - at);
        focused.push(in.data() + 2 * at, n);
        while (const size_t got = focused.pull(piece.data(), 700))
            out.insert(out.end(), piece.begin(), piece.begin() + 2 * got);
    }
    focused.finish();
    while (const size_t got = focused.pull(piece.data(), 700))
        out.insert(out.end(), piece.begin(), piece.begin() + 2 * got);
    ASSERT_EQ(out.size(), in.size());
    std::vector<float> error(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        error[i] = out[i] - in[i];
    // Apart from the make-up gain's work, which a whole part does not need.
    EXPECT_LT(ff::decibels(ff::energy(error) / ff::energy(in)), -50);
    EXPECT_GT(focused.preRollFrames(), inner->preRollFrames());
}

INSTANTIATE_TEST_SUITE_P(Modes, FocusedInStep,
                         testing::Values(InStepCase{"CentreOfCentre", FocusMode::centre, true},
                                         InStepCase{"WithoutCentreOfASide",
                                                    FocusMode::withoutCentre, false},
                                         InStepCase{"SidesOfASide", FocusMode::sides, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
