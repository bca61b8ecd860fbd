// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace lentara {

// The discrete Fourier transforms of one power-of-two size N, on FFmpeg's own transforms
// (libavutil tx, already linked for decoding, with its SIMD kernels; FFTW would be a second FFT
// library for the same job):
//
//     forward:  X[k] = Σ_{n=0}^{N−1} x[n]·e^(−2πi·kn/N), unscaled
//     inverse:  x[n] = (1/N)·Σ X[k]·e^(2πi·kn/N)   (real: the whole spectrum from its half)
//
// Real input gives the N/2 + 1 values k = 0…N/2 (the rest mirror them); complex input all N.
// The real transforms work in place on the object's own aligned buffers (samples(), bins()), so
// that a block of audio goes through them without a copy; forwardReal() and forwardComplex() take
// the caller's spans.
//
// Threads: one thread at a time per object; construction allocates, the transforms do not.
class Fft {
public:
    // `size` a power of two, at least 16. isValid() is false when the transforms cannot be made.
    explicit Fft(size_t size);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    bool isValid() const;
    size_t size() const { return m_size; }

    // Where forward() reads its N samples and inverse() leaves them.
    std::span<float> samples();
    // Where forward() leaves its N/2 + 1 bins and inverse() reads them (and overwrites them).
    std::span<std::complex<float>> bins();
    void forward() noexcept;
    void inverse() noexcept;

    // `in` holds size() samples; `out` size() / 2 + 1 values. `in` is not changed.
    void forwardReal(std::span<const float> in, std::span<std::complex<float>> out) noexcept;
    // `in` and `out` hold size() values each and may not overlap.
    void forwardComplex(std::span<const std::complex<float>> in,
                        std::span<std::complex<float>> out) noexcept;

private:
    struct Impl;
    size_t m_size;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lentara
