// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/BeatAnalyser.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/DownBeat.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace lentara {

namespace {

// One onset value every 11.6 ms over a window twice as long.
constexpr size_t kStep = 256;
constexpr size_t kFrame = 2 * kStep;
// The bars are found in audio decimated to about 2.8 kHz: the harmony, not the drums.
constexpr size_t kDecimation = 8;
// The tracker skips the first onset values, which only hold the start-up of the spectrum.
constexpr size_t kSkippedValues = 2;
// Where a beat lies against its onset value's index, measured on rendered drums: the onset
// value peaks a little before the hit reaches the window's centre.
constexpr double kBeatFrameOffset = -0.7;
// The attack envelope that places each beat on its onset to the millisecond (the onset curve's
// values are ~11.6 ms apart): energy of the first difference per block, summed over a window.
constexpr size_t kAttackBlock = 16;   // samples: ~0.73 ms
constexpr size_t kAttackWindow = 4;   // blocks summed: ~2.9 ms
constexpr size_t kAttackBefore = 14;  // blocks back to the level before an attack…
constexpr size_t kAttackGap = 4;      // …ending this many blocks before it
// How far from the tracker's beat an attack is looked for, and how much it must rise (in
// natural log of energy) to move the beat; where the window's start lies against the attack.
constexpr double kAttackReach = 0.015;
constexpr double kAttackRise = 0.7;
constexpr double kAttackOffsetBlocks = 0;
// Beats at the ends with onsets below this share of the typical beat's are past the music.
constexpr double kFaintBeat = 0.1;
// Beats this much stronger every other beat are halved, unless that leaves fewer than
// kMinHalvedBpm beats a minute.
constexpr double kHalvingAlternation = 2.0;
constexpr double kMinHalvedBpm = 50;
// The meter's decisions (see finish()).
constexpr double kMeterMargin = 1.1;
constexpr double kDupleShare = 0.85;
constexpr double kCompoundMargin = 0.05;
// Confidence: the onset curve's autocorrelation at the beat period counts from the floor and is
// full at floor + span; beat intervals count full when this share of them is regular.
constexpr double kPeriodicityFloor = 0.1;
constexpr double kPeriodicitySpan = 0.3;
constexpr double kRegularEnough = 0.8;
// Shorter recordings have too few beats to tell a tempo.
constexpr double kMinSeconds = 4;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::vector<double> intervalsOf(const std::vector<double>& times) {
    std::vector<double> intervals;
    for (size_t i = 1; i < times.size(); ++i)
        intervals.push_back(times[i] - times[i - 1]);
    return intervals;
}

double medianInterval(const std::vector<double>& times) {
    return median(intervalsOf(times));
}

// Of beats alternating in two phases, the one with the stronger onsets: 0 or 1.
size_t strongerPhase(const std::vector<double>& strengths) {
    double sums[2] = {0, 0};
    for (size_t i = 0; i < strengths.size(); ++i)
        sums[i % 2] += strengths[i];
    return sums[1] > sums[0] ? 1 : 0;
}

// Normalised autocorrelation of `curve` (mean removed) at a fractional lag, the best of the lags
// around it so that a period between two whole lags is not undersold.
double periodicityAt(const std::vector<double>& curve, double lag) {
    const size_t n = curve.size();
    if (lag < 1 || n < size_t(lag) * 4)
        return 0;
    const double mean = std::accumulate(curve.begin(), curve.end(), 0.0) / double(n);
    double energy = 0;
    for (const double v : curve)
        energy += (v - mean) * (v - mean);
    if (energy <= 0)
        return 0;
    double best = 0;
    const auto centre = static_cast<long>(std::lround(lag));
    for (long l = std::max(1L, centre - 1); l <= centre + 1; ++l) {
        double sum = 0;
        for (size_t i = 0; i + size_t(l) < n; ++i)
            sum += (curve[i] - mean) * (curve[i + size_t(l)] - mean);
        // Unbiased: the shorter overlap of a long lag does not count against it.
        best = std::max(best, sum / energy * double(n) / double(n - size_t(l)));
    }
    return std::clamp(best, 0.0, 1.0);
}

// Share of intervals between consecutive beats within 10 % of their median.
double regularityOf(const std::vector<double>& beats) {
    if (beats.size() < 3)
        return 0;
    const std::vector<double> intervals = intervalsOf(beats);
    const double typical = median(intervals);
    const auto near = std::count_if(intervals.begin(), intervals.end(), [&](double interval) {
        return std::fabs(interval / typical - 1) <= 0.1;
    });
    return double(near) / double(intervals.size());
}

// How much more the harmony changes across the beats of one phase of `perBar` than across all:
// the best phase's mean over the mean of all. 1 when nothing stands out.
double barContrast(const std::vector<double>& beatChange, int perBar, int& bestPhase) {
    bestPhase = 0;
    if (beatChange.size() < size_t(perBar) * 2)
        return 1;
    const double all =
        std::accumulate(beatChange.begin(), beatChange.end(), 0.0) / double(beatChange.size());
    if (all <= 0)
        return 1;
    double best = 0;
    for (int phase = 0; phase < perBar; ++phase) {
        double sum = 0;
        int count = 0;
        for (size_t i = size_t(phase); i < beatChange.size(); i += size_t(perBar)) {
            sum += beatChange[i];
            ++count;
        }
        const double mean = sum / count;
        if (mean > best) {
            best = mean;
            bestPhase = phase;
        }
    }
    return best / all;
}

// The onset curve's peak within a frame or two of `position`.
double strengthAt(const std::vector<double>& curve, double position) {
    const auto centre = static_cast<long>(std::lround(position));
    double peak = 0;
    for (long i = std::max(0L, centre - 2); i <= centre + 2 && i < long(curve.size()); ++i)
        peak = std::max(peak, curve[size_t(i)]);
    return peak;
}

// How much stronger the onsets at one of two alternating phases of the beats are than the other.
double alternationOf(const std::vector<double>& strengths) {
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    for (size_t i = 0; i < strengths.size(); ++i) {
        sums[i % 2] += strengths[i];
        ++counts[i % 2];
    }
    if (counts[0] == 0 || counts[1] == 0)
        return 1;
    const double a = sums[0] / counts[0];
    const double b = sums[1] / counts[1];
    return std::min(a, b) > 0 ? std::max(a, b) / std::min(a, b) : 1;
}

DFConfig onsetConfig() {
    DFConfig config{};
    config.stepSize = kStep;
    config.frameLength = kFrame;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1;
    config.whiteningFloor = -1;
    return config;
}

} // namespace

struct BeatAnalyser::Impl {
    DetectionFunction onsets{onsetConfig()};
    DownBeat bars{float(kSampleRate), kDecimation, kStep};
    // Samples not yet a whole frame further on.
    std::vector<float> pending;
    size_t pendingStart = 0;
    std::vector<double> frame = std::vector<double>(kFrame);
    std::vector<double> curve;
    size_t pushed = 0;
    Measures measures;
    // Energy of the first difference per kAttackBlock samples, and the block being summed.
    std::vector<float> attack;
    double attackSum = 0;
    size_t attackCount = 0;
    float lastSample = 0;

    void takeAttack(const float* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const double d = double(samples[i]) - lastSample;
            lastSample = samples[i];
            attackSum += d * d;
            if (++attackCount == kAttackBlock) {
                attack.push_back(float(attackSum));
                attackSum = 0;
                attackCount = 0;
            }
        }
    }

    // `seconds` moved onto the attack nearest it, when one rises clearly within reach.
    double onAttack(double seconds) const {
        const double blockSeconds = double(kAttackBlock) / kSampleRate;
        const auto n = static_cast<long>(attack.size());
        const auto centre = static_cast<long>(std::lround(seconds / blockSeconds));
        const auto reach = static_cast<long>(std::lround(kAttackReach / blockSeconds));
        const long need = long(kAttackBefore);
        auto window = [this](long b) {
            double sum = 0;
            for (size_t k = 0; k < kAttackWindow; ++k)
                sum += attack[size_t(b) + k];
            return sum;
        };
        double bestRise = kAttackRise;
        long best = -1;
        for (long b = std::max(centre - reach, need); b <= centre + reach; ++b) {
            if (b + long(kAttackWindow) > n)
                break;
            double before = 0;
            for (long k = b - need; k < b - long(kAttackGap); ++k)
                before += attack[size_t(k)];
            before *= double(kAttackWindow) / double(kAttackBefore - kAttackGap);
            const double rise = std::log((window(b) + 1e-9) / (before + 1e-9));
            if (rise > bestRise) {
                bestRise = rise;
                best = b;
            }
        }
        return best < 0 ? seconds : (double(best) + kAttackOffsetBlocks) * blockSeconds;
    }

    void takeFrames() {
        while (pending.size() - pendingStart >= kFrame) {
            const float* at = pending.data() + pendingStart;
            std::copy(at, at + kFrame, frame.begin());
            curve.push_back(onsets.processTimeDomain(frame.data()));
            bars.pushAudioBlock(at);
            pendingStart += kStep;
        }
        // Keep the buffer short without moving it on every frame.
        if (pendingStart > 64 * kFrame) {
            pending.erase(pending.begin(), pending.begin() + long(pendingStart));
            pendingStart = 0;
        }
    }
};

BeatAnalyser::BeatAnalyser()
    : m_impl(std::make_unique<Impl>()) {}

BeatAnalyser::~BeatAnalyser() = default;

void BeatAnalyser::push(const float* samples, size_t count) {
    m_impl->pending.insert(m_impl->pending.end(), samples, samples + count);
    m_impl->takeAttack(samples, count);
    m_impl->pushed += count;
    m_impl->takeFrames();
}

double BeatAnalyser::pushedSeconds() const {
    return double(m_impl->pushed) / kSampleRate;
}

const BeatAnalyser::Measures& BeatAnalyser::measures() const {
    return m_impl->measures;
}

BeatGrid BeatAnalyser::finish(const std::atomic<bool>* cancel) {
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    Impl& d = *m_impl;
    d.measures = {};
    BeatGrid grid;
    if (pushedSeconds() < kMinSeconds || d.curve.size() <= kSkippedValues)
        return grid;

    const std::vector<double> curve(d.curve.begin() + long(kSkippedValues), d.curve.end());
    TempoTrackV2 tracker(float(kSampleRate), kStep);
    std::vector<double> periods(curve.size());
    std::vector<double> tempi;
    tracker.calculateBeatPeriod(curve, periods, tempi, 120.0, false);
    if (cancelled())
        return {};
    std::vector<double> beatValues;
    tracker.calculateBeats(curve, periods, beatValues, 0.9, 4.0);
    if (cancelled() || beatValues.size() < 2)
        return {};

    // The tracker carries beats on through silence before and after the music: keep the span
    // from the first to the last beat with an onset of some strength at it.
    std::vector<double> strengths;
    for (const double b : beatValues)
        strengths.push_back(strengthAt(curve, b));
    const double typicalStrength = median(strengths);
    size_t first = 0;
    size_t last = beatValues.size();
    while (first < last && strengths[first] < kFaintBeat * typicalStrength)
        ++first;
    while (last > first && strengths[last - 1] < kFaintBeat * typicalStrength)
        --last;
    beatValues = std::vector<double>(beatValues.begin() + long(first), beatValues.begin() + long(last));
    strengths = std::vector<double>(strengths.begin() + long(first), strengths.begin() + long(last));
    if (beatValues.size() < 2)
        return {};

    // Eighth notes played as strongly as the beat can lead the tracker to the double tempo;
    // then every other beat carries the kick and snare and is much stronger than the rest.
    d.measures.alternation = alternationOf(strengths);
    const double trackedInterval = medianInterval(beatValues) * double(kStep) / kSampleRate;
    if (d.measures.alternation >= kHalvingAlternation && trackedInterval > 0 &&
        60.0 / trackedInterval / 2 >= kMinHalvedBpm) {
        const size_t strong = strongerPhase(strengths);
        std::vector<double> halved;
        for (size_t i = strong; i < beatValues.size(); i += 2)
            halved.push_back(beatValues[i]);
        beatValues = std::move(halved);
    }

    // Beat positions in onset values from the start of the audio.
    std::vector<double> beatFrames;
    beatFrames.reserve(beatValues.size());
    for (const double b : beatValues)
        beatFrames.push_back(b + double(kSkippedValues) + kBeatFrameOffset);
    for (const double f : beatFrames)
        grid.beats.push_back(d.onAttack(f * double(kStep) / kSampleRate));
    // An attack between two close beats could in principle be found by both.
    grid.beats.erase(std::unique(grid.beats.begin(), grid.beats.end()), grid.beats.end());
    const double interval = medianInterval(grid.beats);
    grid.bpm = interval > 0 ? 60.0 / interval : 0;
    const double period = interval * kSampleRate / double(kStep);
    d.measures.periodicity = periodicityAt(curve, period);
    d.measures.halfPeriodicity = periodicityAt(curve, period / 2);
    d.measures.thirdPeriodicity = periodicityAt(curve, period / 3);
    d.measures.regularity = regularityOf(grid.beats);
    if (cancelled())
        return {};

    // The meter. The harmony changes most at a bar start, so the grouping whose best phase
    // stands out most is the bar; a grouping in four that stands out no more than one in two,
    // over beats divided in three, is 6/8.
    size_t decimatedLength = 0;
    const float* decimated = d.bars.getBufferedAudio(decimatedLength);
    std::vector<int> downbeats;
    d.bars.setBeatsPerBar(4);
    d.bars.findDownBeats(decimated, decimatedLength, beatFrames, downbeats);
    std::vector<double> beatChange;
    d.bars.getBeatSD(beatChange);
    // beatChange[i] is the change across beat i + 1.
    beatChange.insert(beatChange.begin(), 0.0);
    int phase2 = 0;
    int phase3 = 0;
    int phase4 = 0;
    Measures& m = d.measures;
    m.barContrast2 = barContrast(beatChange, 2, phase2);
    m.barContrast3 = barContrast(beatChange, 3, phase3);
    m.barContrast4 = barContrast(beatChange, 4, phase4);
    const bool compound = m.thirdPeriodicity > kCompoundMargin + 1.5 * m.halfPeriodicity;
    const bool triple =
        m.barContrast3 > kMeterMargin * m.barContrast4 && m.barContrast3 > kMeterMargin * m.barContrast2;
    const bool duple = m.barContrast2 >= kDupleShare * m.barContrast4;
    if (triple) {
        grid.meter = BeatGrid::Meter::threeFour;
        grid.firstBarBeat = phase3;
    } else if (duple && compound) {
        grid.meter = BeatGrid::Meter::sixEight;
        grid.firstBarBeat = phase2;
    } else {
        grid.meter = BeatGrid::Meter::fourFour;
        grid.firstBarBeat = phase4;
    }
    grid.beatsPerBar = BeatGrid::beatsPerBarOf(grid.meter);

    // Confidence: a steady beat shows as an onset curve that repeats at the beat period, and as
    // beats at even intervals. Speech and free time repeat at no period; the tracker still
    // places beats in them, but the curve's autocorrelation at their period stays near zero.
    const double repeats =
        std::clamp((m.periodicity - kPeriodicityFloor) / kPeriodicitySpan, 0.0, 1.0);
    const double even = std::clamp(m.regularity / kRegularEnough, 0.0, 1.0);
    grid.confidence = repeats * even;
    return grid;
}

} // namespace lentara
