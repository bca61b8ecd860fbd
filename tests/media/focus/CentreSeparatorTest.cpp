// SPDX-License-Identifier: GPL-3.0-or-later
// The centre and the sides taken apart on a mix of sounds the program did not make (a spoken
// voice and a bass in the centre, a guitar hard left, a flute hard right; and a second one with
// other voices, instruments and key): what each focus leaves of each part, and that the stream
// the player runs is that split, frame for frame.
//
// The split of a bin depends on the whole mix, but once made it is linear: so each part is put
// through the splits made from the mix, and what comes out of it is that part's share of what is
// heard (its powers summed over both channels).
#include "focus/CentreSeparator.h"

#include "FocusFixtures.h"
#include "dsp/Fft.h"
#include "focus/CentreSplit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace lentara;
namespace ff = lentara::focusfixtures;

namespace {

constexpr double kSeconds = 6;

struct Parts {
    std::vector<float> mix;
    std::map<std::string, std::vector<float>> parts;
};

// Rendered once for the whole executable.
const std::optional<Parts>& material(int rate,
                                     ff::Ensemble ensemble = ff::Ensemble::guitarAndFlute) {
    static std::map<std::pair<int, ff::Ensemble>, std::optional<Parts>> cache;
    static QTemporaryDir folder;
    auto found = cache.find({rate, ensemble});
    if (found == cache.end()) {
        std::optional<Parts> made;
        if (auto stems = ff::renderStems(folder.path(), rate, kSeconds, ensemble)) {
            made = Parts{stems->mix(),
                         {{"voice", stems->voiceStereo()},
                          {"left", stems->leftStereo()},
                          {"right", stems->rightStereo()},
                          {"bass", stems->bassStereo()}}};
        }
        found = cache.emplace(std::pair{rate, ensemble}, std::move(made)).first;
    }
    return found->second;
}

constexpr FocusMode kModes[] = {FocusMode::centre, FocusMode::withoutCentre, FocusMode::sides};

// Each part as each mode leaves it: parts[mode][name].
using SplitParts = std::map<FocusMode, std::map<std::string, std::vector<float>>>;

// The separator's framing offline: frame m covers the input from m·hop − (N − hop), the splits of
// every frame come from the mix, and each part is split by them and overlap-added back, in step
// with its input (no latency).
SplitParts splitParts(int rate, const Parts& m) {
    const CentreSeparator reference(rate);
    const size_t n = reference.frameSize();
    const size_t hop = n / 4;
    const StatisticsKeep keep =
        StatisticsKeep::forFrames(n, hop, rate, CentreSeparator::kStatisticsSeconds,
                                  CentreSeparator::kPanSeconds, CentreSeparator::kRegionHertz);
    Fft fft(n);
    std::vector<float> window(n);
    for (size_t i = 0; i < n; ++i)
        window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2 * M_PI * i / n)));
    const auto frames = static_cast<int64_t>(m.mix.size() / 2);
    const size_t bins = n / 2 + 1;
    auto spectrum = [&](const std::vector<float>& signal, int64_t start, int channel,
                        std::vector<std::complex<float>>& out) {
        for (size_t i = 0; i < n; ++i) {
            const int64_t at = start + static_cast<int64_t>(i);
            fft.samples()[i] = at >= 0 && at < frames
                                   ? signal[2 * static_cast<size_t>(at) + channel] * window[i]
                                   : 0.0f;
        }
        fft.forward();
        out.assign(fft.bins().begin(), fft.bins().end());
    };
    std::vector<BinStatistics> stats(bins);
    std::vector<BinSplit> splits(bins);
    SplitParts out;
    for (const FocusMode mode : kModes)
        for (const auto& [name, part] : m.parts)
            out[mode][name].assign(part.size(), 0.0f);
    std::vector<std::complex<float>> left, right, partLeft, partRight, splitLeft, splitRight;
    for (int64_t start = -static_cast<int64_t>(n - hop); start < frames;
         start += static_cast<int64_t>(hop)) {
        spectrum(m.mix, start, 0, left);
        spectrum(m.mix, start, 1, right);
        updateStatistics(left, right, stats, keep);
        for (size_t k = 0; k < bins; ++k)
            splits[k] = splitOf(stats[k]);
        for (const auto& [name, part] : m.parts) {
            spectrum(part, start, 0, partLeft);
            spectrum(part, start, 1, partRight);
            for (const FocusMode mode : kModes) {
                splitLeft.resize(bins);
                splitRight.resize(bins);
                separate(mode, splits, partLeft, partRight, splitLeft, splitRight);
                std::vector<float>& sum = out[mode][name];
                for (int channel = 0; channel < 2; ++channel) {
                    const auto& source = channel == 0 ? splitLeft : splitRight;
                    std::copy(source.begin(), source.end(), fft.bins().begin());
                    fft.inverse();
                    for (size_t i = 0; i < n; ++i) {
                        const int64_t at = start + static_cast<int64_t>(i);
                        if (at >= 0 && at < frames)
                            sum[2 * static_cast<size_t>(at) + channel] +=
                                0.5f * fft.samples()[i] * window[i];
                    }
                }
            }
        }
    }
    return out;
}

// Made once per rate and ensemble for the whole executable.
const SplitParts& splitOnce(int rate, ff::Ensemble ensemble = ff::Ensemble::guitarAndFlute) {
    static std::map<std::pair<int, ff::Ensemble>, SplitParts> cache;
    auto found = cache.find({rate, ensemble});
    if (found == cache.end())
        found =
            cache.emplace(std::pair{rate, ensemble}, splitParts(rate, *material(rate, ensemble)))
                .first;
    return found->second;
}

// What is left of each part, in dB of its own energy, leaving out the first and last second
// (where the framing starts and ends).
std::map<std::string, double> leftOf(FocusMode mode, int rate, ff::Ensemble ensemble) {
    const auto& m = *material(rate, ensemble);
    const auto& split = splitOnce(rate, ensemble).at(mode);
    const size_t from = 2 * static_cast<size_t>(rate);
    const size_t to = m.mix.size() - 2 * static_cast<size_t>(rate);
    std::map<std::string, double> db;
    for (const auto& [name, part] : m.parts)
        db[name] = ff::decibels(ff::energy(split.at(name), from, to) / ff::energy(part, from, to));
    return db;
}

// At most or at least so many dB of each part left: the voice, the bass (both in the centre),
// and each of the sides (the guitar and the flute, or the piano and the violin).
struct Expectation {
    const char* name;
    FocusMode mode;
    int rate;
    double voiceAtLeast;
    double voiceAtMost;
    double leftAtLeast;
    double leftAtMost;
    double rightAtLeast;
    double rightAtMost;
    ff::Ensemble ensemble = ff::Ensemble::guitarAndFlute;
};

constexpr double kNone = -1000;

class FocusOfEachPart : public testing::TestWithParam<Expectation> {};

TEST_P(FocusOfEachPart, LeavesEachPartAsMuchAsItShould) {
    const Expectation& e = GetParam();
    if (!material(e.rate, e.ensemble))
        GTEST_SKIP() << "fluidsynth or espeak-ng could not render the mix";
    const auto db = leftOf(e.mode, e.rate, e.ensemble);
    std::printf("%s: voice %.1f dB, bass %.1f dB, left %.1f dB, right %.1f dB\n", e.name,
                db.at("voice"), db.at("bass"), db.at("left"), db.at("right"));
    EXPECT_GE(db.at("voice"), e.voiceAtLeast);
    EXPECT_LE(db.at("voice"), e.voiceAtMost);
    // The bass is in the centre too: it goes and stays with the voice.
    EXPECT_GE(db.at("bass"), e.voiceAtLeast - 1);
    EXPECT_LE(db.at("bass"), e.voiceAtMost);
    EXPECT_GE(db.at("left"), e.leftAtLeast);
    EXPECT_LE(db.at("left"), e.leftAtMost);
    EXPECT_GE(db.at("right"), e.rightAtLeast);
    EXPECT_LE(db.at("right"), e.rightAtMost);
}

// Without the centre nothing of it is left (the difference of the channels holds none), and the
// sides keep their power. The centre keeps the voice within a decibel; the sides are told from
// it only as far as the spatial statistics tell them: where a side and the centre hold the same
// notes (the guitar's with the bass's) or a voice's harmonic crosses a side's tone, a side that
// partly cancels the centre in its channel looks like one in the other channel, and the region's
// placement settles only what one side has to itself. So the guitar, in the voice's and the
// bass's register, is left some 23 dB down, the flute above them 31 to 33 dB down. (Without the
// region, 17 to 19 and 27 to 33 dB; with the parts' true powers in place of the estimates, 36
// and 38.) The sides alone lose a little more than without the centre. On the second ensemble,
// whose sides share a register, the piano is left 26 to 27 dB down and the violin 29.
INSTANTIATE_TEST_SUITE_P(
    GeneratedMix, FocusOfEachPart,
    testing::Values(
        Expectation{"WithoutCentre48k", FocusMode::withoutCentre, 48000, kNone, -30, -1, 1, -1, 1},
        Expectation{"WithoutCentre44k", FocusMode::withoutCentre, 44100, kNone, -30, -1, 1, -1, 1},
        Expectation{"Centre48k", FocusMode::centre, 48000, -1, 0, kNone, -22, kNone, -29},
        Expectation{"Centre44k", FocusMode::centre, 44100, -1, 0, kNone, -22, kNone, -29},
        Expectation{"Sides48k", FocusMode::sides, 48000, kNone, -30, -2, 0, -1, 0},
        Expectation{"Sides44k", FocusMode::sides, 44100, kNone, -30, -2, 0, -1, 0},
        Expectation{"PianoAndViolinWithoutCentre48k", FocusMode::withoutCentre, 48000, kNone, -30,
                    -1, 1, -1, 1, ff::Ensemble::pianoAndViolin},
        Expectation{"PianoAndViolinCentre48k", FocusMode::centre, 48000, -1, 0, kNone, -24, kNone,
                    -27, ff::Ensemble::pianoAndViolin}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream is the split: the separator's output on the mix is the parts' shares summed, frame
// for frame, its latency behind.
TEST(CentreSeparatorStream, IsTheSplitOfTheMixItsLatencyBehind) {
    constexpr int kRate = 48000;
    if (!material(kRate))
        GTEST_SKIP() << "fluidsynth or espeak-ng could not render the mix";
    const auto& m = *material(kRate);
    for (const FocusMode mode : kModes) {
        CentreSeparator separator(kRate);
        separator.setMode(mode);
        std::vector<float> streamed(m.mix.size());
        // In uneven pieces, as the stretcher hands them on.
        for (size_t at = 0, piece = 1; at < m.mix.size(); piece = piece * 7 % 1999 + 1) {
            const size_t n = std::min(2 * piece, m.mix.size() - at);
            separator.process(std::span(m.mix).subspan(at, n), std::span(streamed).subspan(at, n));
            at += n;
        }
        const auto& parts = splitOnce(kRate).at(mode);
        const size_t latency = separator.latencyFrames();
        double error = 0;
        double signal = 0;
        for (size_t i = 2 * latency; i < streamed.size(); ++i) {
            double sum = 0;
            for (const auto& [name, part] : parts)
                sum += part[i - 2 * latency];
            error += (streamed[i] - sum) * (streamed[i] - sum);
            signal += sum * sum;
        }
        EXPECT_LT(ff::decibels(error / signal), -90) << static_cast<int>(mode);
    }
}

// What is heard, taken apart: the separator's output on the mix decomposed bin by bin into the
// parts by least squares over the frames (all four at once: the voice, the bass, the guitar, the
// flute), as tests/e2e/focus.py does on the sink's recording. Unlike the split applied to each
// part, this also counts what the voice leaves on the sides by moving their placement: without
// the centre the voice is some 37 dB under the sides, which keep their level within a decibel.
// (Placed by the short average alone, the sides carried an imprint of the voice 31 dB under
// them: the bound of 33 dB is there to see that.)
TEST(CentreSeparatorHeard, WithoutTheCentreTheVoiceIsGoneFromWhatIsHeard) {
    constexpr int kRate = 48000;
    if (!material(kRate))
        GTEST_SKIP() << "fluidsynth or espeak-ng could not render the mix";
    const auto& m = *material(kRate);
    CentreSeparator separator(kRate);
    separator.setMode(FocusMode::withoutCentre);
    std::vector<float> heard(m.mix.size());
    separator.process(m.mix, heard);
    const size_t latency = separator.latencyFrames();
    // The parts as mono signals at their level, in step with what is heard.
    const size_t frames = m.mix.size() / 2;
    const char* names[] = {"voice", "bass", "left", "right"};
    std::vector<std::vector<float>> parts(4, std::vector<float>(frames));
    for (size_t j = 0; j < 4; ++j) {
        const auto& stereo = m.parts.at(names[j]);
        const size_t channel = j == 3 ? 1 : 0;
        for (size_t i = 0; i < frames; ++i)
            parts[j][i] = stereo[2 * i + channel];
    }
    constexpr size_t kSize = 1024;
    Fft fft(kSize);
    std::vector<float> window(kSize);
    for (size_t i = 0; i < kSize; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kSize));
    using Complex = std::complex<double>;
    auto spectrum = [&](auto sample, size_t start) {
        for (size_t i = 0; i < kSize; ++i)
            fft.samples()[i] = sample(start + i) * window[i];
        fft.forward();
        return std::vector<Complex>(fft.bins().begin(), fft.bins().end());
    };
    const size_t bins = kSize / 2 + 1;
    // Per bin and channel: the normal equations AᴴA h = Aᴴy, and Σ|y|² for the residual.
    std::vector<std::array<std::array<Complex, 4>, 4>> gram(bins);
    std::vector<std::array<std::array<Complex, 4>, 2>> cross(bins);
    std::vector<std::array<double, 2>> heardPower(bins);
    std::vector<std::array<double, 4>> own(bins);
    size_t count = 0;
    // The first and last second left out, where the framing starts and ends.
    for (size_t start = kRate; start + kSize + latency < frames - kRate; start += kSize, ++count) {
        std::array<std::vector<Complex>, 4> p;
        for (size_t j = 0; j < 4; ++j)
            p[j] = spectrum([&](size_t i) { return parts[j][i]; }, start);
        for (size_t channel = 0; channel < 2; ++channel) {
            const auto y =
                spectrum([&](size_t i) { return heard[2 * (i + latency) + channel]; }, start);
            for (size_t k = 0; k < bins; ++k) {
                for (size_t a = 0; a < 4; ++a)
                    cross[k][channel][a] += std::conj(p[a][k]) * y[k];
                heardPower[k][channel] += std::norm(y[k]);
            }
        }
        for (size_t k = 0; k < bins; ++k)
            for (size_t a = 0; a < 4; ++a) {
                own[k][a] += std::norm(p[a][k]);
                for (size_t b = 0; b < 4; ++b)
                    gram[k][a][b] += std::conj(p[a][k]) * p[b][k];
            }
    }
    // Solves the 4×4 system by Gaussian elimination; the inverse's diagonal too, for the spread.
    std::array<double, 4> kept{};
    std::array<double, 4> total{};
    for (size_t k = 1; k < bins; ++k) {
        for (size_t channel = 0; channel < 2; ++channel) {
            std::array<std::array<Complex, 9>, 4> m4{};
            for (size_t a = 0; a < 4; ++a) {
                for (size_t b = 0; b < 4; ++b)
                    m4[a][b] = gram[k][a][b];
                m4[a][4] = cross[k][channel][a];
                m4[a][5 + a] = 1;
            }
            bool singular = false;
            for (size_t c = 0; c < 4 && !singular; ++c) {
                size_t pivot = c;
                for (size_t r = c + 1; r < 4; ++r)
                    if (std::abs(m4[r][c]) > std::abs(m4[pivot][c]))
                        pivot = r;
                std::swap(m4[c], m4[pivot]);
                if (std::abs(m4[c][c]) < 1e-12) {
                    singular = true;
                    break;
                }
                for (size_t r = 0; r < 4; ++r) {
                    if (r == c)
                        continue;
                    const Complex f = m4[r][c] / m4[c][c];
                    for (size_t col = c; col < 9; ++col)
                        m4[r][col] -= f * m4[c][col];
                }
            }
            if (singular)
                continue;
            std::array<Complex, 4> h;
            double explained = 0;
            for (size_t a = 0; a < 4; ++a)
                h[a] = m4[a][4] / m4[a][a];
            for (size_t a = 0; a < 4; ++a)
                explained += std::real(std::conj(h[a]) * cross[k][channel][a]);
            const double rest = std::max(heardPower[k][channel] - explained, 0.0) /
                                static_cast<double>(std::max<size_t>(count - 4, 1));
            for (size_t a = 0; a < 4; ++a) {
                const double spread = rest * std::real(m4[a][5 + a] / m4[a][a]);
                kept[a] += std::max(std::norm(h[a]) - spread, 0.0) * own[k][a];
            }
        }
        for (size_t a = 0; a < 4; ++a)
            total[a] += own[k][a];
    }
    // The voice lies in both channels of the mix, each side in one.
    const double voice = ff::decibels(kept[0] / (2 * total[0]));
    const double sides = ff::decibels((kept[2] + kept[3]) / (total[2] + total[3]));
    std::printf("heard without the centre: voice %.1f dB, sides %.1f dB, the voice %.1f dB under "
                "the sides\n",
                voice, sides, sides - voice);
    EXPECT_GE(sides - voice, 33);
    EXPECT_GE(sides, -1);
    EXPECT_LE(sides, 1);
}

struct ThroughCase {
    const char* name;
    FocusMode mode;
    int rate;
    bool sameChannels; // else the right channel is silent
    bool keeps;        // the input comes out, its latency behind; else silence
};

class ThroughTheSeparator : public testing::TestWithParam<ThroughCase> {};

// What lies wholly in the centre or wholly on one side comes out whole or not at all, on the
// frame: the latency is what it says.
TEST_P(ThroughTheSeparator, KeepsOrDropsAWholePartOnTheFrame) {
    const ThroughCase& c = GetParam();
    CentreSeparator separator(c.rate);
    separator.setMode(c.mode);
    const size_t frames = 3 * static_cast<size_t>(c.rate);
    std::vector<float> in(2 * frames);
    uint32_t state = 99;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float value = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.5f;
        in[2 * i] = value;
        in[2 * i + 1] = c.sameChannels ? value : 0.0f;
    }
    std::vector<float> out(in.size());
    separator.process(in, out);
    const size_t latency = separator.latencyFrames();
    EXPECT_EQ(latency + 1, separator.frameSize());
    double error = 0;
    for (size_t i = 2 * latency; i < out.size(); ++i) {
        const float expected = c.keeps ? in[i - 2 * latency] : 0.0f;
        error += (out[i] - expected) * (out[i] - expected);
    }
    EXPECT_LT(ff::decibels(error / ff::energy(in)), -60);
}

INSTANTIATE_TEST_SUITE_P(
    WholeParts, ThroughTheSeparator,
    testing::Values(
        ThroughCase{"FullMix", FocusMode::fullMix, 48000, false, true},
        ThroughCase{"CentreOfCentre", FocusMode::centre, 48000, true, true},
        ThroughCase{"CentreOfASide", FocusMode::centre, 44100, false, false},
        ThroughCase{"WithoutCentreOfCentre", FocusMode::withoutCentre, 48000, true, false},
        ThroughCase{"WithoutCentreOfASide", FocusMode::withoutCentre, 44100, false, true},
        ThroughCase{"SidesOfASide", FocusMode::sides, 96000, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
