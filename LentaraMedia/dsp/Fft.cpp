// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Fft.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <cstring>

namespace lentara {

// AVComplexFloat and std::complex<float> are both two floats, real first.
static_assert(sizeof(AVComplexFloat) == sizeof(std::complex<float>));

// Owns the three transform contexts and the aligned buffers they work on. The pointers start out
// null and are filled by the constructor, which may stop part way; isValid() tells whether the set
// is complete.
struct Fft::Impl {
    AVTXContext* forward = nullptr;
    av_tx_fn forwardFn = nullptr;
    AVTXContext* inverse = nullptr;
    av_tx_fn inverseFn = nullptr;
    AVTXContext* complex = nullptr;
    av_tx_fn complexFn = nullptr;
    // The transforms want their arrays aligned for the vector units, and the real one may
    // overwrite its input: the caller's data goes through these.
    float* samples = nullptr;
    AVComplexFloat* bins = nullptr;
    AVComplexFloat* complexIn = nullptr;
    AVComplexFloat* complexOut = nullptr;

    // Runs after a partial construction too: av_tx_uninit() and av_free() both accept null.
    ~Impl() {
        av_tx_uninit(&forward);
        av_tx_uninit(&inverse);
        av_tx_uninit(&complex);
        av_free(samples);
        av_free(bins);
        av_free(complexIn);
        av_free(complexOut);
    }
};

Fft::Fft(size_t size)
    : m_size(size)
    , m_impl(std::make_unique<Impl>()) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32. A
    // refused size leaves each pointer null, so isValid() is false and the transforms do nothing.
    if (size < 16 || (size & (size - 1)) != 0)
        return;
    Impl& d = *m_impl;
    const float unit = 1.0f;
    // FFmpeg's transforms apply the scale they are given, so putting 1/N on the inverse alone
    // makes forward() followed by inverse() return the input level without another pass over the
    // samples.
    const float normalise = 1.0f / static_cast<float>(size);
    const int length = static_cast<int>(size);
    if (av_tx_init(&d.forward, &d.forwardFn, AV_TX_FLOAT_RDFT, 0, length, &unit, 0) < 0 ||
        av_tx_init(&d.inverse, &d.inverseFn, AV_TX_FLOAT_RDFT, 1, length, &normalise, 0) < 0 ||
        av_tx_init(&d.complex, &d.complexFn, AV_TX_FLOAT_FFT, 0, length, &unit, 0) < 0) {
        // An earlier transform may have been made before a later one failed. The function pointers
        // are cleared as well because isValid() tests those and not the contexts.
        av_tx_uninit(&d.forward);
        av_tx_uninit(&d.inverse);
        av_tx_uninit(&d.complex);
        d.forwardFn = d.inverseFn = d.complexFn = nullptr;
        return;
    }
    // Zeroed because samples() and bins() show these buffers to the caller before anything has
    // been written; the complex pair is filled before it is read and needs no clearing. A failed
    // allocation leaves a null that isValid() catches.
    d.samples = static_cast<float*>(av_mallocz(size * sizeof(float)));
    // The real transform writes N/2 + 1 values; room for one more keeps it in bounds should a
    // vector kernel round up.
    d.bins = static_cast<AVComplexFloat*>(av_mallocz((size / 2 + 2) * sizeof(AVComplexFloat)));
    d.complexIn = static_cast<AVComplexFloat*>(av_malloc(size * sizeof(AVComplexFloat)));
    d.complexOut = static_cast<AVComplexFloat*>(av_malloc(size * sizeof(AVComplexFloat)));
}

Fft::~Fft() = default;

bool Fft::isValid() const {
    const Impl& d = *m_impl;
    return d.forwardFn && d.inverseFn && d.complexFn && d.samples && d.bins && d.complexIn &&
           d.complexOut;
}

std::span<float> Fft::samples() {
    return {m_impl->samples, m_impl->samples ? m_size : 0};
}

std::span<std::complex<float>> Fft::bins() {
    // The span leaves out the spare value: for N = 16 it covers 9 of the 10 allocated.
    return {reinterpret_cast<std::complex<float>*>(m_impl->bins),
            m_impl->bins ? m_size / 2 + 1 : 0};
}

// The last argument of the transform call is the spacing of the input values in bytes: floats
// here, complex values in inverse().
void Fft::forward() noexcept {
    if (isValid())
        m_impl->forwardFn(m_impl->forward, m_impl->bins, m_impl->samples, sizeof(float));
}

void Fft::inverse() noexcept {
    if (isValid())
        m_impl->inverseFn(m_impl->inverse, m_impl->samples, m_impl->bins, sizeof(AVComplexFloat));
}

// Goes through the same buffers as forward() and inverse(), so whatever samples() and bins() held
// is lost. When a span is too short, `out` is left untouched.
void Fft::forwardReal(std::span<const float> in, std::span<std::complex<float>> out) noexcept {
    if (!isValid() || in.size() < m_size || out.size() < m_size / 2 + 1)
        return;
    Impl& d = *m_impl;
    std::memcpy(d.samples, in.data(), m_size * sizeof(float));
    d.forwardFn(d.forward, d.bins, d.samples, sizeof(float));
    std::memcpy(out.data(), d.bins, (m_size / 2 + 1) * sizeof(AVComplexFloat));
}

// Has buffers of its own, so samples() and bins() keep their contents across the call.
void Fft::forwardComplex(std::span<const std::complex<float>> in,
                         std::span<std::complex<float>> out) noexcept {
    if (!isValid() || in.size() < m_size || out.size() < m_size)
        return;
    Impl& d = *m_impl;
    std::memcpy(d.complexIn, in.data(), m_size * sizeof(AVComplexFloat));
    d.complexFn(d.complex, d.complexOut, d.complexIn, sizeof(AVComplexFloat));
    std::memcpy(out.data(), d.complexOut, m_size * sizeof(AVComplexFloat));
}

} // namespace lentara
