// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/CentreSplit.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Below any bin's power that matters (a 16-bit step is some 10⁻⁹ of full scale in power).
constexpr float kTiny = 1e-20f;

struct BinParts {
    float fromLeft;
    float fromRight;
    float centreShare;
    float leftShare;
};

// max(x, 0) as (x + |x|) / 2, exact, and without a branch for the compiler to keep.
inline float positive(float x) noexcept {
    return 0.5f * (x + std::fabs(x));
}

// Moves a bin's statistics on by one frame.
inline void advance(BinStatistics& s, float lr, float li, float rr, float ri,
                    StatisticsKeep keep) noexcept {
    const float take = 1 - keep.fast;
    s.left = keep.fast * s.left + take * (lr * lr + li * li);
    s.right = keep.fast * s.right + take * (rr * rr + ri * ri);
    s.cross = keep.fast * s.cross + take * (lr * rr + li * ri);
    const float pc = positive(s.cross);
    const float slowTake = 1 - keep.slow;
    s.leftSide = keep.slow * s.leftSide + slowTake * positive(s.left - pc);
    s.rightSide = keep.slow * s.rightSide + slowTake * positive(s.right - pc);
}

// The split of a bin, without branches: kTiny in each denominator (and half of it in the
// numerators of the shares that are a half where there is nothing to share) stands for the
// cases with no centre or no sides, so that a loop of them runs several bins at a time.
inline BinParts partsOf(const BinStatistics& s) noexcept {
    const float pc = positive(s.cross);
    const float pl = positive(s.left - pc);
    const float pr = positive(s.right - pc);
    const float delta = pc * (pl + pr) + pl * pr;
    return {(pc * pr + 0.5f * kTiny) / (delta + kTiny), (pc * pl + 0.5f * kTiny) / (delta + kTiny),
            pc / (pc + pl + pr + kTiny),
            (s.leftSide + 0.5f * kTiny) / (s.leftSide + s.rightSide + kTiny)};
}

} // namespace

StatisticsKeep StatisticsKeep::forHop(size_t hop, double rate, double fastSeconds,
                                      double slowSeconds) {
    const auto keep = [&](double seconds) {
        return static_cast<float>(std::exp(-static_cast<double>(hop) / (seconds * rate)));
    };
    return {keep(fastSeconds), keep(slowSeconds)};
}

void updateStatistics(std::span<const std::complex<float>> left,
                      std::span<const std::complex<float>> right, std::span<BinStatistics> stats,
                      StatisticsKeep keep) noexcept {
    const size_t n = std::min({left.size(), right.size(), stats.size()});
    for (size_t k = 0; k < n; ++k)
        advance(stats[k], left[k].real(), left[k].imag(), right[k].real(), right[k].imag(), keep);
}

BinSplit splitOf(const BinStatistics& s) noexcept {
    const BinParts p = partsOf(s);
    return {p.fromLeft, p.fromRight, p.centreShare, p.leftShare};
}

namespace {

// separateFrame's loop for one mode, the mode fixed at compile time; the three arrays never
// overlap, which the compiler must know to run it several bins at a time.
template <FocusMode kMode>
void separateBins(std::complex<float>* __restrict left, std::complex<float>* __restrict right,
                  BinStatistics* __restrict stats, size_t n, StatisticsKeep keep) noexcept {
    for (size_t k = 0; k < n; ++k) {
        const float lr = left[k].real();
        const float li = left[k].imag();
        const float rr = right[k].real();
        const float ri = right[k].imag();
        advance(stats[k], lr, li, rr, ri, keep);
        const BinParts p = partsOf(stats[k]);
        if constexpr (kMode == FocusMode::centre) {
            const float cr = p.centreShare * (p.fromLeft * lr + p.fromRight * rr);
            const float ci = p.centreShare * (p.fromLeft * li + p.fromRight * ri);
            left[k] = {cr, ci};
            right[k] = {cr, ci};
        } else {
            const float weight = kMode == FocusMode::sides ? 1 - p.centreShare : 1.0f;
            const float toLeft = weight * std::sqrt(p.leftShare);
            const float toRight = -weight * std::sqrt(1 - p.leftShare);
            const float dr = lr - rr;
            const float di = li - ri;
            left[k] = {toLeft * dr, toLeft * di};
            right[k] = {toRight * dr, toRight * di};
        }
    }
}

} // namespace

void separateFrame(FocusMode mode, std::span<std::complex<float>> left,
                   std::span<std::complex<float>> right, std::span<BinStatistics> stats,
                   StatisticsKeep keep) noexcept {
    const size_t n = std::min({left.size(), right.size(), stats.size()});
    switch (mode) {
    case FocusMode::centre:
        return separateBins<FocusMode::centre>(left.data(), right.data(), stats.data(), n, keep);
    case FocusMode::withoutCentre:
        return separateBins<FocusMode::withoutCentre>(left.data(), right.data(), stats.data(), n,
                                                      keep);
    case FocusMode::sides:
        return separateBins<FocusMode::sides>(left.data(), right.data(), stats.data(), n, keep);
    case FocusMode::fullMix:
    case FocusMode::bass:
        updateStatistics(left, right, stats, keep);
        return;
    }
}

void separate(FocusMode mode, std::span<const BinSplit> splits,
              std::span<const std::complex<float>> left, std::span<const std::complex<float>> right,
              std::span<std::complex<float>> outLeft,
              std::span<std::complex<float>> outRight) noexcept {
    const size_t n =
        std::min({splits.size(), left.size(), right.size(), outLeft.size(), outRight.size()});
    for (size_t k = 0; k < n; ++k) {
        const BinSplit& s = splits[k];
        const std::complex<float> l = left[k];
        const std::complex<float> r = right[k];
        switch (mode) {
        case FocusMode::centre: {
            const std::complex<float> c = s.centreShare * (s.fromLeft * l + s.fromRight * r);
            outLeft[k] = c;
            outRight[k] = c;
            break;
        }
        case FocusMode::withoutCentre:
        case FocusMode::sides: {
            const float weight = mode == FocusMode::sides ? 1 - s.centreShare : 1.0f;
            const std::complex<float> d = weight * (l - r);
            outLeft[k] = std::sqrt(s.leftShare) * d;
            outRight[k] = -std::sqrt(1 - s.leftShare) * d;
            break;
        }
        case FocusMode::fullMix:
        case FocusMode::bass:
            outLeft[k] = l;
            outRight[k] = r;
            break;
        }
    }
}

} // namespace lentara
