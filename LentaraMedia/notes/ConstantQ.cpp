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

std::complex<float> ConstantQ::bin(size_t k) const noexcept {
    const Kernel& kernel = (*m_kernels)[k];
    // Written out with four sums at a time, so that the products run side by side (a single sum
    // would wait on each addition, and the library's complex product checks for infinities).
    const float* x = reinterpret_cast<const float*>(m_spectrum.data() + kernel.first);
    const float* c = reinterpret_cast<const float*>(kernel.values.data());
    const size_t n = 2 * kernel.values.size();
    float re[4] = {0, 0, 0, 0};
    float im[4] = {0, 0, 0, 0};
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        for (size_t l = 0; l < 4; ++l) {
            const float xr = x[j + 2 * l];
            const float xi = x[j + 2 * l + 1];
            const float cr = c[j + 2 * l];
            const float ci = c[j + 2 * l + 1];
            re[l] += xr * cr - xi * ci;
            im[l] += xr * ci + xi * cr;
        }
    }
    for (; j < n; j += 2) {
        re[0] += x[j] * c[j] - x[j + 1] * c[j + 1];
        im[0] += x[j] * c[j + 1] + x[j + 1] * c[j];
    }
    return {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
}

void ConstantQ::transform(std::span<const float> frame,
                          std::span<std::complex<float>> out) noexcept {
    if (frame.size() < m_frameLength || out.size() < size_t(m_config.bins) || !m_kernels)
        return;
    m_fft->forwardReal(frame.first(m_frameLength), m_spectrum);
    for (size_t k = 0; k < m_kernels->size(); ++k)
        out[k] = bin(k);
}

void ConstantQ::transform(std::span<const float> frame, std::span<const int> only,
                          std::span<std::complex<float>> out) noexcept {
    if (frame.size() < m_frameLength || out.size() < size_t(m_config.bins) || !m_kernels)
        return;
    m_fft->forwardReal(frame.first(m_frameLength), m_spectrum);
    for (const int k : only)
        if (k >= 0 && size_t(k) < m_kernels->size())
            out[size_t(k)] = bin(size_t(k));
}

} // namespace lentara
