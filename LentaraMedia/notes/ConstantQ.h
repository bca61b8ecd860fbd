// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Fft.h"

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace lentara {

// A constant-Q transform: bins spaced evenly in pitch, kBinsPerSemitone to a semitone, each
// bin's window long enough for `q` periods of its frequency (at most `maxWindow` samples), all
// windows centred on the middle of one frame:
//   X[k] = Σ_n x[n] · w_k[n − c] · e^(−i·2π·f_k·(n − c)/fs) / Σ_n w_k[n]
// with w_k a Hann window of N_k = min(maxWindow, q·fs/f_k) samples, c = frameLength()/2 and
// f_k = 440 Hz · 2^((p_k − 69)/12) at the MIDI pitch p_k = lowestPitch + k / kBinsPerSemitone.
// A sinusoid of amplitude a at f_k gives |X[k]| = a/2.
//
// Computed as in Brown and Puckette's efficient transform: one FFT of the frame, then for each bin
// (1/N) Σ_j X_fft[j] · conj(K_k[j]) over the few FFT bins where the bin's kernel spectrum K_k
// (the FFT of its windowed exponential) is not negligible. The kernels are made once.
//
// Threads: one thread at a time per object; the constructor allocates, transform() does not.
// The kernels are made once per configuration (tens of milliseconds) and shared, read only, by
// every object of that configuration on any thread.
class ConstantQ {
public:
    static constexpr int kBinsPerSemitone = 3;

    struct Config {
        int sampleRate = 11025;
        double lowestPitch = 20;
        int bins = 268;
        double q = 55;
        size_t maxWindow = 11025;
        bool operator==(const Config&) const = default;
    };

    explicit ConstantQ(const Config& config);
    ~ConstantQ();
    ConstantQ(const ConstantQ&) = delete;
    ConstantQ& operator=(const ConstantQ&) = delete;

    const Config& config() const { return m_config; }
    int bins() const { return m_config.bins; }
    // Samples in a frame: a power of two that holds the longest window.
    size_t frameLength() const { return m_frameLength; }
    // The MIDI pitch and the frequency (Hz) of bin `k`.
    double pitchOf(double k) const { return m_config.lowestPitch + k / kBinsPerSemitone; }
    double frequencyOf(double k) const;
    // Samples in bin `k`'s window.
    size_t windowOf(int k) const;

    // `frame` holds frameLength() samples; `out` receives bins() values.
    void transform(std::span<const float> frame, std::span<std::complex<float>> out) noexcept;
    // The same for the bins listed in `only` alone; the other values of `out` are left as they
    // were.
    void transform(std::span<const float> frame, std::span<const int> only,
                   std::span<std::complex<float>> out) noexcept;

    struct Kernel {
        size_t first = 0;
        std::vector<std::complex<float>> values; // conjugated, over FFT bins first…
    };
    using Kernels = std::vector<Kernel>;

private:
    std::complex<float> bin(size_t k) const noexcept;

    // The kernels of `layout`'s configuration, made with its transform on first use.
    static std::shared_ptr<const Kernels> kernelsFor(const ConstantQ& layout);
    static Kernels makeKernels(const ConstantQ& layout);

    Config m_config;
    size_t m_frameLength = 0;
    std::unique_ptr<Fft> m_fft;
    std::shared_ptr<const Kernels> m_kernels;
    std::vector<std::complex<float>> m_spectrum;
};

} // namespace lentara
