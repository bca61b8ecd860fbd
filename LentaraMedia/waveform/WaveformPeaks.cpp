// SPDX-License-Identifier: GPL-3.0-or-later
#include "waveform/WaveformPeaks.h"

#include <algorithm>
#include <cmath>

namespace lentara {

// Turns decoded samples into 16-bit peak bins and answers how loud a file is over any span of
// time. PeakAccumulator folds frames into bins of the grid's size, carrying a partial bin from one
// push to the next. WaveformPeaks collects those bins in order from time 0, fills the part not yet
// reached from coarse points, and drops these once finish is called. Drawing code asks columns,
// which prefers exact bins and falls back on the coarse estimate.
WaveformGrid WaveformGrid::forRate(int sampleRate) {
    if (sampleRate <= 0)
        return {};
    const auto frames = static_cast<int>(std::lround(sampleRate * kBinSeconds));
    // 48000 Hz gives 240 frames per bin. Rates below 100 Hz would round to 0 frames, which isValid
    // rejects, so at least 1 is kept.
    return {sampleRate, std::max(frames, 1)};
}

double WaveformGrid::binSeconds() const {
    return isValid() ? static_cast<double>(framesPerBin) / sampleRate : 0.0;
}

PeakLevel toPeakLevel(float amplitude) noexcept {
    // NaN fails both comparisons and counts as silence.
    if (!(amplitude > 0))
        return 0;
    // Decoded floats may exceed full scale; without this limit 1.5 would become 98303, which does
    // not fit in 16 bits.
    if (amplitude >= 1)
        return kFullScale;
    return static_cast<PeakLevel>(std::lround(amplitude * static_cast<float>(kFullScale)));
}

// --- PeakAccumulator ---

namespace {

// max(peak, |x|) over `samples`. Eight independent lanes, so that the compiler can keep them in
// vector registers without reordering a floating-point reduction.
float peakOf(const float* samples, size_t count, float peak) {
    constexpr size_t kLanes = 8;
    float lanes[kLanes];
    // Each lane starts from the peak carried in, so the result also covers the earlier part of the
    // bin.
    for (float& lane : lanes)
        lane = peak;
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) {
            const float a = std::fabs(samples[i + j]);
            // A NaN sample fails the comparison and leaves the lane as it was.
            lanes[j] = lanes[j] < a ? a : lanes[j];
        }
    }
    for (; i < count; ++i) {
        const float a = std::fabs(samples[i]);
        peak = peak < a ? a : peak;
    }
    for (const float lane : lanes)
        peak = peak < lane ? lane : peak;
    return peak;
}

} // namespace

PeakAccumulator::PeakAccumulator(int framesPerBin)
    : m_framesPerBin(std::max(framesPerBin, 1)) {}

void PeakAccumulator::push(const float* interleaved, size_t frames, int channels,
                           std::vector<PeakLevel>& bins) {
    if (channels <= 0)
        return;
    const auto stride = static_cast<size_t>(channels);
    size_t at = 0;
    while (at < frames) {
        // m_filled stays below m_framesPerBin between rounds, so at least one frame is taken and
        // the loop ends. With 240 frames per bin and 200 filled, a push of 100 takes 40, emits a
        // bin, then keeps 60 for the next one.
        const size_t take = std::min(frames - at, static_cast<size_t>(m_framesPerBin - m_filled));
        // peak = max |x| over the frames and channels of this bin
        m_peak = peakOf(interleaved + at * stride, take * stride, m_peak);
        m_filled += static_cast<int>(take);
        at += take;
        if (m_filled == m_framesPerBin) {
            bins.push_back(toPeakLevel(m_peak));
            m_filled = 0;
            m_peak = 0;
        }
    }
}

void PeakAccumulator::flush(std::vector<PeakLevel>& bins) {
    // Input that ended exactly on a bin boundary adds no extra bin, which keeps the count equal to
    // the rounded-up division that complete checks.
    if (m_filled > 0)
        bins.push_back(toPeakLevel(m_peak));
    m_filled = 0;
    m_peak = 0;
}

// --- WaveformPeaks ---

WaveformPeaks::WaveformPeaks(WaveformGrid grid, double duration)
    : m_grid(grid)
    , m_duration(std::isfinite(duration) && duration > 0 ? duration : 0) {}

double WaveformPeaks::exactSeconds() const {
    if (m_complete)
        return m_duration;
    // The last bin may be partial and reach past the end, so the product is limited to the
    // duration.
    return std::min(static_cast<double>(m_bins.size()) * m_grid.binSeconds(), m_duration);
}

void WaveformPeaks::setCoarse(std::vector<CoarsePoint> points) {
    if (m_complete)
        return;
    // coarseLevel searches by time with lower_bound and relies on this order.
    std::sort(points.begin(), points.end(),
              [](const CoarsePoint& a, const CoarsePoint& b) { return a.seconds < b.seconds; });
    m_coarse = std::move(points);
    for (const CoarsePoint& p : m_coarse)
        m_maximum = std::max(m_maximum, p.level);
}

bool WaveformPeaks::appendExact(int64_t firstBin, std::span<const PeakLevel> bins) {
    // A bin's time is given only by its index, so a gap or a repeated batch would shift everything
    // after it.
    if (m_complete || firstBin != static_cast<int64_t>(m_bins.size()))
        return false;
    m_bins.insert(m_bins.end(), bins.begin(), bins.end());
    for (const PeakLevel level : bins)
        m_maximum = std::max(m_maximum, level);
    return true;
}

void WaveformPeaks::finish(int64_t totalFrames) {
    m_complete = true;
    m_totalFrames = std::max<int64_t>(totalFrames, 0);
    // The decoded length replaces the duration stated at construction; with no frames or an
    // invalid grid the stated one stays.
    if (m_grid.isValid() && m_totalFrames > 0)
        m_duration = static_cast<double>(m_totalFrames) / m_grid.sampleRate;
    m_coarse.clear();
    m_coarse.shrink_to_fit();
    m_bins.shrink_to_fit();
    // Recomputed from the exact bins alone, because the running maximum may still come from a
    // coarse point that was just dropped.
    m_maximum = 0;
    for (const PeakLevel level : m_bins)
        m_maximum = std::max(m_maximum, level);
}

std::optional<WaveformPeaks> WaveformPeaks::complete(WaveformGrid grid, int64_t totalFrames,
                                                     std::vector<PeakLevel> bins) {
    if (!grid.isValid() || totalFrames <= 0)
        return std::nullopt;
    // Rounded up for a partial last bin: 1000 frames at 240 per bin need 5 bins.
    const int64_t expected = (totalFrames + grid.framesPerBin - 1) / grid.framesPerBin;
    if (static_cast<int64_t>(bins.size()) != expected)
        return std::nullopt;
    WaveformPeaks peaks(grid, static_cast<double>(totalFrames) / grid.sampleRate);
    // The bins must be in place before finish, which takes the maximum from them.
    peaks.m_bins = std::move(bins);
    peaks.finish(totalFrames);
    return peaks;
}

void WaveformPeaks::reserveForDuration() {
    if (!m_grid.isValid())
        return;
    // A little over the stated length: a decoded length may differ from it slightly.
    const double bins = m_duration / m_grid.binSeconds() * 1.01 + 16;
    // An extreme stated duration reserves nothing; appending still works and the vector grows as
    // needed.
    if (bins > 0 && bins < 1e9)
        m_bins.reserve(static_cast<size_t>(bins));
}

// Does no bounds check: the caller keeps 0 <= firstBin and endBin <= m_bins.size(). An empty range
// gives 0.
float WaveformPeaks::exactLevel(int64_t firstBin, int64_t endBin) const {
    PeakLevel peak = 0;
    const PeakLevel* data = m_bins.data();
    for (int64_t i = firstBin; i < endBin; ++i)
        peak = std::max(peak, data[i]);
    return toAmplitude(peak);
}

float WaveformPeaks::coarseLevel(double from, double to) const {
    if (m_coarse.empty())
        return -1;
    const auto byTime = [](const CoarsePoint& p, double t) { return p.seconds < t; };
    auto first = std::lower_bound(m_coarse.begin(), m_coarse.end(), from, byTime);
    PeakLevel peak = 0;
    bool any = false;
    for (auto it = first; it != m_coarse.end() && it->seconds < to; ++it) {
        peak = std::max(peak, it->level);
        any = true;
    }
    if (any)
        return toAmplitude(peak);
    // No point inside: interpolate between the neighbours at the middle of the span.
    const double middle = 0.5 * (from + to);
    // Before the first point and after the last one the nearest level is held, as there is no
    // second neighbour.
    if (first == m_coarse.begin())
        return toAmplitude(first->level);
    if (first == m_coarse.end())
        return toAmplitude(m_coarse.back().level);
    const CoarsePoint& before = *(first - 1);
    const CoarsePoint& after = *first;
    const double span = after.seconds - before.seconds;
    // With points at 10 s and 20 s and a middle of 12.5 s, w is 0.25: three quarters of the
    // earlier level and one quarter of the later.
    const double w = span > 0 ? std::clamp((middle - before.seconds) / span, 0.0, 1.0) : 0.0;
    return static_cast<float>((1 - w) * toAmplitude(before.level) + w * toAmplitude(after.level));
}

void WaveformPeaks::columns(double from, double to, std::span<float> out) const {
    const size_t count = out.size();
    if (count == 0)
        return;
    const double binSeconds = m_grid.binSeconds();
    // Written as a negation so that a NaN bound also ends up here.
    if (!(to > from) || isEmpty() || binSeconds <= 0) {
        std::fill(out.begin(), out.end(), -1.0f);
        return;
    }
    const auto known = static_cast<int64_t>(m_bins.size());
    const double width = (to - from) / static_cast<double>(count);
    for (size_t i = 0; i < count; ++i) {
        const double a = from + width * static_cast<double>(i);
        const double b = a + width;
        // Columns wholly outside the file are silent once the peaks are complete, and unknown
        // until then.
        if (b <= 0 || (m_duration > 0 && a >= m_duration)) {
            out[i] = m_complete ? 0.0f : -1.0f;
            continue;
        }
        const auto firstBin = static_cast<int64_t>(std::floor(std::max(a, 0.0) / binSeconds));
        // At least one bin is read, however narrow the column: with 5 ms bins, 0.012 to 0.013 s
        // gives bin 2 up to, not including, 3.
        const int64_t endBin =
            std::max(firstBin + 1, static_cast<int64_t>(std::ceil(b / binSeconds)));
        if (endBin <= known) {
            out[i] = exactLevel(firstBin, endBin);
        } else if (firstBin < known) {
            // The column straddles the end of the exact bins: the known part is exact, and the
            // rest is estimated from where the bins stop, the louder of the two winning.
            const float exact = exactLevel(firstBin, known);
            out[i] = m_complete
                         ? exact
                         : std::max(exact, coarseLevel(static_cast<double>(known) * binSeconds, b));
        } else {
            out[i] = m_complete ? 0.0f : coarseLevel(a, b);
        }
    }
}

size_t WaveformPeaks::memoryBytes() const {
    // Capacity rather than size, so that room reserved ahead by reserveForDuration is counted too.
    return sizeof(*this) + m_bins.capacity() * sizeof(PeakLevel) +
           m_coarse.capacity() * sizeof(CoarsePoint);
}

} // namespace lentara
