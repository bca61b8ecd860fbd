// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/RoomReverb.h"

#include "metronome/SeededNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>

using namespace lentara;

namespace {

// Checks a delay line and the room reverb built on it: a predelay, four combs and two allpasses.
// The tests first pin lengths and gains at construction, then feed the reverb sample by sample or
// in blocks, and last compare whole states. A reverb carries its state from call to call, so each
// test builds its own and counts from sample 0, which makes output positions exact. The decay time
// and damping below are shared by the tests; tailEnergy alone varies the damping.
constexpr float kRt60 = 0.28f;
constexpr float kDamping = 0.35f;

// ---------------------------------------------------------------------------------------------
// Delay line

TEST(DelayLine, ReadsWhatWasWrittenLengthWritesAgo) {
    DelayLine line(3);
    std::vector<float> read;
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}) {
        // Reading before writing makes the delay equal to the length: with length 3 the first
        // three reads meet zeros, and the fourth returns the 1 written at the first step.
        read.push_back(line.read());
        line.write(x);
    }
    EXPECT_EQ(read, (std::vector<float>{0, 0, 0, 1, 2, 3, 4}));
}

TEST(DelayLine, LengthIsAtLeastOne) {
    EXPECT_EQ(DelayLine(0).length(), 1);
    EXPECT_EQ(DelayLine(-5).length(), 1);
    // With a single slot, the value just written is the one the next read returns, so here the
    // write comes first.
    DelayLine line(1);
    line.write(0.5f);
    EXPECT_EQ(line.read(), 0.5f);
    line.write(-0.25f);
    EXPECT_EQ(line.read(), -0.25f);
}

// ---------------------------------------------------------------------------------------------
// Construction

struct LengthCase {
    double sampleRate;
    qint64 predelay;
    std::vector<qint64> combs;
    std::vector<qint64> allpasses;
};

class RoomReverbLengthTest : public testing::TestWithParam<LengthCase> {};

// Seconds times rate is cut, not rounded: 0.0297 s × 48000 = 1425.6 gives 1425. A delay shorter
// than one sample still gets length 1, and so does every delay at a rate of 0 or NaN.
TEST_P(RoomReverbLengthTest, DelaysAreTruncated32BitProducts) {
    const LengthCase& c = GetParam();
    const RoomReverb reverb(c.sampleRate, kRt60, kDamping);
    EXPECT_EQ(reverb.predelay().length(), c.predelay);
    std::vector<qint64> combs;
    for (const auto& comb : reverb.combs()) {
        combs.push_back(comb.line.length());
    }
    std::vector<qint64> allpasses;
    for (const auto& allpass : reverb.allpasses()) {
        allpasses.push_back(allpass.line.length());
        EXPECT_EQ(allpass.gain, 0.5f);
    }
    EXPECT_EQ(combs, c.combs);
    EXPECT_EQ(allpasses, c.allpasses);
}

INSTANTIATE_TEST_SUITE_P(RoomReverb, RoomReverbLengthTest,
                         testing::ValuesIn(std::vector<LengthCase>{
                             {48000, 288, {1425, 1780, 1972, 2097}, {240, 81}},
                             {44100, 264, {1309, 1636, 1812, 1927}, {220, 74}},
                             // 100 Hz: 0.6, 2.97, 3.71, 4.11, 4.37, 0.5 and 0.17 samples.
                             {100, 1, {2, 3, 4, 4}, {1, 1}},
                             {1, 1, {1, 1, 1, 1}, {1, 1}},
                             {0, 1, {1, 1, 1, 1}, {1, 1}},
                             {std::numeric_limits<double>::quiet_NaN(), 1, {1, 1, 1, 1}, {1, 1}},
                         }));

TEST(RoomReverb, CombFeedbackFallsSixtyDecibelsInRt60) {
    const RoomReverb reverb(48000, kRt60, kDamping);
    const double delays[] = {0.0297, 0.0371, 0.0411, 0.0437};
    const double rounded[] = {0.4806, 0.4004, 0.3628, 0.3402};
    // ASSERT rather than EXPECT: a wrong count ends the test before the loop can index past the
    // end.
    ASSERT_EQ(reverb.combs().size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        const auto& comb = reverb.combs()[k];
        // Sixty decibels are a factor of 10^−3. A comb makes rt60 ÷ delay round trips in that
        // time, so one trip must scale by 10^(−3 · delay ÷ rt60). For the first comb: −3 · 0.0297
        // ÷ 0.28 = −0.318, and 10^−0.318 = 0.4806.
        EXPECT_NEAR(comb.feedback, std::pow(10.0, -3.0 * delays[k] / kRt60), 1e-6);
        // Written-out values guard against a mistake shared by the formula above and the reverb;
        // the tolerance is half a unit of their last digit.
        EXPECT_NEAR(comb.feedback, rounded[k], 5e-5);
        EXPECT_EQ(comb.damping, kDamping);
        EXPECT_EQ(comb.filterState, 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Processing

using Signal = std::function<float(int)>;

struct SilenceCase {
    const char* name;
    Signal input;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SilenceCase. A failing case is then shown by its name instead of its raw bytes.
void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

class RoomReverbSilenceTest : public testing::TestWithParam<SilenceCase> {};

TEST_P(RoomReverbSilenceTest, FirstPredelayPlusShortestCombOutputsAreSilent) {
    RoomReverb reverb(48000, kRt60, kDamping);
    // Checks samples 0 to 1712. What goes in at 0 leaves the predelay at 288 and the shortest comb
    // at 288 + 1425 = 1713, the first index that may sound.
    for (int i = 0; i < 288 + 1425; ++i) {
        ASSERT_EQ(reverb.process(GetParam().input(i)), 0.0f) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(RoomReverb, RoomReverbSilenceTest,
                         testing::ValuesIn(std::vector<SilenceCase>{
                             {"impulse", [](int i) { return i == 0 ? 1.0f : 0.0f; }},
                             {"constant", [](int) { return 1.0f; }},
                             {"alternating", [](int i) { return i % 2 == 0 ? 0.9f : -0.9f; }},
                             {"noise",
                              [](int i) {
                                  // A new generator for each index keeps the signal a pure
                                  // function of i, as Signal expects, with no state held between
                                  // calls. The arithmetic is unsigned, so a large product wraps
                                  // instead of overflowing; i = 0 gives seed 1.
                                  SeededNoise noise{static_cast<quint32>(i) * 2654435761u + 1u};
                                  return noise.nextSigned();
                              }},
                         }));

// The block lengths add up to the length of the test signal. A 0 stands for a call with empty
// spans in mid-stream.
struct BlockCase {
    double sampleRate;
    std::vector<size_t> blocks;
};

class RoomReverbBlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(RoomReverbBlockTest, BlocksGiveTheSameSamplesAsSingleSteps) {
    const BlockCase& c = GetParam();
    size_t total = 0;
    for (size_t block : c.blocks) {
        total += block;
    }
    std::vector<float> input(total);
    SeededNoise noise{12345};
    for (size_t i = 0; i < total; ++i) {
        // Bursts and silence, as in a drum loop.
        input[i] = (i / 700) % 3 == 0 ? noise.nextSigned() : 0.0f;
    }
    RoomReverb single(c.sampleRate, kRt60, kDamping);
    std::vector<float> expected;
    for (float x : input) {
        expected.push_back(single.process(x));
    }
    RoomReverb blocked(c.sampleRate, kRt60, kDamping);
    // The filler is far from any expected sample, so one that the block call fails to write shows
    // up in the comparison.
    std::vector<float> output(total, 99.0f);
    size_t done = 0;
    for (size_t block : c.blocks) {
        blocked.process(std::span(input).subspan(done, block),
                        std::span(output).subspan(done, block));
        done += block;
    }
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(output[i], expected[i]) << "sample " << i;
    }
    // Both carry on from the same state.
    EXPECT_EQ(blocked.process(0.5f), single.process(0.5f));
}

// The sizes fall on both sides of the delay lengths. 20000 is longer than every line at 48 kHz, so
// a block hears its own input come back, while blocks of 3 are shorter than all of them. At 100 Hz
// and 1 Hz the lines hold 1 to 4 samples and wrap many times inside one block.
INSTANTIATE_TEST_SUITE_P(RoomReverb, RoomReverbBlockTest,
                         testing::ValuesIn(std::vector<BlockCase>{
                             {48000, {20000, 1, 7, 255, 256, 257, 0, 5000}},
                             {44100, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}},
                             {48000, std::vector<size_t>(3000, 3)},
                             {100, {3, 50, 1, 2}},
                             {1, {10, 1}},
                         }));

TEST(RoomReverb, ImpulseAppearsAfterPredelayAndShortestComb) {
    RoomReverb reverb(48000, kRt60, kDamping);
    std::vector<float> out;
    // The window closes before other echoes arrive: the first allpass answers at 1713 + 240 = 1953
    // and the second comb at 288 + 1780 = 2068. That leaves the second allpass alone to explain
    // what follows 1713.
    for (int i = 0; i < 1800; ++i) {
        out.push_back(reverb.process(i == 0 ? 1.0f : 0.0f));
    }
    // At 1713 the first comb gives the impulse back: 0.25 of it, through both allpasses
    // (each negates what it is fed while its own line is still empty).
    EXPECT_EQ(out[1713], 0.25f);
    for (int i = 1714; i < 1794; ++i) {
        ASSERT_EQ(out[i], 0.0f) << i;
    }
    // 81 samples later the second allpass returns what it stored: −0.25.
    EXPECT_EQ(out[1794], -0.25f);
}

TEST(RoomReverb, SilenceStaysSilent) {
    RoomReverb reverb(44100, kRt60, kDamping);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(reverb.process(0.0f), 0.0f);
    }
}

TEST(RoomReverb, TailDecaysAndStaysBounded) {
    RoomReverb reverb(48000, kRt60, kDamping);
    double early = 0;
    double late = 0;
    for (int i = 0; i < 48000; ++i) {
        const float y = reverb.process(i == 0 ? 1.0f : 0.0f);
        ASSERT_LT(std::fabs(y), 1.0f);
        (i < 12000 ? early : late) += double(y) * y;
    }
    // After 0.25 s (almost rt60) the energy is far below the first quarter second.
    EXPECT_GT(early, 0.0);
    // The bound is on energy, a sum of squares, so 1e-3 means 30 dB.
    EXPECT_LT(late, early * 1e-3);
}

double tailEnergy(float damping) {
    RoomReverb reverb(48000, kRt60, damping);
    double energy = 0;
    for (int i = 0; i < 48000; ++i) {
        const float y = reverb.process(i == 0 ? 1.0f : 0.0f);
        // The first return of a comb has not yet been through the damped feedback path: the
        // impulse test gets exactly 0.25 despite the damping. Counting those returns, the last of
        // which comes at 288 + 2097 = 2385, would add much the same energy for every damping and
        // hide the difference.
        if (i > 4000) { // past the first round trip of every comb
            energy += double(y) * y;
        }
    }
    return energy;
}

TEST(RoomReverb, DampingDarkensAndShortensTheTail) {
    const double plain = tailEnergy(0.0f);
    const double usual = tailEnergy(kDamping);
    const double dark = tailEnergy(0.999f);
    EXPECT_GT(plain, usual);
    EXPECT_GT(usual, dark);
    // With damping near 1 the feedback path barely passes anything.
    EXPECT_LT(dark, plain * 1e-2);
}

// ---------------------------------------------------------------------------------------------
// Comparing states

std::vector<float> outputs(RoomReverb& reverb, const std::vector<float>& input) {
    std::vector<float> out;
    for (float x : input) {
        out.push_back(reverb.process(x));
    }
    return out;
}

// Repeats every 2000 samples: 500 of noise, then 1500 of silence. The same count and seed give the
// same signal.
std::vector<float> noiseBursts(size_t count, quint32 seed) {
    std::vector<float> input(count);
    SeededNoise noise{seed};
    for (size_t i = 0; i < count; ++i) {
        input[i] = (i / 500) % 4 == 0 ? noise.nextSigned() : 0.0f;
    }
    return input;
}

TEST(RoomReverb, TheSameStateGivesTheSameOutputFromThenOn) {
    RoomReverb a(48000, kRt60, kDamping);
    // Run for its effect on the state alone: the lines are now filled and stand somewhere in the
    // middle.
    outputs(a, noiseBursts(7777, 1));
    RoomReverb b = a;
    EXPECT_TRUE(a.sameState(b));
    const std::vector<float> next = noiseBursts(3000, 2);
    // Also shows that the copy owns its lines. If both shared storage, whichever ran second would
    // start from samples the other had left.
    EXPECT_EQ(outputs(a, next), outputs(b, next));
    EXPECT_TRUE(a.sameState(b));
    // One input apart: different states, different output.
    a.process(0.25f);
    b.process(0.5f);
    EXPECT_FALSE(a.sameState(b));
    // The differing input needs 1713 samples to reach the output, so the 3000 of next are long
    // enough to reveal it.
    EXPECT_NE(outputs(a, next), outputs(b, next));
}

TEST(RoomReverb, StatesCompareByContentsWhereverTheLinesStand) {
    // Silence moves every line's position but leaves it empty: still a fresh reverb.
    RoomReverb fresh(48000, kRt60, kDamping);
    RoomReverb moved(48000, kRt60, kDamping);
    outputs(moved, std::vector<float>(1000, 0.0f));
    EXPECT_TRUE(fresh.sameState(moved));
    // Asked both ways round, since the answer must not depend on which reverb has moved.
    EXPECT_TRUE(moved.sameState(fresh));
    // A single sample anywhere, even a negative zero, is a different state.
    RoomReverb signedZero(48000, kRt60, kDamping);
    // −0.0f == 0.0f holds in C++, so comparing the samples with == would miss this difference.
    signedZero.process(-0.0f);
    EXPECT_FALSE(fresh.sameState(signedZero));
    RoomReverb other(44100, kRt60, kDamping);
    // Both are empty, but their lines differ in length, for instance 1425 against 1309 in the
    // first comb.
    EXPECT_FALSE(fresh.sameState(other));
}

} // namespace
