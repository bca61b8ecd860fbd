// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/CentreSplit.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {
// Below any bin's power that matters (a 16-bit step is some 10⁻⁹ of full scale in power).
constexpr float kTiny = 1e-20f;
} // namespace

void updateStatistics(std::span<const std::complex<float>> left,
                      std::span<const std::complex<float>> right, std::span<BinStatistics> stats,
                      float keep) noexcept {
    const float take = 1 - keep;
    const size_t n = std::min({left.size(), right.size(), stats.size()});
    for (size_t k = 0; k < n; ++k) {
        const std::complex<float> l = left[k];
        const std::complex<float> r = right[k];
        BinStatistics& s = stats[k];
        s.left = keep * s.left + take * std::norm(l);
        s.right = keep * s.right + take * std::norm(r);
        s.cross = keep * s.cross + take * (l.real() * r.real() + l.imag() * r.imag());
    }
}

BinSplit splitOf(const BinStatistics& s) noexcept {
    const float pc = std::max(s.cross, 0.0f);
    const float pl = std::max(s.left - pc, 0.0f);
    const float pr = std::max(s.right - pc, 0.0f);
    BinSplit split;
    const float total = pc + pl + pr;
    if (total <= kTiny)
        return split;
    const float delta = pc * (pl + pr) + pl * pr;
    if (delta > kTiny) {
        split.fromLeft = pc * pr / delta;
        split.fromRight = pc * pl / delta;
    } else {
        // Only a centre: both channels are it.
        split.fromLeft = 0.5f;
        split.fromRight = 0.5f;
    }
    split.centreShare = pc / total;
    if (pl + pr > kTiny)
        split.leftShare = pl / (pl + pr);
    return split;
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
