// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace lentara {

// A forward discrete Fourier transform of one power-of-two size, on FFmpeg's transforms:
//   X[j] = Σ_{n=0}^{N−1} x[n] · e^(−i·2π·j·n/N), unscaled.
// Real input gives the N/2 + 1 values j = 0…N/2 (the rest mirror them); complex input all N.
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
