// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: each drum voice checked to the sample against its reference,
// voice by voice; the references and helpers are shared by all of them.
#include "metronome/DrumSynth.h"

#include "metronome/Biquad.h"
#include "metronome/DrumVoiceBank.h"
#include "metronome/SeededNoise.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>

using namespace lentara;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Builds a bank once per sample rate and shares it between tests, since rendering every voice is
// slow to repeat. `std::map` never moves its nodes, so references already handed out survive later
// insertions.
const DrumVoiceBank& bankAt(double sampleRate) {
    static std::map<double, DrumVoiceBank> banks;
    auto found = banks.find(sampleRate);
    if (found == banks.end()) {
        found = banks.emplace(sampleRate, DrumVoiceBank(sampleRate)).first;
    }
    return found->second;
}

// ---------------------------------------------------------------------------------------------
// Reference filter: the cookbook formulas in 64-bit, run as a direct-form-I difference equation.

enum class FilterType { lowPass, highPass, bandPass };

// The five coefficients are stored already divided by a0. x1 and x2 hold the last two inputs, y1
// and y2 the last two outputs, all zero at the start.
struct ReferenceFilter {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    ReferenceFilter(FilterType type, double cutoff, double q, double sampleRate) {
        // Applies the same limits that the cutoff test expects of `Biquad`: 9000 Hz at a rate of
        // 16000 becomes 7200, and 5 Hz becomes 20. Without them the coefficient comparison would
        // fail for such rows.
        const double f = std::min(0.45 * sampleRate, std::max(20.0, cutoff));
        const double w = kTwoPi * f / sampleRate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
        switch (type) {
        case FilterType::lowPass:
            // The numerator sums to 2(1 − c)/a0, the same as 1 + a1 + a2, so a constant input
            // passes with gain 1.
            b0 = b2 = (1 - c) / 2 / a0;
            b1 = (1 - c) / a0;
            break;
        case FilterType::highPass:
            // Here b0 + b1 + b2 is 0, so a constant input is removed entirely.
            b0 = b2 = (1 + c) / 2 / a0;
            b1 = -(1 + c) / a0;
            break;
        case FilterType::bandPass:
            // Also sums to 0, which blocks a constant input; the gain reaches 1 at the centre
            // frequency.
            b0 = alpha / a0;
            b1 = 0;
            b2 = -alpha / a0;
            break;
        }
    }

    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value is shifted before the newer one is overwritten; swapped, both slots
        // would hold the current sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad makeFilter(FilterType type, float cutoff, float q, float sampleRate) {
    switch (type) {
    case FilterType::lowPass:
        return Biquad::lowPass(cutoff, q, sampleRate);
    case FilterType::highPass:
        return Biquad::highPass(cutoff, q, sampleRate);
    case FilterType::bandPass:
        return Biquad::bandPass(cutoff, q, sampleRate);
    }
    // Reached by none of the three enumerators; it gives the function a return value on every
    // path.
    return {};
}

// ---------------------------------------------------------------------------------------------
// Biquad

struct FilterCase {
    FilterType type;
    float cutoff;
    float q;
    float sampleRate;
};

// Both tests below run over the same table: first the coefficients alone, then the filter in
// motion.
class BiquadCoefficientTest : public testing::TestWithParam<FilterCase> {};

TEST_P(BiquadCoefficientTest, MatchesCookbookFormulas) {
    const FilterCase& c = GetParam();
    const Biquad filter = makeFilter(c.type, c.cutoff, c.q, c.sampleRate);
    const ReferenceFilter reference(c.type, c.cutoff, c.q, c.sampleRate);
    // The reference is computed in 64-bit and the filter stores 32-bit values, so they agree only
    // within a rounding margin.
    EXPECT_NEAR(filter.b0, reference.b0, 2e-6);
    EXPECT_NEAR(filter.b1, reference.b1, 2e-6);
    EXPECT_NEAR(filter.b2, reference.b2, 2e-6);
    EXPECT_NEAR(filter.a1, reference.a1, 2e-6);
    EXPECT_NEAR(filter.a2, reference.a2, 2e-6);
    EXPECT_EQ(filter.z1, 0.0f);
    EXPECT_EQ(filter.z2, 0.0f);
}

// Transposed direct form II computes the same difference equation as direct form I.
TEST_P(BiquadCoefficientTest, ImpulseResponseMatchesDifferenceEquation) {
    const FilterCase& c = GetParam();
    Biquad filter = makeFilter(c.type, c.cutoff, c.q, c.sampleRate);
    ReferenceFilter reference(c.type, c.cutoff, c.q, c.sampleRate);
    // The filter's own 32-bit coefficients: a 20 Hz section is sensitive to their rounding.
    reference.b0 = filter.b0;
    // The constructor's 64-bit values are replaced, leaving the form of the recursion as the only
    // difference between the two filters.
    reference.b1 = filter.b1;
    reference.b2 = filter.b2;
    reference.a1 = filter.a1;
    reference.a2 = filter.a2;
    for (int i = 0; i < 400; ++i) {
        // A unit impulse at sample 0, then −0.5 at samples 5, 42, 79 and so on, so new input also
        // arrives while the filter is still ringing from earlier input.
        const float x = i == 0 ? 1.0f : (i % 37 == 5 ? -0.5f : 0.0f);
        EXPECT_NEAR(filter.process(x), reference.process(x), 1e-5) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Biquad, BiquadCoefficientTest,
                         testing::ValuesIn(std::vector<FilterCase>{
                             {FilterType::lowPass, 3500, 0.7071f, 48000},
                             {FilterType::lowPass, 900, 0.6f, 44100},
                             {FilterType::highPass, 1800, 0.7071f, 48000},
                             {FilterType::highPass, 8000, 0.7071f, 44100},
                             {FilterType::bandPass, 4500, 0.6f, 48000},
                             {FilterType::bandPass, 2400, 3.0f, 44100},
                             {FilterType::bandPass, 9000, 0.9f, 16000},
                             {FilterType::lowPass, 5, 0.7071f, 48000},
                         }));

// `madeAt` is the cutoff expected after limiting; it equals `requested` when that is already in
// range.
struct CutoffCase {
    float requested;
    float sampleRate;
    float madeAt;
};

class BiquadCutoffTest : public testing::TestWithParam<CutoffCase> {};

TEST_P(BiquadCutoffTest, CutoffIsLimitedTo20HzAnd045TimesTheRate) {
    const CutoffCase& c = GetParam();
    EXPECT_EQ(Biquad::limitedCutoff(c.requested, c.sampleRate), c.madeAt);
    // Asking for an out-of-range cutoff must give bit-identical coefficients to asking for the
    // limit itself, in all three filter types, which shows that each factory applies the limit.
    for (FilterType type : {FilterType::lowPass, FilterType::highPass, FilterType::bandPass}) {
        const Biquad asked = makeFilter(type, c.requested, 0.9f, c.sampleRate);
        const Biquad made = makeFilter(type, c.madeAt, 0.9f, c.sampleRate);
        EXPECT_EQ(asked.b0, made.b0);
        EXPECT_EQ(asked.b1, made.b1);
        EXPECT_EQ(asked.b2, made.b2);
        EXPECT_EQ(asked.a1, made.a1);
        EXPECT_EQ(asked.a2, made.a2);
    }
}

// 0.45 × 44100 is 19845, so the rows 19845 and 19846 sit on and just above the upper limit; 20 and
// 19.5 do the same for the lower one. Zero and negative requests also end at 20.
INSTANTIATE_TEST_SUITE_P(Biquad, BiquadCutoffTest,
                         testing::ValuesIn(std::vector<CutoffCase>{
                             {9000, 16000, 7200}, // the hats' band-pass at 16 kHz
                             {30000, 48000, 21600},
                             {19845, 44100, 19845},
                             {19846, 44100, 19845},
                             {1000, 48000, 1000},
                             {20, 48000, 20},
                             {19.5f, 48000, 20},
                             {0, 48000, 20},
                             {-300, 44100, 20},
                         }));

TEST(Biquad, StateUpdatesUseTheStateFromBeforeTheSample) {
    // In order b0, b1, b2, a1, a2, z1, z2. All are sums of powers of two, so the arithmetic is
    // exact and plain equality can be used.
    Biquad filter{0.5f, 0.25f, 0.125f, -0.5f, 0.25f, 0.0f, 0.0f};
    // y0 = 0.5; z1 = 0.25 + 0.25 = 0.5; z2 = 0.125 − 0.125 = 0.
    EXPECT_EQ(filter.process(1.0f), 0.5f);
    EXPECT_EQ(filter.z1, 0.5f);
    EXPECT_EQ(filter.z2, 0.0f);
    // y1 = 0.5; z1 = 0 + 0.25 + 0 = 0.25; z2 = 0 − 0.125.
    EXPECT_EQ(filter.process(0.0f), 0.5f);
    // This sample exposes a wrong update order: with the new z2 of −0.125 used instead of the old
    // 0, z1 would come out as 0.125.
    EXPECT_EQ(filter.z1, 0.25f);
    EXPECT_EQ(filter.z2, -0.125f);
}

// ---------------------------------------------------------------------------------------------
// SquareOscillator

struct OscillatorCase {
    float frequency;
    float sampleRate;
    std::vector<float> expected;
};

class SquareOscillatorTest : public testing::TestWithParam<OscillatorCase> {};

// The first value belongs to the phase after one step, not to phase 0. At 1000 Hz and a rate of
// 4000 the phase steps by 0.25, so phase 0 is first heard as the fourth value, after wrapping.
TEST_P(SquareOscillatorTest, AdvancesBeforeReturning) {
    const OscillatorCase& c = GetParam();
    SquareOscillator oscillator(c.frequency, c.sampleRate);
    std::vector<float> values;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        values.push_back(oscillator.next());
    }
    EXPECT_EQ(values, c.expected);
}

INSTANTIATE_TEST_SUITE_P(SquareOscillator, SquareOscillatorTest,
                         testing::ValuesIn(std::vector<OscillatorCase>{
                             // Phases 0.25, 0.5, 0.75, 0 (wrapped), 0.25 …
                             {1000, 4000, {1, -1, -1, 1, 1, -1, -1, 1}},
                             // Phases 0.375, 0.75, 0.125, 0.5, 0.875, 0.25, 0.625, 0
                             {3000, 8000, {1, -1, 1, -1, -1, 1, -1, 1}},
                             // Phase 0 never advances: always below one half.
                             {0, 48000, {1, 1, 1}},
                         }));

// ---------------------------------------------------------------------------------------------
// SeededNoise

struct SeedCase {
    const char* text;
    quint32 expected;
};

class SeededNoiseSeedTest : public testing::TestWithParam<SeedCase> {};

// The hash runs over UTF-8 bytes rather than UTF-16 units, so the accented row goes through two
// rounds.
TEST_P(SeededNoiseSeedTest, IsFnv1aOverUtf8) {
    EXPECT_EQ(SeededNoise::seed(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// The last row is a text whose hash is 0. The seed is returned as it is, not replaced, although a
// generator started from 0 never leaves it.
INSTANTIATE_TEST_SUITE_P(SeededNoise, SeededNoiseSeedTest,
                         testing::ValuesIn(std::vector<SeedCase>{
                             // Published FNV-1a test vectors.
                             {"", 0x811C9DC5u},
                             {"a", 0xE40C292Cu},
                             {"foobar", 0xBF9CF968u},
                             // Two UTF-8 bytes, C3 A9.
                             {"\xC3\xA9", 0x1E9DE8C1u},
                             {"rock", 0x3A1B4AB4u},
                             {"ppkttia", 0u},
                         }));

// Traced by hand: 1 ^ (1 << 13) = 8193; the right shift by 17 adds nothing; 8193 ^ (8193 << 5) =
// 8193 ^ 262176 = 270369. A generator that returned its value before advancing would give the
// value for state 1.
TEST(SeededNoise, FirstValueIsOfTheAdvancedState) {
    // Xorshift (13, 17, 5) from 1 gives 270369 first.
    SeededNoise noise{1};
    const float value = noise.nextSigned();
    EXPECT_EQ(noise.state, 270369u);
    // The 32-bit state is divided by 2^31 and lowered by 1, which maps it onto −1 to 1; here that
    // is about −0.99987.
    EXPECT_NEAR(value, 270369.0 / 2147483648.0 - 1.0, 1e-7);
}

// Two generators with one seed must agree value for value, as the voices need the same noise on
// every rendering.
TEST(SeededNoise, StaysInRangeAndIsReproducible) {
    SeededNoise a{0x6B69636Bu};
    SeededNoise b{0x6B69636Bu};
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const float x = a.nextSigned();
        ASSERT_EQ(x, b.nextSigned());
        ASSERT_GE(x, -1.0f);
        ASSERT_LE(x, 1.0f);
        sum += x;
    }
    // Evenly spread values between −1 and 1 have a deviation of about 0.577, so the mean of 100000
    // deviates by about 0.0018; 0.01 leaves ample room. The seed is fixed, so the outcome does not
    // vary between runs.
    EXPECT_NEAR(sum / 100000, 0.0, 0.01);
}

// Shifts and XORs of 0 stay 0, so the output is a constant 0 / 2^31 − 1 = −1.
TEST(SeededNoise, ZeroStateStaysZero) {
    SeededNoise noise{0};
    EXPECT_EQ(noise.nextSigned(), -1.0f);
    EXPECT_EQ(noise.state, 0u);
}

// ---------------------------------------------------------------------------------------------
// Common post-processing

struct FadeCase {
    std::vector<float> input;
    double sampleRate;
    std::vector<float> expected;
};

class FadedOutTest : public testing::TestWithParam<FadeCase> {};

TEST_P(FadedOutTest, RampsTheLastTenMilliseconds) {
    const FadeCase& c = GetParam();
    const std::vector<float> faded = DrumSynth::fadedOut(c.input, c.sampleRate);
    // `Pointwise` also requires equal lengths, so a fade that dropped or added samples would fail
    // here.
    EXPECT_THAT(faded, testing::Pointwise(testing::FloatNear(1e-6f), c.expected));
    // The fade is a hundredth of the rate in samples, so at least one sample is faded from 100 Hz
    // up. The empty check keeps `back()` off an empty vector.
    if (c.sampleRate >= 100 && !faded.empty()) {
        EXPECT_EQ(faded.back(), 0.0f);
    }
}

// The k-th of n faded samples, counting from 1, is multiplied by 1 − k/n. Four samples of 2 with n
// limited to 4 get 0.75, 0.5, 0.25 and 0, hence 1.5, 1, 0.5 and 0.
INSTANTIATE_TEST_SUITE_P(
    DrumSynth, FadedOutTest,
    testing::ValuesIn(std::vector<FadeCase>{
        // Shorter than the 480-sample fade: the whole buffer fades, ending in 0.
        {{2, 2, 2, 2}, 48000, {1.5f, 1.0f, 0.5f, 0.0f}},
        {{3}, 48000, {0}},
        // 500 Hz: a 5-sample fade.
        {{1, 1, 1, 1, 1, 1, 1}, 500, {1, 1, 0.8f, 0.6f, 0.4f, 0.2f, 0}},
        // 100 Hz: a 1-sample fade.
        {{1, -1, 1}, 100, {1, -1, 0}},
        // Below 100 Hz there is no fade at all.
        {{1, 1}, 99, {1, 1}},
        {{}, 48000, {}},
    }));

TEST(DrumSynth, FadeOfAFullLayerStartsTenMillisecondsBeforeTheEnd) {
    const std::vector<float> faded = DrumSynth::fadedOut(std::vector<float>(1000, 1.0f), 48000);
    // 1000 − 480 = 520 is the first faded sample and 519 the last untouched one. Sample 759 is the
    // 240th of 480, so its gain is one half.
    EXPECT_EQ(faded[519], 1.0f);
    EXPECT_FLOAT_EQ(faded[520], 1.0f - 1.0f / 480);
    EXPECT_FLOAT_EQ(faded[759], 0.5f);
    EXPECT_EQ(faded[999], 0.0f);
}

TEST(DrumSynth, NormalisedScalesToThePeak) {
    // The peak is taken by magnitude: 2 from the −2, so the gain is 0.8 / 2 = 0.4 and signs are
    // kept.
    EXPECT_EQ(DrumSynth::normalised({0.5f, -2.0f, 1.0f}, 0.8f),
              (std::vector<float>{0.2f, -0.8f, 0.4f}));
    // All zero or empty: unchanged, no division by zero.
    EXPECT_EQ(DrumSynth::normalised({0.0f, -0.0f, 0.0f}, 0.8f),
              (std::vector<float>{0.0f, -0.0f, 0.0f}));
    // −0 compares equal to 0, so the comparison above cannot see a lost sign; the sign bit can.
    EXPECT_TRUE(std::signbit(DrumSynth::normalised({0.0f, -0.0f}, 0.8f)[1]));
    EXPECT_TRUE(DrumSynth::normalised({}, 0.8f).empty());
}

// ---------------------------------------------------------------------------------------------
// Voices: lengths, peaks, last samples, soft layers

struct LayerCase {
    DrumVoice voice;
    double sampleRate;
    // In samples: the kick's 0.5 s is 24000 at 48000 Hz and 22050 at 44100 Hz.
    size_t length;
    float peak;
};

// GoogleTest finds this overload through the argument's namespace and prints the voice and rate in
// failures instead of the struct's raw bytes.
void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << rawValue(c.voice).toStdString() << " at " << c.sampleRate;
}

class DrumLayerTest : public testing::TestWithParam<LayerCase> {};

TEST_P(DrumLayerTest, HardLayerHasLengthPeakAndSilentEnd) {
    const LayerCase& c = GetParam();
    const std::vector<float>& hard = bankAt(c.sampleRate)[c.voice];
    // An assertion, so that an empty layer ends the test before `back()` is called on it.
    ASSERT_EQ(hard.size(), c.length);
    EXPECT_NEAR(DrumSynth::peak(hard), c.peak, c.peak * 1e-6);
    // Exact, because the fade multiplies the last sample by 0 and scaling to the peak keeps it
    // there; the sound ends without a step.
    EXPECT_EQ(hard.back(), 0.0f);
}

TEST_P(DrumLayerTest, SoftLayerIsSixTenthsOfTheHardPeak) {
    const LayerCase& c = GetParam();
    const DrumVoiceBank& bank = bankAt(c.sampleRate);
    const std::vector<float>& hard = bank[c.voice];
    const std::vector<float>& soft = bank.soft(c.voice);
    ASSERT_EQ(soft.size(), hard.size());
    // For the kick this is 0.6 × 0.95 = 0.57. The tolerance scales with the peak, as the rounding
    // error does.
    EXPECT_NEAR(DrumSynth::peak(soft), 0.6f * DrumSynth::peak(hard), c.peak * 1e-6);
    // The two clicks get no low-pass in their soft layer, so every sample must be a plain 0.6 of
    // the hard one.
    if (c.voice == DrumVoice::clickHigh || c.voice == DrumVoice::clickLow) {
        for (size_t i = 0; i < hard.size(); ++i) {
            ASSERT_NEAR(soft[i], 0.6f * hard[i], 1e-7) << i;
        }
    } else {
        // Low-passed, so not just a scaled copy.
        double difference = 0;
        for (size_t i = 0; i < hard.size(); ++i) {
            difference = std::max(difference, std::fabs(double(soft[i]) - 0.6 * hard[i]));
        }
        // One sample differing by more than 0.01 is enough to show that the filter ran; which
        // filter it was is checked in SoftLayersUseTheirOwnLowPass.
        EXPECT_GT(difference, 0.01);
    }
}

// Exact equality holds only because the noise starts from a fixed seed at each rendering; state
// kept between calls would break it.
TEST_P(DrumLayerTest, RenderingIsDeterministicAndMatchesTheBank) {
    const LayerCase& c = GetParam();
    const std::vector<float> first = DrumSynth::render(c.voice, c.sampleRate);
    const std::vector<float> second = DrumSynth::render(c.voice, c.sampleRate);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, bankAt(c.sampleRate)[c.voice]);
    EXPECT_EQ(DrumSynth::renderSoft(c.voice, c.sampleRate), bankAt(c.sampleRate).soft(c.voice));
}

// Lengths follow from each voice's duration times the rate: the closed hat's 0.13 s gives 6240 and
// 5733, the ride's full second gives the rate itself.
INSTANTIATE_TEST_SUITE_P(DrumSynth, DrumLayerTest,
                         testing::ValuesIn(std::vector<LayerCase>{
                             {DrumVoice::clickHigh, 48000, 2400, 0.8f},
                             {DrumVoice::clickLow, 48000, 2400, 0.7f},
                             {DrumVoice::kick, 48000, 24000, 0.95f},
                             {DrumVoice::snare, 48000, 14400, 0.8f},
                             {DrumVoice::rim, 48000, 3840, 0.55f},
                             {DrumVoice::hatClosed, 48000, 6240, 0.35f},
                             {DrumVoice::hatOpen, 48000, 24000, 0.35f},
                             {DrumVoice::ride, 48000, 48000, 0.45f},
                             {DrumVoice::clickHigh, 44100, 2205, 0.8f},
                             {DrumVoice::clickLow, 44100, 2205, 0.7f},
                             {DrumVoice::kick, 44100, 22050, 0.95f},
                             {DrumVoice::snare, 44100, 13230, 0.8f},
                             {DrumVoice::rim, 44100, 3528, 0.55f},
                             {DrumVoice::hatClosed, 44100, 5733, 0.35f},
                             {DrumVoice::hatOpen, 44100, 22050, 0.35f},
                             {DrumVoice::ride, 44100, 44100, 0.45f},
                         }));

TEST(DrumSynth, SoftLayersUseTheirOwnLowPass) {
    // The soft layer of a low-passed voice is the hard layer through LP(cutoff, 0.6).
    const std::map<DrumVoice, float> cutoffs{
        {DrumVoice::kick, 900},       {DrumVoice::snare, 2200},   {DrumVoice::rim, 1800},
        {DrumVoice::hatClosed, 5000}, {DrumVoice::hatOpen, 5000}, {DrumVoice::ride, 3200}};
    // The clicks are absent from the table above, as their soft layers are not filtered.
    const DrumVoiceBank& bank = bankAt(48000);
    for (const auto& [voice, cutoff] : cutoffs) {
        const std::vector<float>& hard = bank[voice];
        const std::vector<float>& soft = bank.soft(voice);
        ReferenceFilter filter(FilterType::lowPass, cutoff, 0.6, 48000);
        std::vector<double> filtered;
        double largest = 0;
        for (float x : hard) {
            filtered.push_back(filter.process(x));
            largest = std::max(largest, std::fabs(filtered.back()));
        }
        // Filtering lowers the peak by an amount that depends on the voice, so the gain is worked
        // out from the filtered peak to land on 0.6 of the hard one.
        const double gain = 0.6 * DrumSynth::peak(hard) / largest;
        double worst = 0;
        for (size_t i = 0; i < hard.size(); ++i) {
            worst = std::max(worst, std::fabs(filtered[i] * gain - soft[i]));
        }
        // A wrong cutoff would change the shape of the wave, which the common gain cannot hide;
        // the margin covers 32-bit filtering against 64-bit.
        EXPECT_LT(worst, 1e-4) << rawValue(voice).toStdString();
    }
}

TEST(DrumSynth, ImpossibleSampleRatesGiveEmptySounds) {
    // 1e300 is finite but too large for a 32-bit float, so it has to be refused along with zero,
    // negative, NaN and infinite rates. An empty sound is the answer, not an exception.
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e300}) {
        for (DrumVoice voice : allDrumVoices) {
            EXPECT_TRUE(DrumSynth::render(voice, rate).empty()) << rate;
            EXPECT_TRUE(DrumSynth::renderSoft(voice, rate).empty()) << rate;
        }
    }
}

// The product is rounded to 32 bits before it is truncated. Done in 64 bits, the first case would
// truncate to 6239 and the sound would be one sample shorter.
TEST(DrumSynth, SampleCountIsTheTruncated32BitProduct) {
    EXPECT_EQ(DrumSynth::sampleCount(0.13f, 48000), 6240); // 6239.9998 rounds to 6240 in 32 bits
    EXPECT_EQ(DrumSynth::sampleCount(0.13f, 44100), 5733);
    EXPECT_EQ(DrumSynth::sampleCount(0.05f, 100), 5);
    // 0.08 × 10 = 0.8 truncates to no samples at all.
    EXPECT_EQ(DrumSynth::sampleCount(0.08f, 10), 0);
    EXPECT_EQ(DrumSynth::sampleCount(0.3f, 16000), 4800);
}

// ---------------------------------------------------------------------------------------------
// Raw sounds against the formulas evaluated in 64-bit. Only the noise and the square waves,
// checked above, are shared with the code under test.

double e(double t, double tau) {
    // Exponential decay: 1 at t = 0 and about 0.37 after `tau` seconds.
    return std::exp(-t / tau);
}

using Reference = std::function<std::vector<double>(double sampleRate)>;

std::vector<double> referenceClick(double f, double sr) {
    // The length comes from the code under test, so the sizes match and the sample loop can
    // compare index by index; the lengths themselves are checked in the layer table.
    std::vector<double> out(static_cast<size_t>(DrumSynth::sampleCount(0.05f, float(sr))));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        // By the end of the 0.05 s the envelope is down to exp(−8), about 0.0003.
        out[i] = std::sin(kTwoPi * f * t) * std::exp(-160 * t);
    }
    return out;
}

std::vector<double> referenceKick(double sr) {
    std::vector<double> out(static_cast<size_t>(DrumSynth::sampleCount(0.5f, float(sr))));
    // Must be the seed that the voice itself uses, and one value is drawn per sample; any extra
    // draw would shift the whole noise sequence against the rendered one.
    SeededNoise noise{0x6B69636Bu};
    ReferenceFilter lp(FilterType::lowPass, 3500, 0.7071, sr);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        const double n = noise.nextSigned();
        const double pitch = e(t, 0.04);
        // The frequency falls from 195 Hz towards 45 Hz, being about 100 Hz at 0.04 s. With a
        // moving frequency the phase must be summed step by step; multiplying the current
        // frequency by t would give a different pitch. The step comes before the sine, so sample 0
        // is already one step in.
        phase += (pitch * 150 + 45) * kTwoPi / sr;
        const double body = std::sin(phase) * e(t, 0.1);
        // The octave above fades with the pitch envelope on top of the body's own decay, and
        // `tanh` holds the sum within ±1.
        const double tone = std::tanh((std::sin(2 * phase) * 0.25 * pitch + body) * 1.6);
        // The filtered noise burst is added outside the `tanh`, so the raw sound may pass 1;
        // scaling to the peak happens later.
        out[i] = lp.process(n) * 0.7 * e(t, 0.004) + tone;
    }
    return out;
}

std::vector<double> referenceSnare(double sr) {
    std::vector<double> out(static_cast<size_t>(DrumSynth::sampleCount(0.3f, float(sr))));
    SeededNoise noise{0x736E6172u};
    ReferenceFilter bp(FilterType::bandPass, 4500, 0.6, sr);
    ReferenceFilter hp(FilterType::highPass, 1800, 0.7071, sr);
    double p1 = 0, p2 = 0, p3 = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        const double n = noise.nextSigned();
        // All three tones start 35% sharp and settle within a few hundredths of a second: the 185
        // Hz one begins at 249.75 Hz. The common factor keeps their ratios fixed.
        const double k = 1 + 0.35 * e(t, 0.012);
        p1 += k * kTwoPi * 335 / sr;
        p2 += k * kTwoPi * 185 / sr;
        p3 += k * kTwoPi * 470 / sr;
        // The noise passes the band-pass first and the high-pass second, and only then gets its
        // envelope, so the filters always see noise at full level.
        const double drum = 0.35 * std::sin(p1) * e(t, 0.04) + 0.6 * std::sin(p2) * e(t, 0.055) +
                            0.2 * std::sin(p3) * e(t, 0.03) +
                            1.1 * hp.process(bp.process(n)) * e(t, 0.06);
        // The short click of unfiltered noise stays outside the `tanh` and reuses the same `n`,
        // not a second draw.
        out[i] = std::tanh(1.4 * drum) + 0.5 * n * e(t, 0.002);
    }
    return out;
}

std::vector<double> referenceRim(double sr) {
    std::vector<double> out(static_cast<size_t>(DrumSynth::sampleCount(0.08f, float(sr))));
    SeededNoise noise{0x72696D21u};
    ReferenceFilter bp(FilterType::bandPass, 2400, 3.0, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        const double n = noise.nextSigned();
        // Both tones have a fixed pitch, so their phase is computed straight from t without
        // accumulating. That leaves less rounding drift, and the table allows this voice only
        // 1e-4. Here the noise is inside the `tanh` too.
        out[i] = std::tanh(0.4 * std::sin(kTwoPi * 780 * t) * e(t, 0.015) +
                           0.6 * std::sin(kTwoPi * 1450 * t) * e(t, 0.008) +
                           3.0 * bp.process(n) * e(t, 0.012));
    }
    return out;
}

// The hats and the ride share these six frequencies. Each call returns fresh oscillators at their
// starting phase, so no reference carries state into the next.
std::array<SquareOscillator, 6> metalOscillators(double sr) {
    std::array<SquareOscillator, 6> oscillators;
    const float frequencies[] = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
    for (size_t k = 0; k < 6; ++k) {
        oscillators[k] = SquareOscillator(frequencies[k], float(sr));
    }
    return oscillators;
}

// `open` chooses the length, the noise seed, the high-pass cutoff and the decay time; the two hats
// otherwise follow one recipe.
std::vector<double> referenceHat(bool open, double sr) {
    std::vector<double> out(
        static_cast<size_t>(DrumSynth::sampleCount(open ? 0.5f : 0.13f, float(sr))));
    SeededNoise noise{open ? 0x6F70656Eu : 0x68617473u};
    auto oscillators = metalOscillators(sr);
    ReferenceFilter bp(FilterType::bandPass, 9000, 0.9, sr);
    ReferenceFilter hp(FilterType::highPass, open ? 5000 : 7000, 0.7071, sr);
    ReferenceFilter noiseHp(FilterType::highPass, 8000, 0.7071, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        double metal = 0;
        // By reference, because `next()` advances the phase; on copies every sample would repeat
        // the first.
        for (auto& oscillator : oscillators) {
            metal += oscillator.next();
        }
        // The mean of six values of ±1 stays within ±1, in steps of one third.
        metal /= 6;
        const double n = noise.nextSigned();
        // One envelope covers both parts and is applied after the filters, so filter ringing
        // decays along with the rest.
        out[i] = e(t, open ? 0.11 : 0.028) *
                 (0.35 * noiseHp.process(n) + 4.0 * hp.process(bp.process(metal)));
    }
    return out;
}

std::vector<double> referenceRide(double sr) {
    std::vector<double> out(static_cast<size_t>(DrumSynth::sampleCount(1.0f, float(sr))));
    SeededNoise noise{0x72696465u};
    auto oscillators = metalOscillators(sr);
    ReferenceFilter bp(FilterType::bandPass, 3200, 0.6, sr);
    ReferenceFilter hp(FilterType::highPass, 2200, 0.7071, sr);
    ReferenceFilter noiseHp(FilterType::highPass, 5000, 0.7071, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sr;
        double metal = 0;
        for (auto& oscillator : oscillators) {
            metal += oscillator.next();
        }
        metal /= 6;
        const double n = noise.nextSigned();
        const double wash = 3.0 * hp.process(bp.process(metal)) * e(t, 0.2);
        // The inner 6 Hz sine swings the phase by 0.3 radians, which moves the 1875 Hz pitch by at
        // most 0.3 × 6 = 1.8 Hz either way.
        const double bell =
            0.6 * std::sin(kTwoPi * 1875 * t + 0.3 * std::sin(kTwoPi * 6 * t)) * e(t, 0.12);
        const double ping = 0.3 * std::sin(kTwoPi * 2560 * t) * e(t, 0.18);
        // Wash, bell, ping and noise each have their own decay and are simply added, with no
        // `tanh`, so the raw sum is not bounded by 1.
        out[i] = wash + bell + ping + 0.3 * noiseHp.process(n) * e(t, 0.22);
    }
    return out;
}

struct RawCase {
    const char* name;
    // Taking only the rate lets `kick` or `ride` be stored directly, while `click` and `hat` are
    // wrapped in lambdas that fix their first argument.
    std::function<std::vector<float>(double)> render;
    Reference reference;
    // The largest absolute difference allowed at any one sample.
    double tolerance;
};

void PrintTo(const RawCase& c, std::ostream* os) {
    *os << c.name;
}

// Each parameter pairs a recipe with a sample rate, as `Combine` produces them.
class RawSoundTest : public testing::TestWithParam<std::tuple<RawCase, double>> {};

TEST_P(RawSoundTest, FollowsTheRecipe) {
    const auto& [c, sampleRate] = GetParam();
    const std::vector<float> raw = c.render(sampleRate);
    const std::vector<double> reference = c.reference(sampleRate);
    ASSERT_EQ(raw.size(), reference.size());
    double worst = 0;
    size_t worstIndex = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const double difference = std::fabs(raw[i] - reference[i]);
        // Only the worst sample is kept, so a wrong recipe gives one failure with its position
        // instead of thousands.
        if (difference > worst) {
            worst = difference;
            worstIndex = i;
        }
    }
    EXPECT_LT(worst, c.tolerance) << "at sample " << worstIndex;
}

// Eight sounds at two rates make sixteen runs.
INSTANTIATE_TEST_SUITE_P(
    DrumSynth, RawSoundTest,
    testing::Combine(testing::ValuesIn(std::vector<RawCase>{
                         {"clickHigh", [](double sr) { return DrumSynth::click(1760, sr); },
                          [](double sr) { return referenceClick(1760, sr); }, 2e-5},
                         {"clickLow", [](double sr) { return DrumSynth::click(1175, sr); },
                          [](double sr) { return referenceClick(1175, sr); }, 2e-5},
                         // Phases accumulated in 32 bits drift a little from the 64-bit ones.
                         {"kick", DrumSynth::kick, referenceKick, 2e-3},
                         {"snare", DrumSynth::snare, referenceSnare, 2e-3},
                         {"rim", DrumSynth::rim, referenceRim, 1e-4},
                         {"hatClosed", [](double sr) { return DrumSynth::hat(false, sr); },
                          [](double sr) { return referenceHat(false, sr); }, 1e-4},
                         {"hatOpen", [](double sr) { return DrumSynth::hat(true, sr); },
                          [](double sr) { return referenceHat(true, sr); }, 1e-4},
                         {"ride", DrumSynth::ride, referenceRide, 2e-3},
                     }),
                     testing::Values(48000.0, 44100.0)));

TEST(DrumSynth, HardLayerIsTheRawSoundFadedAndNormalised) {
    const std::vector<float> raw = DrumSynth::rim(48000);
    const std::vector<float>& hard = bankAt(48000)[DrumVoice::rim];
    // The gain is taken from the peak after fading, in the order the voice is made: fade first,
    // then scale to the rim's 0.55.
    const float gain = 0.55f / DrumSynth::peak(DrumSynth::fadedOut(raw, 48000));
    // Untouched by the fade before the last 480 samples.
    for (size_t i = 0; i < 3360; ++i) {
        ASSERT_FLOAT_EQ(hard[i], raw[i] * gain) << i;
    }
    // Sample 3599 is the 240th of the 480 faded ones, so half its level is left.
    EXPECT_FLOAT_EQ(hard[3599], raw[3599] * gain * 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Bank

TEST(DrumVoiceBank, HoldsBothLayersOfEveryVoice) {
    const DrumVoiceBank& bank = bankAt(48000);
    EXPECT_EQ(bank.sampleRate(), 48000.0);
    for (DrumVoice voice : allDrumVoices) {
        EXPECT_FALSE(bank[voice].empty());
        EXPECT_EQ(bank.soft(voice).size(), bank[voice].size());
    }
}

TEST(DrumVoiceBank, MissingVoicesHaveEmptyLayers) {
    const DrumVoiceBank empty;
    EXPECT_EQ(empty.sampleRate(), 0.0);
    // Built from ready-made layers: a hard layer for the kick only and no soft layers, so one
    // voice can be present in one map and missing from the other.
    const DrumVoiceBank partial(8000, {{DrumVoice::kick, {0.5f, 0.25f}}}, {});
    EXPECT_EQ(partial[DrumVoice::kick], (std::vector<float>{0.5f, 0.25f}));
    EXPECT_TRUE(partial.soft(DrumVoice::kick).empty());
    for (DrumVoice voice : allDrumVoices) {
        // Looking up a voice the bank does not hold gives an empty sound, so callers need no check
        // beforehand.
        EXPECT_TRUE(empty[voice].empty());
        EXPECT_TRUE(empty.soft(voice).empty());
        if (voice != DrumVoice::kick) {
            EXPECT_TRUE(partial[voice].empty());
        }
    }
}

TEST(DrumVoiceBank, LowSampleRatesStillMakeEveryVoice) {
    // At 16 kHz the hats' 9 kHz band-pass sits at 7.2 kHz; nothing blows up.
    const DrumVoiceBank bank(16000);
    for (DrumVoice voice : allDrumVoices) {
        const std::vector<float>& hard = bank[voice];
        ASSERT_FALSE(hard.empty());
        for (float x : hard) {
            // An unstable filter would grow until it reached infinity or NaN, which this catches
            // in any voice.
            ASSERT_TRUE(std::isfinite(x));
        }
        EXPECT_EQ(hard.back(), 0.0f);
    }
}

} // namespace
