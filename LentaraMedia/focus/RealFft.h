// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace lentara {

// A real discrete Fourier transform of one size, both ways, on FFmpeg's own transforms (libavutil
// tx, already linked for decoding, with its SIMD kernels; FFTW would be a second FFT library for
// the same job). Its buffers are made once, here: forward() and inverse() allocate nothing.
//
//     forward:  X[k] = Σ x[n]·e^(−2πi·kn/N),  k = 0 … N/2
//     inverse:  x[n] = (1/N)·Σ X[k]·e^(2πi·kn/N)   (the whole spectrum, from its half)
//
// Threads: one thread at a time.
class RealFft {
public:
    // `size` is a power of two, 16 or more.
    explicit RealFft(size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    size_t size() const { return m_size; }
    // Whether the transforms could be made (they can, unless memory ran out).
    bool isValid() const;

    // Where forward() reads its N samples and inverse() leaves them.
    std::span<float> samples();
    // Where forward() leaves its N/2 + 1 bins and inverse() reads them (and overwrites them).
    std::span<std::complex<float>> bins();

    void forward() noexcept;
    void inverse() noexcept;

private:
    struct Impl;
    size_t m_size;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lentara
