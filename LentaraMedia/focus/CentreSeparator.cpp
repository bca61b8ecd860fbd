// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/CentreSeparator.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Separates a stereo stream in overlapping spectral frames. process() gathers input and, each time
// a hop of new frames completes the window, has transformFrame() take both channels to spectra,
// pass them through separateFrame(), and overlap-add the results. The finished hop waits in
// m_ready, from which process() hands out one frame for each frame it takes in, across calls of
// any block size.
size_t frameSizeFor(double rate) {
    size_t size = 16;
    // Stops at the first power of two that is at least two thirds of the wanted length: 3000 gives
    // 2048, 3100 gives 4096.
    while (static_cast<double>(size) * 1.5 < CentreSeparator::kFrameSeconds * rate)
        size *= 2;
    return size;
}

} // namespace

CentreSeparator::CentreSeparator(double rate)
    : m_size(frameSizeFor(rate))
    , m_hop(m_size / 4)
    , m_keep(StatisticsKeep::forFrames(m_size, m_hop, rate, kStatisticsSeconds, kPanSeconds,
                                       kRegionHertz))
    , m_fft(m_size)
    , m_window(m_size)
    , m_inLeft(m_size)
    , m_inRight(m_size)
    , m_sumLeft(m_size)
    , m_sumRight(m_size)
    , m_ready(2 * m_hop)
    , m_left(m_size / 2 + 1)
    , m_right(m_size / 2 + 1)
    , m_stats(m_size / 2 + 1) {
    // The square root of a Hann window, since it is applied both before and after the transforms
    // and the two together make a full Hann. Dividing by m_size, not m_size − 1, lets the
    // overlapping windows sum to a constant.
    for (size_t n = 0; n < m_size; ++n)
        m_window[n] = static_cast<float>(std::sqrt(
            0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / static_cast<double>(m_size))));
    reset();
}

void CentreSeparator::reset() noexcept {
    std::fill(m_inLeft.begin(), m_inLeft.end(), 0.0f);
    std::fill(m_inRight.begin(), m_inRight.end(), 0.0f);
    std::fill(m_sumLeft.begin(), m_sumLeft.end(), 0.0f);
    std::fill(m_sumRight.begin(), m_sumRight.end(), 0.0f);
    std::fill(m_ready.begin(), m_ready.end(), 0.0f);
    std::fill(m_stats.begin(), m_stats.end(), BinStatistics{});
    // The frame before the first holds silence but for its last hop; until that hop is in, what
    // goes out is from before it: silence.
    m_filled = m_size - m_hop;
    m_readyPos = m_hop;
}

void CentreSeparator::process(std::span<const float> in, std::span<float> out) noexcept {
    const size_t frames = std::min(in.size(), out.size()) / 2;
    for (size_t i = 0; i < frames; ++i) {
        m_inLeft[m_filled] = in[2 * i];
        m_inRight[m_filled] = in[2 * i + 1];
        // Comes before the output step, so the new hop's first frame goes out in this same pass
        // and m_ready never runs dry between hops. The output therefore trails the input by m_size
        // − 1 frames.
        if (++m_filled == m_size)
            transformFrame();
        if (m_readyPos < m_hop) {
            out[2 * i] = m_ready[2 * m_readyPos];
            out[2 * i + 1] = m_ready[2 * m_readyPos + 1];
            ++m_readyPos;
        } else {
            out[2 * i] = 0;
            out[2 * i + 1] = 0;
        }
    }
}

void CentreSeparator::transformFrame() noexcept {
    const std::span<float> samples = m_fft.samples();
    const std::span<std::complex<float>> bins = m_fft.bins();
    // Both channels share one transform object, so each spectrum is copied out before the next
    // forward() overwrites the bins.
    for (auto [input, spectrum] :
         {std::pair{&m_inLeft, &m_left}, std::pair{&m_inRight, &m_right}}) {
        for (size_t n = 0; n < m_size; ++n)
            samples[n] = (*input)[n] * m_window[n];
        m_fft.forward();
        std::copy(bins.begin(), bins.end(), spectrum->begin());
    }
    separateFrame(m_mode, m_left, m_right, m_stats, m_keep);
    for (auto [spectrum, sum] :
         {std::pair{&m_left, &m_sumLeft}, std::pair{&m_right, &m_sumRight}}) {
        std::copy(spectrum->begin(), spectrum->end(), bins.begin());
        m_fft.inverse();
        // Four Hann windows a quarter apart sum to 2 (at n = 0: 0 + 0.5 + 1 + 0.5), which the 0.5
        // brings back to 1.
        for (size_t n = 0; n < m_size; ++n)
            (*sum)[n] += 0.5f * samples[n] * m_window[n];
    }
    // The first hop has now received all four frames that overlap it, so it is final.
    for (size_t n = 0; n < m_hop; ++n) {
        m_ready[2 * n] = m_sumLeft[n];
        m_ready[2 * n + 1] = m_sumRight[n];
    }
    m_readyPos = 0;
    for (std::vector<float>* sum : {&m_sumLeft, &m_sumRight}) {
        // The ranges overlap, which std::copy allows when it moves data towards the front.
        std::copy(sum->begin() + static_cast<ptrdiff_t>(m_hop), sum->end(), sum->begin());
        std::fill(sum->end() - static_cast<ptrdiff_t>(m_hop), sum->end(), 0.0f);
    }
    for (std::vector<float>* input : {&m_inLeft, &m_inRight})
        std::copy(input->begin() + static_cast<ptrdiff_t>(m_hop), input->end(), input->begin());
    m_filled = m_size - m_hop;
}

} // namespace lentara
