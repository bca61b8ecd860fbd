// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/KeyAnalyser.h"

#include "notes/SpectrumAnalyser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <vector>

namespace lentara {

namespace {

static_assert(KeyAnalyser::kSampleRate == 2 * SpectrumAnalyser::kSampleRate);

// Notes are looked for this often (samples at the spectrum's rate: a quarter second).
constexpr size_t kNoteHop = SpectrumAnalyser::kSampleRate / 4;
// Notes this far below the loudest of their moment count for the tuning.
constexpr float kTuningRange = 30;
// The tuning needs this much evidence (each note counts its amplitude against the loudest of its
// moment: the loudest 1), and notes that agree: the mean vector of their offsets this long.
constexpr double kMinTuningWeight = 8;
constexpr double kMinTuningAgreement = 0.5;
// The pitch classes are kept in bins of kChromaBinCents, so that the tuning found at the end can
// still say where each semitone begins.
constexpr int kChromaBinCents = 10;
constexpr int kChromaBins = 1200 / kChromaBinCents;
// The range of notes leaves out this share of what sounded at each end.
constexpr double kRangeShare = 0.03;
// A key needs this much evidence (as for the tuning) and a profile that fits this well.
constexpr double kMinKeyWeight = 8;
constexpr double kMinKeyFit = 0.5;

// Krumhansl and Kessler's probe-tone ratings of the twelve pitch classes from the tonic up.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Pearson correlation of `chroma` (index 0 = C) with `profile` laid from `tonic` up.
double fit(const std::array<double, 12>& chroma, const std::array<double, 12>& profile, int tonic) {
    double meanC = 0;
    double meanP = 0;
    for (int i = 0; i < 12; ++i) {
        meanC += chroma[size_t(i)] / 12;
        meanP += profile[size_t(i)] / 12;
    }
    double num = 0;
    double c2 = 0;
    double p2 = 0;
    for (int i = 0; i < 12; ++i) {
        const double c = chroma[size_t((i + tonic) % 12)] - meanC;
        const double p = profile[size_t(i)] - meanP;
        num += c * p;
        c2 += c * c;
        p2 += p * p;
    }
    return c2 > 0 && p2 > 0 ? num / std::sqrt(c2 * p2) : 0;
}

// Halves the rate: a 31-tap half-band low-pass (Hann-windowed sinc, cut at a quarter of the input
// rate), then every other sample.
//   y[m] = Σ_k h[k] · x[2m + k − 30],  h[k] = ½·sinc((k − 15)/2) · w[k]
// Every other tap of a half-band filter is zero but the middle one: only the others are kept.
// The input goes through in blocks, after the last 30 samples of the block before.
class Halver {
public:
    Halver() {
        double sum = 0;
        std::array<double, kTaps> taps{};
        for (int k = 0; k < kTaps; ++k) {
            const double t = (k - (kTaps - 1) / 2.0) / 2.0;
            const double sinc =
                t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (k + 1) / (kTaps + 1));
            taps[size_t(k)] = sinc * w;
            sum += taps[size_t(k)];
        }
        for (int k = 0; k < kTaps; ++k) {
            if (k % 2 == 0 || k == kTaps / 2) {
                m_taps.push_back(float(taps[size_t(k)] / sum));
                m_offsets.push_back(k);
            }
        }
        m_work.assign(kTaps - 1, 0.0f);
    }

    void push(const float* samples, size_t count, std::vector<float>& out) {
        m_work.insert(m_work.end(), samples, samples + count);
        const float* x = m_work.data();
        const size_t taps = m_taps.size();
        size_t m = 0;
        for (; m + kTaps <= m_work.size(); m += 2) {
            float y = 0;
            for (size_t t = 0; t < taps; ++t)
                y += m_taps[t] * x[m + size_t(m_offsets[t])];
            out.push_back(y);
        }
        // Keep the samples the next output still reaches back to.
        const size_t keep = m_work.size() - m;
        m_work.erase(m_work.begin(), m_work.end() - long(keep));
    }

private:
    static constexpr int kTaps = 31;
    std::vector<float> m_taps;
    std::vector<int> m_offsets;
    std::vector<float> m_work;
};

} // namespace

struct KeyAnalyser::Impl {
    Options options;

    // The notes: the samples at half rate since kept for the next look, and the looks' results.
    Halver halver;
    SpectrumAnalyser spectrum;
    NoteSpectrum found;
    std::vector<float> half;
    // Index in `half` of the next look's centre.
    size_t nextLook = 0;
    std::complex<double> tuningSum;
    double tuningWeight = 0;
    std::map<int, double> weightByNote;

    // How much each pitch class sounded, in bins of kChromaBinCents from C at A = 440 Hz.
    std::array<double, kChromaBins> chroma{};
    double chromaWeight = 0;

    void look() {
        const size_t reach = spectrum.reach();
        while (nextLook + reach <= half.size()) {
            spectrum.analyse(half, half, int64_t(nextLook), found);
            takeNotes();
            nextLook += kNoteHop;
        }
        // Keep what the next look reaches back to.
        if (nextLook > reach + kNoteHop * 8) {
            const size_t drop = nextLook - reach;
            half.erase(half.begin(), half.begin() + long(drop));
            nextLook -= drop;
        }
    }

    void takeNotes() {
        if (found.notes.empty())
            return;
        float loudest = found.notes.front().level;
        for (const SoundingNote& note : found.notes)
            loudest = std::max(loudest, note.level);
        for (const SoundingNote& note : found.notes) {
            if (note.level < loudest - kTuningRange)
                continue;
            const double amplitude = std::pow(10.0, (note.level - loudest) / 20.0);
            // The offset from the nearest note, as an angle round the semitone.
            const double offset = note.pitch - std::round(note.pitch);
            tuningSum += amplitude * std::polar(1.0, 2 * std::numbers::pi * offset);
            tuningWeight += amplitude;
            weightByNote[int(std::lround(note.pitch))] += std::sqrt(amplitude);
            const double cents = std::fmod(note.pitch * 100, 1200.0);
            chroma[size_t(std::lround(cents / kChromaBinCents)) % kChromaBins] +=
                std::sqrt(amplitude);
            chromaWeight += std::sqrt(amplitude);
        }
    }

    std::optional<double> tuning() const {
        if (tuningWeight < kMinTuningWeight ||
            std::abs(tuningSum) / tuningWeight < kMinTuningAgreement)
            return std::nullopt;
        return std::arg(tuningSum) / (2 * std::numbers::pi) * 100;
    }

    // The pitch classes, each semitone centred on the tuning `cents`.
    std::array<double, 12> pitchClasses(double cents) const {
        std::array<double, 12> classes{};
        for (int bin = 0; bin < kChromaBins; ++bin) {
            const double at = bin * kChromaBinCents - cents;
            const auto semitone = static_cast<long>(std::lround(at / 100));
            classes[size_t(((semitone % 12) + 12) % 12)] += chroma[size_t(bin)];
        }
        return classes;
    }

    std::optional<MusicalKey> key(double cents) const {
        if (chromaWeight < kMinKeyWeight)
            return std::nullopt;
        const std::array<double, 12> classes = pitchClasses(cents);
        double best = -1;
        MusicalKey found;
        for (const MusicalKey& candidate : MusicalKey::all()) {
            const double f = fit(
                classes, candidate.mode == MusicalKey::Mode::major ? kMajorProfile : kMinorProfile,
                candidate.tonic);
            if (f > best) {
                best = f;
                found = candidate;
            }
        }
        if (best < kMinKeyFit)
            return std::nullopt;
        return found;
    }
};

KeyAnalyser::KeyAnalyser(Options options)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->options = options;
}

KeyAnalyser::~KeyAnalyser() = default;

void KeyAnalyser::push(const float* samples, size_t count) {
    Impl& d = *m_impl;
    d.halver.push(samples, count, d.half);
    d.look();
}

Tonality KeyAnalyser::finish(const std::atomic<bool>* cancel) {
    Impl& d = *m_impl;
    if (cancel && cancel->load(std::memory_order_relaxed))
        return {};
    Tonality tonality;
    tonality.tuningCents = d.tuning();
    tonality.key = d.key(d.options.keyTuningCents.value_or(tonality.tuningCents.value_or(0)));

    double total = 0;
    for (const auto& [note, weight] : d.weightByNote)
        total += weight;
    if (total > 0) {
        double below = 0;
        for (const auto& [note, weight] : d.weightByNote) {
            if (tonality.lowestNote == 0 && (below + weight) / total >= kRangeShare)
                tonality.lowestNote = note;
            below += weight;
            if (tonality.highestNote == 0 && below / total >= 1 - kRangeShare)
                tonality.highestNote = note;
        }
    }
    return tonality;
}

} // namespace lentara
