// SPDX-License-Identifier: GPL-3.0-or-later
// One file, as long as it is: every pattern, tempo and rate of the bar renderer, checked to
// the sample against the same references.
#include "metronome/MetronomeRenderer.h"

#include "metronome/DrumSynth.h"
#include "metronome/RoomReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using namespace lentara;

namespace {

// Keeps one bank per sample rate for the whole test run, so tests at the same rate share it. The
// references handed out stay valid when further rates are added, because std::map does not move
// its existing elements.
const DrumVoiceBank& bankAt(double sampleRate) {
    static std::map<double, DrumVoiceBank> banks;
    auto found = banks.find(sampleRate);
    if (found == banks.end()) {
        found = banks.emplace(sampleRate, DrumVoiceBank(sampleRate)).first;
    }
    return found->second;
}

// value() throws for an unknown id, so a typo in a test table fails that test instead of rendering
// some other pattern.
MetronomePattern pattern(const char* id) {
    return MetronomePattern::named(QString::fromLatin1(id)).value();
}

// A bank whose every voice is one sample: hard 1, soft `soft`. A hit then leaves exactly
// v² + (1 − v) × v × soft at its start frame.
DrumVoiceBank impulseBank(double sampleRate, float soft = 0.0f) {
    DrumVoiceBank::Layers hard;
    DrumVoiceBank::Layers softLayers;
    for (DrumVoice voice : allDrumVoices) {
        hard[voice] = {1.0f};
        // With soft at 0 the soft layers stay absent altogether, which also exercises the path for
        // a voice that has no soft layer.
        if (soft != 0.0f) {
            softLayers[voice] = {soft};
        }
    }
    return DrumVoiceBank(sampleRate, hard, softLayers);
}

// Collects frame numbers in ascending order. Comparing with exactly 0 works because the mixing
// tests start from zeroed buffers, in which frames no hit reaches stay exactly zero.
std::vector<qint64> nonZeroFrames(const std::vector<float>& buffer) {
    std::vector<qint64> frames;
    for (size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != 0.0f) {
            frames.push_back(static_cast<qint64>(i));
        }
    }
    return frames;
}

// Independent of the code under test: xorshift (13, 17, 5) mapped to [−1, 1).
struct Xorshift {
    // Must not be 0: shifting and xoring zero gives zero again, so each draw would come out as −1.
    quint32 state;
    double next() {
        // The three steps depend on this order. From state 1 they give 8193, 8193 and 270369, and
        // the draw is 270369 ÷ 2³¹ − 1, about −0.99987.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
};

// ---------------------------------------------------------------------------------------------
// Timing

struct BarCase {
    // Counts felt beats per minute, so a 6/8 bar has two of them and a 9/8 bar three.
    int bpm;
    TimeSignature timeSignature;
    double sampleRate;
    qint64 frames;
};

class BarFrameCountTest : public testing::TestWithParam<BarCase> {};

// The length is beats × 60 × rate ÷ bpm, rounded to whole frames once. For 9/8 at 100 bpm and
// 44100 Hz that is 3 × 60 × 44100 ÷ 100 = 79380. The cases at 1, 3 and 5 Hz exist to hit exact
// halves: 2.5 must become 3, where rounding to even would give 2.
TEST_P(BarFrameCountTest, RoundsHalvesAwayFromZero) {
    const BarCase& c = GetParam();
    EXPECT_EQ(MetronomeRenderer::barFrameCount(c.bpm, c.timeSignature, c.sampleRate), c.frames);
}

// The last three cases have no meaningful length: a tempo of 0, a rate of 0 and a NaN rate must
// all yield 0 frames.
INSTANTIATE_TEST_SUITE_P(
    MetronomeRenderer, BarFrameCountTest,
    testing::ValuesIn(std::vector<BarCase>{
        {120, TimeSignature::fourFour, 48000, 96000},
        {100, TimeSignature::fourFour, 48000, 115200},
        {240, TimeSignature::fourFour, 48000, 48000},
        {40, TimeSignature::fourFour, 48000, 288000},
        {120, TimeSignature::twelveEight, 48000, 96000}, // four felt beats, like 4/4
        {120, TimeSignature::sixEight, 48000, 48000},
        {100, TimeSignature::nineEight, 44100, 79380},
        {130, TimeSignature::fourFour, 44100, 81415},  // 81415.38
        {110, TimeSignature::threeFour, 44100, 72164}, // 72163.64
        {70, TimeSignature::twelveEight, 48000, 164571},
        {240, TimeSignature::twoFour, 1, 1}, // 0.5
        {240, TimeSignature::twoFour, 5, 3}, // 2.5
        {240, TimeSignature::twoFour, 3, 2}, // 1.5
        {0, TimeSignature::fourFour, 48000, 0},
        {120, TimeSignature::fourFour, 0, 0},
        {120, TimeSignature::fourFour, std::numeric_limits<double>::quiet_NaN(), 0},
    }));

struct SlotCase {
    qint64 slot;
    int bpm;
    TimeSignature timeSignature;
    double sampleRate;
    qint64 frame;
};

class SlotFrameTest : public testing::TestWithParam<SlotCase> {};

// A slot's frame is slot × 60 × rate ÷ (bpm × subdivisions), rounded once from the start of the
// bar. Slot 7 at 130 bpm and 44100 Hz is 71238.46, so 71238. Adding up rounded slot lengths of
// 10177 would drift to 71239.
TEST_P(SlotFrameTest, PlacesSlotsOnTheGrid) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(MetronomeRenderer::slotFrame(c.slot, c.bpm, c.timeSignature, c.sampleRate), c.frame);
}

// Slot 0 stays at frame 0 even at a tempo of 0, where the formula has no valid divisor.
INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, SlotFrameTest,
                         testing::ValuesIn(std::vector<SlotCase>{
                             {0, 120, TimeSignature::fourFour, 48000, 0},
                             {2, 120, TimeSignature::fourFour, 48000, 24000},
                             {6, 120, TimeSignature::fourFour, 48000, 72000},
                             // Compound time: slots on thirds of the felt beat.
                             {3, 120, TimeSignature::twelveEight, 48000, 24000},
                             {5, 120, TimeSignature::twelveEight, 48000, 40000},
                             {1, 120, TimeSignature::twelveEight, 48000, 8000},
                             {6, 240, TimeSignature::fourFour, 48000, 36000},
                             {7, 130, TimeSignature::fourFour, 44100, 71238}, // 71238.46
                             {1, 100, TimeSignature::nineEight, 44100, 8820},
                             {1, 60, TimeSignature::fourFour, 1, 1}, // 0.5
                             {1, 40, TimeSignature::sixEight, 1, 1}, // 0.5
                             {0, 0, TimeSignature::fourFour, 48000, 0},
                         }));

struct BarsInBufferCase {
    const char* id;
    int bars;
};

class BarsInBufferTest : public testing::TestWithParam<BarsInBufferCase> {};

// Clicks play exactly as written, so one bar can repeat. Drum velocities vary from bar to bar, and
// a second bar is needed for that to be heard.
TEST_P(BarsInBufferTest, ClicksLoopOneBarDrumsTwo) {
    EXPECT_EQ(MetronomeRenderer::barsInBuffer(pattern(GetParam().id)), GetParam().bars);
}

INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, BarsInBufferTest,
                         testing::ValuesIn(std::vector<BarsInBufferCase>{
                             {"click-4-4", 1},
                             {"click-3-4", 1},
                             {"click-6-8", 1},
                             {"rock", 2},
                             {"half-time", 2},
                             {"disco", 2},
                             {"hip-hop", 2},
                             {"train", 2},
                             {"reggae", 2},
                             {"shuffle", 2},
                             {"swing", 2},
                             {"waltz", 2},
                             {"march", 2},
                             {"polka", 2},
                             {"jig", 2},
                             {"reel", 2},
                             {"slip-jig", 2},
                             {"bossa-nova", 2},
                         }));

// ---------------------------------------------------------------------------------------------
// Mixing one hit

struct MixCase {
    float velocity;
    float soft;
    // With v limited to 0 to 1 this is v² + (1 − v) × v × soft, since both layers of the test bank
    // are a single sample.
    float expected;
};

class MixHitTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixHitTest, BlendsTheLayersByVelocity) {
    const MixCase& c = GetParam();
    const DrumVoiceBank bank = impulseBank(1000, c.soft);
    std::vector<float> buffer(4, 0.0f);
    // The hit says slot 0 but lands on frame 1: mixHit takes its position from the start frame
    // argument and leaves it to the caller to turn slots into frames.
    MetronomeRenderer::mixHit(buffer, {0, DrumVoice::snare, c.velocity}, 1, bank);
    EXPECT_FLOAT_EQ(buffer[1], c.expected);
    // The neighbouring frames must stay untouched, as a one-sample voice has nothing to add there.
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[2], 0.0f);
}

// Velocities outside 0 to 1 are limited before the blend, and NaN counts as silence instead of
// spreading through the buffer.
INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, MixHitTest,
                         testing::ValuesIn(std::vector<MixCase>{
                             {1.0f, 0.5f, 1.0f},   // all hard layer
                             {0.5f, 1.0f, 0.5f},   // 0.25 hard + 0.25 soft
                             {0.5f, 0.0f, 0.25f},  // no soft layer
                             {0.8f, 0.6f, 0.736f}, // 0.64 + 0.16 × 0.6
                             {0.25f, 1.0f, 0.25f}, // 0.0625 + 0.1875
                             {1.5f, 1.0f, 1.0f},   // limited to 1
                             {0.0f, 1.0f, 0.0f},   // silent
                             {-0.5f, 1.0f, 0.0f},  // limited to 0
                             {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
                         }));

TEST(MetronomeRenderer, MixHitWrapsAroundTheBuffer) {
    // Seven samples in a buffer of five make the voice overlap itself, so this covers wrapping
    // more than once as well as adding to what is already there.
    DrumVoiceBank::Layers hard{{DrumVoice::kick, {1, 2, 3, 4, 5, 6, 7}}};
    DrumVoiceBank::Layers soft{{DrumVoice::kick, {10, 20}}};
    const DrumVoiceBank bank(1000, hard, soft);
    std::vector<float> buffer(5, 0.0f);
    // v = 0.5: hard × 0.25 + soft × 0.25; samples 3, 4, then 0, 1, 2, then 3 again.
    MetronomeRenderer::mixHit(buffer, {0, DrumVoice::kick, 0.5f}, 3, bank);
    // Frame 3 receives 1 × 0.25 + 10 × 0.25 = 2.75 at the start and 6 × 0.25 = 1.5 after the wrap.
    // Frame 4 receives 0.5 + 5 = 5.5 and then 1.75.
    EXPECT_EQ(buffer, (std::vector<float>{0.75f, 1.0f, 1.25f, 2.75f + 1.5f, 5.5f + 1.75f}));
    // Negative and far starts are taken modulo the length.
    std::vector<float> other(5, 0.0f);
    // The start is 4998, and 4998 mod 5 = 3, so the result must equal the first buffer exactly.
    MetronomeRenderer::mixHit(other, {0, DrumVoice::kick, 0.5f}, -2 + 5 * 1000, bank);
    EXPECT_EQ(other, buffer);
}

// The hard layer decides whether a voice sounds at all. A bank holding just a soft snare must
// leave the buffer as it was.
TEST(MetronomeRenderer, MixHitWithoutHardLayerAddsNothing) {
    const DrumVoiceBank bank(1000, {}, {{DrumVoice::snare, {1, 1}}});
    std::vector<float> buffer(4, 0.25f);
    MetronomeRenderer::mixHit(buffer, {0, DrumVoice::snare, 0.5f}, 0, bank);
    EXPECT_EQ(buffer, std::vector<float>(4, 0.25f));
    // An empty buffer offers no length to wrap by, so the call has to return with it still empty.
    std::vector<float> empty;
    MetronomeRenderer::mixHit(empty, {0, DrumVoice::snare, 0.5f}, 0, impulseBank(1000));
    EXPECT_TRUE(empty.empty());
}

// ---------------------------------------------------------------------------------------------
// Velocity variation

struct VariationCase {
    DrumVoice voice;
    float velocity;
    // A random draw between −1 and 1; the sign decides whether the hit gets quieter or louder.
    float r;
    // (r × spread + 1) × velocity, limited to 0.05 to 1. A closed hat at 0.5 with r = −0.5 and a
    // spread of 0.12 gives 0.94 × 0.5 = 0.47.
    float expected;
};

class VariedHitTest : public testing::TestWithParam<VariationCase> {};

TEST_P(VariedHitTest, StaysWithinItsSpreadAndLimits) {
    const VariationCase& c = GetParam();
    // Slot and voice must pass through unchanged, because variation may alter loudness but never
    // timing.
    const PatternHit varied = MetronomeRenderer::variedHit({5, c.voice, c.velocity}, c.r);
    EXPECT_EQ(varied.slot, 5);
    EXPECT_EQ(varied.voice, c.voice);
    EXPECT_FLOAT_EQ(varied.velocity, c.expected);
}

// Clicks have a spread of 0 and ignore r, yet the lower limit applies to them too: 0.01 still
// becomes 0.05.
INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, VariedHitTest,
                         testing::ValuesIn(std::vector<VariationCase>{
                             {DrumVoice::clickHigh, 1.0f, 0.9f, 1.0f},
                             {DrumVoice::clickLow, 0.35f, -1.0f, 0.35f},
                             {DrumVoice::kick, 0.5f, 0.5f, 0.51f},
                             {DrumVoice::kick, 1.0f, -1.0f, 0.96f},
                             {DrumVoice::kick, 1.0f, 0.5f, 1.0f}, // 1.02 limited
                             {DrumVoice::snare, 0.4f, -1.0f, 0.38f},
                             {DrumVoice::rim, 0.9f, 0.5f, 0.936f},
                             {DrumVoice::hatClosed, 0.5f, -0.5f, 0.47f},
                             {DrumVoice::hatOpen, 0.9f, 1.0f, 1.0f}, // 1.008 limited
                             {DrumVoice::ride, 0.6f, 0.25f, 0.618f},
                             {DrumVoice::hatClosed, 0.04f, -1.0f, 0.05f}, // raised to 0.05
                             {DrumVoice::clickLow, 0.01f, 0.0f, 0.05f},
                         }));

TEST(MetronomeRenderer, VariationGeneratorIsSeededFromTheId) {
    EXPECT_EQ(MetronomeRenderer::variationGenerator(pattern("rock")).state, 0x3A1B4AB4u);
    // An id whose FNV-1a is 0 would never vary; it gets a fixed seed instead.
    MetronomePattern zeroSeed = pattern("rock");
    // Only the id differs from "rock", so the changed state shows that the seed comes from the id
    // and not from the hits. A zero state would stay zero in xorshift and hand every hit the same
    // draw.
    zeroSeed.id = QStringLiteral("ppkttia");
    EXPECT_EQ(MetronomeRenderer::variationGenerator(zeroSeed).state, 0x9E3779B9u);
}

class DrumPatternTest : public testing::TestWithParam<MetronomePattern> {};

// Selects by kind and not by a list of ids, so a drum pattern added to the catalogue is tested
// without touching this file.
std::vector<MetronomePattern> drumPatterns() {
    std::vector<MetronomePattern> result;
    for (const MetronomePattern& p : MetronomePattern::all()) {
        if (p.kind == MetronomePattern::Kind::drums) {
            result.push_back(p);
        }
    }
    return result;
}

// With a one-sample bank at a rate where no two slots share a frame, each voice mixed alone
// shows every varied velocity as v² at its frame.
TEST_P(DrumPatternTest, BarsDifferOnlyInVelocityWithinTheSpread) {
    const MetronomePattern& p = GetParam();
    const double sampleRate = 1000;
    const int bpm = 60;
    const qint64 barFrames = MetronomeRenderer::barFrameCount(bpm, p.timeSignature, sampleRate);
    // The seed is taken from the library, but the numbers are produced by the local generator, so
    // a change in the renderer's own generator shows up as a mismatch.
    Xorshift reference{static_cast<quint32>(SeededNoise::seed(p.id))};
    std::vector<double> draws;
    // One draw is used per hit, through the whole first bar in stored order and then through the
    // second. "rock" has 12 hits, so its kick on slot 4, at index 1, takes draw 1 in the first bar
    // and draw 13 in the second.
    for (size_t k = 0; k < 2 * p.hits.size(); ++k) {
        draws.push_back(reference.next());
    }
    for (DrumVoice voice : allDrumVoices) {
        // Giving a sound to one voice at a time separates hits that share a slot. The others still
        // use up their draws, which is why k below counts all hits and not just those of this
        // voice.
        DrumVoiceBank::Layers hard{{voice, {1.0f}}};
        const std::vector<float> loop =
            MetronomeRenderer::mixBars(p, bpm, DrumVoiceBank(sampleRate, hard, {}), 2);
        // Fatal, because the checks below index into the loop by computed frames.
        ASSERT_EQ(loop.size(), static_cast<size_t>(2 * barFrames));
        std::vector<qint64> expectedFrames;
        for (int bar = 0; bar < 2; ++bar) {
            for (size_t k = 0; k < p.hits.size(); ++k) {
                const PatternHit& hit = p.hits[k];
                if (hit.voice != voice) {
                    continue;
                }
                const qint64 frame =
                    MetronomeRenderer::slotFrame(hit.slot, bpm, p.timeSignature, sampleRate) +
                    bar * barFrames;
                expectedFrames.push_back(frame);
                const double spread = MetronomeRenderer::variationSpread(voice);
                const double r = draws[bar * p.hits.size() + k];
                // The same formula as variedHit, computed in double. With no soft layer in the
                // bank, the mixed sample is then v × v.
                const double v = std::clamp((r * spread + 1) * hit.velocity, 0.05, 1.0);
                EXPECT_NEAR(loop[frame], v * v, 1e-5) << "bar " << bar << " slot " << hit.slot;
                EXPECT_GE(loop[frame], 0.05f * 0.05f);
                EXPECT_LE(loop[frame], 1.0f);
            }
        }
        // The hits were visited in stored order, which need not be ascending, while nonZeroFrames
        // reports ascending frames.
        std::sort(expectedFrames.begin(), expectedFrames.end());
        // Catches both stray and missing hits. No hit can vanish from the list, since the lower
        // limit of 0.05 still leaves 0.0025 in the buffer.
        EXPECT_EQ(nonZeroFrames(loop), expectedFrames) << rawValue(voice).toStdString();
    }
    // Something actually varies between the two bars.
    const std::vector<float> loop = MetronomeRenderer::mixBars(p, bpm, impulseBank(sampleRate), 2);
    // One differing frame is enough: two draws may happen to coincide, or both may run into the
    // upper limit.
    bool differs = false;
    for (qint64 i = 0; i < barFrames; ++i) {
        differs = differs || loop[i] != loop[i + barFrames];
    }
    EXPECT_TRUE(differs);
}

// 240 bpm packs the hits closest together: the loudest loops.
TEST_P(DrumPatternTest, LoopIsBoundedAndOfTwoBars) {
    const MetronomePattern& p = GetParam();
    const DrumVoiceBank& bank = bankAt(44100);
    const std::vector<float> loop = MetronomeRenderer::renderBars(p, 240, bank);
    ASSERT_EQ(static_cast<qint64>(loop.size()),
              2 * MetronomeRenderer::barFrameCount(240, p.timeSignature, 44100));
    float largest = 0;
    for (float x : loop) {
        // Checked sample by sample because std::max would pass over a NaN here: the comparison
        // with it is false and the old maximum stays.
        ASSERT_TRUE(std::isfinite(x));
        largest = std::max(largest, std::fabs(x));
    }
    EXPECT_LE(largest, 1.0f);
    // Guards against a loop that meets the upper bound merely by being almost silent.
    EXPECT_GT(largest, 0.1f);
}

// GoogleTest accepts letters, digits and underscores in parameter names, so the hyphens go:
// "half-time" becomes "halftime". The names must stay distinct after that.
INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, DrumPatternTest, testing::ValuesIn(drumPatterns()),
                         [](const auto& info) {
                             // A copy, since remove() edits the string in place and the parameter
                             // is const.
                             QString name = info.param.id;
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

// ---------------------------------------------------------------------------------------------
// Bars and loops

TEST(MetronomeRenderer, ClickBarPlacesHitsExactlyAsWritten) {
    const std::vector<float> bar =
        MetronomeRenderer::renderBar(pattern("click-4-4"), 120, impulseBank(48000, 0.5f));
    ASSERT_EQ(bar.size(), 96000u);
    EXPECT_EQ(nonZeroFrames(bar), (std::vector<qint64>{0, 24000, 48000, 72000}));
    EXPECT_EQ(bar[0], 1.0f);
    // 0.64 hard + 0.16 × 0.5 soft.
    EXPECT_FLOAT_EQ(bar[24000], 0.72f);
}

// The exact comparisons also show that a click bar gets neither room nor saturation, since either
// would alter these samples.
TEST(MetronomeRenderer, ClickBarCarriesTheClickLayers) {
    const DrumVoiceBank& bank = bankAt(48000);
    const std::vector<float> bar = MetronomeRenderer::renderBar(pattern("click-4-4"), 120, bank);
    ASSERT_EQ(bar.size(), 96000u);
    const std::vector<float>& high = bank[DrumVoice::clickHigh];
    const std::vector<float>& low = bank[DrumVoice::clickLow];
    const std::vector<float>& lowSoft = bank.soft(DrumVoice::clickLow);
    // At velocity 1 the gains are 1 for the hard layer and (1 − 1) × 1 = 0 for the soft one, so
    // the samples must match exactly.
    for (size_t j = 0; j < high.size(); ++j) {
        ASSERT_EQ(bar[j], high[j]) << j;
    }
    for (size_t start : {24000u, 48000u, 72000u}) {
        for (size_t j = 0; j < low.size(); ++j) {
            // At velocity 0.8 the gains are 0.8² = 0.64 and 0.2 × 0.8 = 0.16.
            ASSERT_NEAR(bar[start + j], 0.64 * low[j] + 0.16 * lowSoft[j], 1e-6) << start + j;
        }
        // Silence between the clicks.
        for (size_t j = low.size(); j < 24000 && start + j < bar.size(); ++j) {
            ASSERT_EQ(bar[start + j], 0.0f) << start + j;
        }
    }
}

TEST(MetronomeRenderer, RenderBarLimitsToOne) {
    // Three full hits on one frame add up to 3: the bar is divided by its peak.
    MetronomePattern p = pattern("click-4-4");
    // The lone rim on slot 4 shows that the limit scales the whole bar. It mixes to 1 by itself,
    // within bounds, and must still come out as 1 ÷ 3 to keep its balance with the peak. At 120
    // bpm and 1000 Hz slot 4 is frame 1000.
    p.hits = {{0, DrumVoice::kick, 1.0f},
              {0, DrumVoice::snare, 1.0f},
              {4, DrumVoice::rim, 1.0f},
              {0, DrumVoice::rim, 1.0f}};
    const std::vector<float> bar = MetronomeRenderer::renderBar(p, 120, impulseBank(1000));
    ASSERT_EQ(bar.size(), 2000u);
    EXPECT_EQ(bar[0], 1.0f);
    EXPECT_FLOAT_EQ(bar[1000], 1.0f / 3.0f);
}

struct LengthCase {
    const char* id;
    int bpm;
    double sampleRate;
    // Left empty, the renderer uses barsInBuffer; a given count overrides it for clicks and drums
    // alike.
    std::optional<int> bars;
    // Bars × the rounded frames of one bar: "slip-jig" at 200 bpm and 44100 Hz has 39690 per bar,
    // so 79380 for two.
    size_t length;
};

class RenderLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(RenderLengthTest, LoopHasBarsTimesBarFrames) {
    const LengthCase& c = GetParam();
    const std::vector<float> loop =
        MetronomeRenderer::renderBars(pattern(c.id), c.bpm, bankAt(c.sampleRate), c.bars);
    EXPECT_EQ(loop.size(), c.length);
}

// Counts of 0 and −4 are raised to one bar, so a caller always gets something that can loop.
INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, RenderLengthTest,
                         testing::ValuesIn(std::vector<LengthCase>{
                             {"click-4-4", 120, 48000, std::nullopt, 96000},
                             {"click-3-4", 40, 44100, std::nullopt, 198450},
                             {"click-6-8", 240, 48000, std::nullopt, 24000},
                             {"rock", 100, 48000, std::nullopt, 230400},
                             {"rock", 240, 48000, std::nullopt, 96000},
                             {"shuffle", 120, 48000, std::nullopt, 192000},
                             {"march", 240, 44100, std::nullopt, 44100},
                             {"slip-jig", 200, 44100, std::nullopt, 79380},
                             {"rock", 240, 48000, 1, 48000},
                             {"rock", 240, 48000, 3, 144000},
                             {"rock", 240, 48000, 0, 48000},
                             {"rock", 240, 48000, -4, 48000},
                             {"click-4-4", 120, 48000, 3, 288000},
                             {"click-4-4", 120, 48000, 0, 96000},
                         }));

TEST(MetronomeRenderer, RenderingIsDeterministic) {
    const DrumVoiceBank& bank = bankAt(48000);
    // Kept as the reference for two comparisons: a second render from the same bank, then one from
    // a freshly built bank, which shows that building the bank depends on no leftover state.
    const std::vector<float> first = MetronomeRenderer::renderBars(pattern("disco"), 240, bank);
    EXPECT_EQ(MetronomeRenderer::renderBars(pattern("disco"), 240, bank), first);
    // A bank built anew renders the same loop.
    EXPECT_EQ(MetronomeRenderer::renderBars(pattern("disco"), 240, DrumVoiceBank(48000)), first);
}

TEST(MetronomeRenderer, ClickLoopRepeatsTheBarExactly) {
    const MetronomePattern p = pattern("click-6-8");
    const DrumVoiceBank& bank = bankAt(48000);
    const std::vector<float> bar = MetronomeRenderer::renderBar(p, 97, bank);
    EXPECT_EQ(MetronomeRenderer::renderBars(p, 97, bank), bar);
    const std::vector<float> three = MetronomeRenderer::renderBars(p, 97, bank, 3);
    // Three copies of the rounded bar, not three bars rounded together. At 97 bpm a bar is
    // 59381.44 frames and rounds to 59381, so the loop has 178143 frames and not 178144.
    ASSERT_EQ(three.size(), 3 * bar.size());
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::equal(bar.begin(), bar.end(), three.begin() + k * bar.size()));
    }
}

TEST(MetronomeRenderer, EmptyBankRendersNothing) {
    // A default-constructed bank yields empty buffers, not silence of the usual length.
    const DrumVoiceBank empty;
    for (const char* id : {"click-4-4", "rock"}) {
        EXPECT_TRUE(MetronomeRenderer::renderBar(pattern(id), 120, empty).empty());
        EXPECT_TRUE(MetronomeRenderer::renderBars(pattern(id), 120, empty).empty());
    }
    // This bank has a sample rate but no layers. The rate alone determines the length, so the loop
    // has its 96000 frames and all of them are zero, even after the drum loop's final stages.
    const DrumVoiceBank silent(48000, {}, {});
    const std::vector<float> loop = MetronomeRenderer::renderBars(pattern("rock"), 240, silent);
    EXPECT_EQ(loop, std::vector<float>(96000, 0.0f));
}

// "rock" at 240 bpm: a 96 000-frame loop; the second bar's snare on slot 6 starts at 84 000
// and its last 2400 samples land at frames 0 to 2399.
TEST(MetronomeRenderer, SoundPastTheEndWrapsToTheStart) {
    const MetronomePattern p = pattern("rock");
    // A rising ramp gives each sample its own value, so a frame shows which position of the voice
    // it came from. 14400 samples are more than the 12000 frames left after the last snare.
    std::vector<float> ramp(14400);
    for (size_t j = 0; j < ramp.size(); ++j) {
        ramp[j] = 1.0f + float(j);
    }
    const DrumVoiceBank bank(48000, {{DrumVoice::snare, ramp}}, {});
    // mixBars stops before the room, saturation and limit, so samples stay proportional to the
    // ramp and can be checked against a single gain.
    const std::vector<float> loop = MetronomeRenderer::mixBars(p, 240, bank, 2);
    ASSERT_EQ(loop.size(), 96000u);
    // Snares at 12 000, 36 000, 60 000 and 84 000, none overlapping.
    const float gain = loop[84000];
    // The ramp starts at 1, so the first frame of the snare is its gain v². Even the lowest draw
    // leaves v at about 0.95 and v² at about 0.90, above the bound of 0.81.
    ASSERT_GT(gain, 0.9f * 0.9f);
    for (size_t j = 0; j < 12000; ++j) {
        ASSERT_FLOAT_EQ(loop[84000 + j], gain * ramp[j]) << j;
    }
    // Sample 12000 of the snare would fall on frame 96000, which is frame 0 of the next pass.
    for (size_t j = 12000; j < 14400; ++j) {
        ASSERT_FLOAT_EQ(loop[j - 12000], gain * ramp[j]) << j;
    }
    // Between the end of the wrapped tail and the first snare of the loop nothing may sound.
    for (size_t i = 2400; i < 12000; ++i) {
        ASSERT_EQ(loop[i], 0.0f) << i;
    }
    for (size_t start : {12000u, 36000u, 60000u}) {
        EXPECT_GT(loop[start], 0.0f);
        EXPECT_EQ(loop[start - 1], 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Room, saturation, limit

TEST(MetronomeRenderer, RoomSoundIsContinuousAcrossTheLoopPoint) {
    // Adding room to a loop equals playing the loop twice into a fresh reverb and keeping the
    // second pass: the tail at the start is the tail of the loop's own end.
    std::vector<float> loop(5000, 0.0f);
    // 100 frames before the end, so nearly all of its reverberation falls after the loop point.
    loop[4900] = 1.0f;
    loop[10] = -0.5f;
    std::vector<float> withRoom = loop;
    MetronomeRenderer::addRoom(withRoom, 48000);

    // The same reverb settings as the renderer uses for drum loops; they and the 0.14 below have
    // to change together with it.
    RoomReverb reverb(48000, 0.28f, 0.35f);
    // The first pass fills the reverb's memory and its output is dropped. Starting the second pass
    // with a fresh reverb would leave a gap in the tail at each repeat.
    for (float x : loop) {
        reverb.process(x);
    }
    double tailAtStart = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const float wet = reverb.process(loop[i]);
        ASSERT_FLOAT_EQ(withRoom[i], loop[i] + 0.14f * wet) << i;
        // Looks at the early frames, where the sound of the impulse at frame 4900 carries over
        // from the first pass.
        if (i < 1000) {
            tailAtStart = std::max(tailAtStart, double(std::fabs(wet)));
        }
    }
    // The room of the first pass still rings when the loop starts again.
    EXPECT_GT(tailAtStart, 1e-4);
}

TEST(MetronomeRenderer, RoomShortcutGivesTheSameSamples) {
    // A long drum loop: the second pass meets the first within its first seconds.
    const MetronomePattern p = pattern("swing");
    const DrumVoiceBank& bank = bankAt(48000);
    const std::vector<float> dry = MetronomeRenderer::mixBars(p, 40, bank, 2);
    std::vector<float> plain = dry;
    MetronomeRenderer::addRoom(plain, 48000);
    std::vector<float> quick = dry;
    int remixed = 0;
    // The callback supplies the dry loop again for when addRoom needs it a second time. Counting
    // its calls shows whether the shortcut held.
    MetronomeRenderer::addRoom(quick, 48000, [&] {
        ++remixed;
        return dry;
    });
    // Zero calls mean the two passes became identical early on, so no second dry copy was needed.
    // At 40 bpm this loop is 12 seconds long, which leaves ample time for that.
    EXPECT_EQ(remixed, 0);
    // Comparing bytes is stricter than comparing floats, for which 0.0 and −0.0 are equal.
    EXPECT_EQ(std::memcmp(quick.data(), plain.data(), plain.size() * sizeof(float)), 0);
}

TEST(MetronomeRenderer, RoomShortcutFallsBackWhereThePassesNeverMeet) {
    // Five seconds of silence but for one click near the end: its tail, carried into the
    // second pass, is still ringing (faintly) when the first seconds are over.
    std::vector<float> dry(5 * 48000, 0.0f);
    // Frame 222000 of 240000, so 0.375 seconds before the loop starts again.
    dry[4 * 48000 + 30000] = 1.0f;
    std::vector<float> plain = dry;
    MetronomeRenderer::addRoom(plain, 48000);
    std::vector<float> quick = dry;
    int remixed = 0;
    MetronomeRenderer::addRoom(quick, 48000, [&] {
        ++remixed;
        return dry;
    });
    EXPECT_EQ(remixed, 1);
    EXPECT_EQ(std::memcmp(quick.data(), plain.data(), plain.size() * sizeof(float)), 0);
    // The dry loop is zero here, about two seconds in, so any sound is the tail of the previous
    // pass. This confirms that the test really sets up the case in which the passes differ.
    EXPECT_NE(plain[100000], 0.0f);
}

TEST(MetronomeRenderer, RoomOfSilenceIsSilence) {
    std::vector<float> silence(10000, 0.0f);
    MetronomeRenderer::addRoom(silence, 44100);
    EXPECT_EQ(silence, std::vector<float>(10000, 0.0f));
}

TEST(MetronomeRenderer, SaturateKeepsFullScaleAndIsOdd) {
    // Covers full scale in both directions, zero, a mirrored pair, a quiet sample and one beyond
    // full scale.
    std::vector<float> x{1.0f, -1.0f, 0.0f, 0.5f, -0.5f, 0.1f, 2.0f};
    MetronomeRenderer::saturate(x);
    EXPECT_NEAR(x[0], 1.0f, 1e-6);
    EXPECT_NEAR(x[1], -1.0f, 1e-6);
    EXPECT_EQ(x[2], 0.0f);
    EXPECT_NEAR(x[3], std::tanh(0.6) / std::tanh(1.2), 1e-6);
    // Exact, not approximate: negating the input must flip the sign and change nothing else.
    EXPECT_EQ(x[4], -x[3]);
    // Gentle: quiet samples gain 1.2 ÷ tanh(1.2) at most; loud ones are compressed.
    EXPECT_NEAR(x[5], std::tanh(0.12) / std::tanh(1.2), 1e-6);
    EXPECT_GT(x[5], 0.1f);
    // 2.0 becomes tanh(2.4) ÷ tanh(1.2), about 1.18. Saturation alone can therefore leave samples
    // above 1, which is why the limit comes after it.
    EXPECT_LT(x[6], 1.0f / float(std::tanh(1.2)) + 1e-6f);
}

struct LimitCase {
    std::vector<float> input;
    std::vector<float> expected;
};

class LimitTest : public testing::TestWithParam<LimitCase> {};

// The peak is the largest absolute value, so −2 in the first case sets the divisor for all
// samples. A peak of 1 or less leaves the buffer unchanged, so quiet material is never raised.
// Peaks of 2 and 4 divide without rounding, which allows exact comparison.
TEST_P(LimitTest, DividesByThePeakAboveOne) {
    std::vector<float> buffer = GetParam().input;
    MetronomeRenderer::limit(buffer);
    EXPECT_EQ(buffer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, LimitTest,
                         testing::ValuesIn(std::vector<LimitCase>{
                             {{0.5f, -2.0f, 1.0f}, {0.25f, -1.0f, 0.5f}},
                             {{4.0f, 1.0f}, {1.0f, 0.25f}},
                             {{1.0f, -1.0f, 0.3f}, {1.0f, -1.0f, 0.3f}},
                             {{0.0f, 0.0f}, {0.0f, 0.0f}},
                             {{}, {}},
                         }));

// ---------------------------------------------------------------------------------------------
// The rendered samples, bit for bit

uint32_t bitsOf(float x) {
    uint32_t bits = 0;
    // Copying the bytes is the well-defined way to read a float's bits; a pointer cast would break
    // the aliasing rules.
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// FNV-1a over the samples' bit patterns.
uint64_t fingerprint(const std::vector<float>& samples) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float x : samples) {
        const uint32_t bits = bitsOf(x);
        // Takes the bytes from lowest to highest by shifting, so the result does not depend on the
        // machine's byte order.
        for (int shift = 0; shift < 32; shift += 8) {
            // The xor has to come before the multiplication; the other order is plain FNV-1 and
            // gives different values.
            h ^= (bits >> shift) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// The drum loop's last steps exactly as written, one sample at a time: the reverb hears the loop
// once, then its output joins the second pass; then tanh(1.2 × x) ÷ tanh(1.2); then the limit.
std::vector<float> writtenDrumLoop(const MetronomePattern& p, int bpm, const DrumVoiceBank& bank) {
    std::vector<float> loop = MetronomeRenderer::mixBars(p, bpm, bank, 2);
    RoomReverb reverb(bank.sampleRate(), 0.28f, 0.35f);
    for (float x : loop) {
        reverb.process(x);
    }
    // Continues with the same reverb, without a reset, so the tail of the first pass runs into the
    // start of this one. The reverb is fed the dry sample, as x is overwritten after process() has
    // returned.
    for (float& x : loop) {
        x = x + 0.14f * reverb.process(x);
    }
    for (float& x : loop) {
        // The divisor is tanh(1.2) as a float literal. The arithmetic stays in float because the
        // result is compared bit for bit.
        x = std::tanh(1.2f * x) / 0.8336546f;
    }
    float peak = 0.0f;
    for (float x : loop) {
        peak = std::max(peak, std::fabs(x));
    }
    // Comes last, since saturation can still give values above 1. The peak must be known before
    // the first division, so this takes two passes.
    if (peak > 1.0f) {
        for (float& x : loop) {
            x = x / peak;
        }
    }
    return loop;
}

struct LoopCase {
    const char* pattern;
    int bpm;
    double sampleRate;
    // Of the loop as first rendered; any change to the sound changes it.
    uint64_t fingerprint;
};

class LoopSamplesTest : public testing::TestWithParam<LoopCase> {};

// Two independent checks: the written steps catch an optimisation in the renderer that alters
// samples, and the fingerprint also catches changes in the bank or in mixBars, which both sides of
// the first check share.
TEST_P(LoopSamplesTest, AreTheWrittenStepsBitForBit) {
    const LoopCase& c = GetParam();
    const MetronomePattern p = pattern(c.pattern);
    const DrumVoiceBank& bank = bankAt(c.sampleRate);
    const std::vector<float> loop = MetronomeRenderer::renderBars(p, c.bpm, bank);
    // Clicks get no room or saturation, so the written drum steps do not apply and the fingerprint
    // alone covers them.
    if (p.kind != MetronomePattern::Kind::click) {
        const std::vector<float> written = writtenDrumLoop(p, c.bpm, bank);
        // Fatal, because std::mismatch below reads as many samples from the second range as the
        // first one has.
        ASSERT_EQ(loop.size(), written.size());
        const auto [got, expected] =
            std::mismatch(loop.begin(), loop.end(), written.begin(),
                          [](float a, float b) { return bitsOf(a) == bitsOf(b); });
        // The streamed message is evaluated on failure alone, when got points at a real sample and
        // not at the end.
        EXPECT_TRUE(got == loop.end())
            << "sample " << (got - loop.begin()) << ": " << *got << " instead of " << *expected;
    }
    const uint64_t print = fingerprint(loop);
    // Prints the new value in hexadecimal, the form used in the table, for when the sound is
    // changed on purpose.
    EXPECT_EQ(print, c.fingerprint) << std::hex << print;
}

// The longest loop (the slowest render), and loops of every kind of bar at other tempos and
// rates. Rendering is slow in the instrumented test build, so the list is short.
std::vector<LoopCase> loopCases() {
    // "shuffle" at 40 bpm and 48000 Hz has 288000 frames per bar and 576000 for its two bars. The
    // rates range from 22050 to 96000 Hz.
    return {
        {"shuffle", 40, 48000, 0x7558d329dab6e43a},
        {"reel", 240, 48000, 0xabc1ec87e471e8b9},
        {"bossa-nova", 131, 44100, 0xc9d97c6fabe4b2b4},
        {"swing", 60, 22050, 0x87e2ce2eeff2176b},
        {"rock", 97, 44100, 0xb548bfd082307ab2},
        {"waltz", 200, 96000, 0x52b633f0a49f181c},
        {"click-6-8", 40, 48000, 0x8f2d41c3da315df8},
        {"click-3-4", 240, 44100, 0x0a14f1c2403b547c},
    };
}

INSTANTIATE_TEST_SUITE_P(MetronomeRenderer, LoopSamplesTest, testing::ValuesIn(loopCases()),
                         [](const auto& info) {
                             // Pattern, tempo and rate together name the case, as in
                             // "bossa_nova_131_44100"; two entries alike in all three would clash.
                             std::string name = std::string(info.param.pattern) + "_" +
                                                std::to_string(info.param.bpm) + "_" +
                                                std::to_string(int(info.param.sampleRate));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
