// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Fft.h"
#include "focus/CentreSplit.h"
#include "focus/FocusSettings.h"

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace lentara {

// The Centre, Without Centre and Sides focus as a stream: a short-time Fourier transform of
// kFrameSeconds frames (a power of two: 4096 at 44.1 and 48 kHz, about 11 Hz a bin) every quarter
// frame, each bin split by CentreSplit on statistics averaged over kStatisticsSeconds (the sides'
// placement over kPanSeconds, and over the bins within kRegionHertz for the centre), and
// overlap-added back. Square-root Hann windows before and after the transform: their product, a
// Hann window at a quarter's hop, sums to 2 over any sample, so that a bin left as it is comes
// back to the sample (÷ 2):
//     y[n] = ½ · Σ_m w[n − mH] · IFFT(F(FFT(w · x_m)))[n − mH]
//
// The output runs latencyFrames() behind the input: frame n out is frame n − latency in, the
// first frames out being what came before the input (silence). Memory is made in the
// constructor; reset() and process() allocate nothing. Decode thread.
class CentreSeparator {
public:
    static constexpr double kFrameSeconds = 0.085;
    // The averages of CentreSplit: the bins' statistics, and the sides' placement (over time, and
    // for the centre over the neighbouring bins, some 16 either side at 44.1 and 48 kHz).
    static constexpr double kStatisticsSeconds = 0.06;
    static constexpr double kPanSeconds = 0.5;
    static constexpr double kRegionHertz = 190;

    explicit CentreSeparator(double rate = 48000);

    void setMode(FocusMode mode) noexcept { m_mode = mode; }
    FocusMode mode() const noexcept { return m_mode; }
    size_t frameSize() const noexcept { return m_size; }
    size_t latencyFrames() const noexcept { return m_size - 1; }

    // As if silence had come before.
    void reset() noexcept;
    // Interleaved stereo, `out` as long as `in` (it may be `in`).
    void process(std::span<const float> in, std::span<float> out) noexcept;

private:
    void transformFrame() noexcept;

    FocusMode m_mode = FocusMode::centre;
    size_t m_size;
    size_t m_hop;
    StatisticsKeep m_keep;
    Fft m_fft;
    std::vector<float> m_window;
    // The last frame of input per channel, m_filled of it received.
    std::vector<float> m_inLeft;
    std::vector<float> m_inRight;
    size_t m_filled = 0;
    // Overlap-added output per channel: its first hop is complete after each frame.
    std::vector<float> m_sumLeft;
    std::vector<float> m_sumRight;
    // The complete hop, interleaved, and how much of it went out.
    std::vector<float> m_ready;
    size_t m_readyPos = 0;
    std::vector<std::complex<float>> m_left;
    std::vector<std::complex<float>> m_right;
    std::vector<BinStatistics> m_stats;
};

} // namespace lentara
