// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/ConstantQ.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace lentara {

namespace {

// Kernel spectrum values below this share of a kernel's largest (−40 dB, the window's far
// sidelobes) are left out: it halves the work and moves no peak the notes are found by.
constexpr double kKernelFloor = 0.01;

size_t powerOfTwoAtLeast(size_t n) {
    size_t p = 16;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

ConstantQ::ConstantQ(const Config& config)
    : m_config(config) {
    size_t longest = 0;
    for (int k = 0; k < m_config.bins; ++k)
        longest = std::max(longest, windowOf(k));
    m_frameLength = powerOfTwoAtLeast(longest);
    m_fft = std::make_unique<Fft>(m_frameLength);
    m_spectrum.resize(m_frameLength / 2 + 1);
    if (m_fft->isValid())
        m_kernels = kernelsFor(*this);
}

std::shared_ptr<const ConstantQ::Kernels> ConstantQ::kernelsFor(const ConstantQ& layout) {
    static std::mutex mutex;
    static std::vector<std::pair<Config, std::shared_ptr<const Kernels>>> made;
    std::lock_guard lock(mutex);
    for (const auto& [madeFor, kernels] : made)
        if (madeFor == layout.m_config)
            return kernels;
    // Made under the lock: a second thread asking for the same waits rather than making them too.
    auto kernels = std::make_shared<const Kernels>(makeKernels(layout));
    made.emplace_back(layout.m_config, kernels);
    return kernels;
}

ConstantQ::Kernels ConstantQ::makeKernels(const ConstantQ& layout) {
    Fft& fft = *layout.m_fft;
    const Config& config = layout.m_config;
    const size_t n = layout.m_frameLength;
    const double centre = double(n / 2);
    Kernels kernels(size_t(std::max(0, config.bins)));
    std::vector<std::complex<float>> timeKernel(n);
    std::vector<std::complex<float>> kernelSpectrum(n);
    for (int k = 0; k < config.bins; ++k) {
        const size_t length = layout.windowOf(k);
        const double f = layout.frequencyOf(k);
        std::fill(timeKernel.begin(), timeKernel.end(), std::complex<float>());
        // w[m] = ½ − ½·cos(2π(m + ½)/L), m = 0…L−1, placed so that its middle is the centre.
        const double start = centre - double(length) / 2;
        auto window = [length](size_t m) {
            return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(m) + 0.5) / double(length));
        };
        double sum = 0;
        for (size_t m = 0; m < length; ++m)
            sum += window(m);
        for (size_t m = 0; m < length; ++m) {
            const auto index = static_cast<long>(std::lround(start + double(m)));
            if (index < 0 || index >= long(n))
                continue;
            const double w = window(m) / sum;
            const double phase =
                2 * std::numbers::pi * f * (double(index) - centre) / config.sampleRate;
            timeKernel[size_t(index)] = {float(w * std::cos(phase)), float(w * std::sin(phase))};
        }
        fft.forwardComplex(timeKernel, kernelSpectrum);
        double peak = 0;
        for (size_t j = 0; j <= n / 2; ++j)
            peak = std::max(peak, double(std::abs(kernelSpectrum[j])));
        size_t first = n;
        size_t last = 0;
        for (size_t j = 0; j <= n / 2; ++j) {
            if (std::abs(kernelSpectrum[j]) >= kKernelFloor * peak) {
                first = std::min(first, j);
                last = j;
            }
        }
        Kernel& kernel = kernels[size_t(k)];
        if (first > last)
            continue;
        kernel.first = first;
        kernel.values.reserve(last - first + 1);
        // Parseval: Σ x·conj(k) = (1/N) Σ X·conj(K); the 1/N goes into the kernel.
        for (size_t j = first; j <= last; ++j)
            kernel.values.push_back(std::conj(kernelSpectrum[j]) / float(n));
    }
    return kernels;
}

ConstantQ::~ConstantQ() = default;

double ConstantQ::frequencyOf(double k) const {
    return 440.0 * std::exp2((pitchOf(k) - 69.0) / 12.0);
}

size_t ConstantQ::windowOf(int k) const {
    const double samples = m_config.q * m_config.sampleRate / frequencyOf(k);
    return std::clamp<size_t>(static_cast<size_t>(std::lround(samples)), 16, m_config.maxWindow);
}

void ConstantQ::transform(std::span<const float> frame,
                          std::span<std::complex<float>> out) noexcept {
    if (frame.size() < m_frameLength || out.size() < size_t(m_config.bins) || !m_kernels)
        return;
    m_fft->forwardReal(frame.first(m_frameLength), m_spectrum);
    for (size_t k = 0; k < m_kernels->size(); ++k) {
        const Kernel& kernel = (*m_kernels)[k];
        // Written out, so that the compiler vectorises it without the library's care for
        // infinities in complex products.
        const float* x = reinterpret_cast<const float*>(m_spectrum.data() + kernel.first);
        const float* c = reinterpret_cast<const float*>(kernel.values.data());
        float re = 0;
        float im = 0;
        for (size_t j = 0; j < 2 * kernel.values.size(); j += 2) {
            re += x[j] * c[j] - x[j + 1] * c[j + 1];
            im += x[j] * c[j + 1] + x[j + 1] * c[j];
        }
        out[k] = {re, im};
    }
}

} // namespace lentara
