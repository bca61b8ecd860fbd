// SPDX-License-Identifier: GPL-3.0-or-later
#include "beats/TapTempo.h"

#include <cmath>

namespace lentara {

namespace {

// Hundreds of taps are already steady; an endless run need not grow without bound.
constexpr size_t kMaximumTaps = 64;

} // namespace

bool TapTempo::tap(double time, double position) {
    // The comparisons are negated so that a NaN time restarts the run too. A time not after the
    // last also restarts, keeping times strictly ascending. A gap of exactly 2 seconds continues
    // the run.
    const bool restart = m_taps.empty() || !(time - m_taps.back().time <= kRestartSeconds) ||
                         !(time > m_taps.back().time);
    if (restart)
        m_taps.clear();
    // Drops the oldest tap, so a long run follows the latest 64.
    if (m_taps.size() == kMaximumTaps)
        m_taps.erase(m_taps.begin());
    m_taps.push_back({time, position});
    return restart;
}

std::optional<double> TapTempo::bpm() const {
    if (m_taps.size() < size_t(kMinimumTaps))
        return std::nullopt;
    // Four taps span three intervals: times 0 to 1.5 average 0.5, which is 120 bpm.
    const double average = (m_taps.back().time - m_taps.front().time) / double(m_taps.size() - 1);
    if (!(average > 0))
        return std::nullopt;
    return 60.0 / average;
}

std::optional<TapTempo::Fit> TapTempo::positionFit() const {
    const size_t n = m_taps.size();
    if (n < size_t(kMinimumTaps))
        return std::nullopt;
    // position ≈ a + b·k for tap k: b = Σ(k − k̄)(p − p̄) / Σ(k − k̄)².
    const double meanK = double(n - 1) / 2;
    double meanP = 0;
    for (const Tap& t : m_taps)
        meanP += t.position;
    meanP /= double(n);
    double covariance = 0;
    double variance = 0;
    for (size_t k = 0; k < n; ++k) {
        covariance += (double(k) - meanK) * (m_taps[k].position - meanP);
        variance += (double(k) - meanK) * (double(k) - meanK);
    }
    // Four or more taps keep the variance above 0. Positions that stand still or run backwards are
    // refused below.
    const double period = covariance / variance;
    if (!(period > 0) || !std::isfinite(period))
        return std::nullopt;
    // Positions 10, 10.5, 11, 11.5 give 10.75 + 1.5 · 0.5 = 11.5.
    return Fit{period, meanP + (double(n - 1) - meanK) * period};
}

} // namespace lentara
