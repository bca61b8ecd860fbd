// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/CentreSplit.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Below any bin's power that matters (a 16-bit step is some 10⁻⁹ of full scale in power).
constexpr float kTiny = 1e-20f;

// max(x, 0) as (x + |x|) / 2, exact, and without a branch for the compiler to keep.
inline float positive(float x) noexcept {
    return 0.5f * (x + std::fabs(x));
}

// Moves a bin's own statistics on by one frame (its region share is the next pass's).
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
    s.leftExcess = keep.slow * s.leftExcess + slowTake * (s.left - s.cross);
    s.rightExcess = keep.slow * s.rightExcess + slowTake * (s.right - s.cross);
}

// γr of every bin: the excesses summed over k − reach … k + reach (as far as there are bins), as
// a running sum. In double: what the loud bins add and take away again leaves no trace that
// would matter beside a quiet region's sums.
void shareRegions(std::span<BinStatistics> stats, size_t reach) noexcept {
    const size_t n = stats.size();
    double left = 0;
    double right = 0;
    for (size_t k = 0; k < std::min(reach, n); ++k) {
        left += stats[k].leftExcess;
        right += stats[k].rightExcess;
    }
    for (size_t k = 0; k < n; ++k) {
        if (k + reach < n) {
            left += stats[k + reach].leftExcess;
            right += stats[k + reach].rightExcess;
        }
        if (k > reach) {
            left -= stats[k - reach - 1].leftExcess;
            right -= stats[k - reach - 1].rightExcess;
        }
        const double l = std::max(left, 0.0);
        const double r = std::max(right, 0.0);
        stats[k].regionLeftShare = static_cast<float>((l + 0.5 * kTiny) / (l + r + kTiny));
    }
}

// The split of a bin, without branches: kTiny in each denominator (and half of it in the
// numerators of the shares that are a half where there is nothing to share) stands for the
// cases with no centre or no sides, so that a loop of them runs several bins at a time.
inline BinSplit partsOf(const BinStatistics& s) noexcept {
    const float pc = positive(s.cross);
    const float pl = positive(s.left - pc);
    const float pr = positive(s.right - pc);
    const float ps = positive(s.left + s.right - 2 * s.cross);
    const float ownShare = (pl + 0.5f * kTiny) / (pl + pr + kTiny);
    const float region = s.regionLeftShare;
    const float pull = std::fabs(2 * region - 1);
    const float share = pull * region + (1 - pull) * ownShare;
    const float ql = share * ps;
    const float qr = (1 - share) * ps;
    const float delta = pc * ps + ql * qr;
    const float g = pc / (pc + ps + kTiny);
    const float weight = g * std::sqrt(g);
    return {weight * (pc * qr + 0.5f * kTiny) / (delta + kTiny),
            weight * (pc * ql + 0.5f * kTiny) / (delta + kTiny), pc / (pc + pl + pr + kTiny),
            (s.leftSide + 0.5f * kTiny) / (s.leftSide + s.rightSide + kTiny)};
}

} // namespace

StatisticsKeep StatisticsKeep::forFrames(size_t size, size_t hop, double rate, double fastSeconds,
                                         double slowSeconds, double regionHertz) {
    const auto keep = [&](double seconds) {
        return static_cast<float>(std::exp(-static_cast<double>(hop) / (seconds * rate)));
    };
    return {keep(fastSeconds), keep(slowSeconds),
            static_cast<size_t>(std::lround(regionHertz * static_cast<double>(size) / rate))};
}

void updateStatistics(std::span<const std::complex<float>> left,
                      std::span<const std::complex<float>> right, std::span<BinStatistics> stats,
                      StatisticsKeep keep) noexcept {
    const size_t n = std::min({left.size(), right.size(), stats.size()});
    for (size_t k = 0; k < n; ++k)
        advance(stats[k], left[k].real(), left[k].imag(), right[k].real(), right[k].imag(), keep);
    shareRegions(stats.first(n), keep.reach);
}

BinSplit splitOf(const BinStatistics& s) noexcept {
    return partsOf(s);
}

namespace {

// separateFrame's loop for one mode, the mode fixed at compile time; the three arrays never
// overlap, which the compiler must know to run it several bins at a time.
template <FocusMode kMode>
void separateBins(std::complex<float>* __restrict left, std::complex<float>* __restrict right,
                  const BinStatistics* __restrict stats, size_t n) noexcept {
    for (size_t k = 0; k < n; ++k) {
        const float lr = left[k].real();
        const float li = left[k].imag();
        const float rr = right[k].real();
        const float ri = right[k].imag();
        const BinSplit p = partsOf(stats[k]);
        if constexpr (kMode == FocusMode::centre) {
            const float cr = p.fromLeft * lr + p.fromRight * rr;
            const float ci = p.fromLeft * li + p.fromRight * ri;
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
    updateStatistics(left, right, stats, keep);
    switch (mode) {
    case FocusMode::centre:
        return separateBins<FocusMode::centre>(left.data(), right.data(), stats.data(), n);
    case FocusMode::withoutCentre:
        return separateBins<FocusMode::withoutCentre>(left.data(), right.data(), stats.data(), n);
    case FocusMode::sides:
        return separateBins<FocusMode::sides>(left.data(), right.data(), stats.data(), n);
    case FocusMode::fullMix:
    case FocusMode::bass:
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
            const std::complex<float> c = s.fromLeft * l + s.fromRight * r;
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
