// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/RealFft.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace lentara {

// Holds the libavutil types, so that the header needs none of FFmpeg's. Pointers left null mark
// what could not be made.
struct RealFft::Impl {
    AVTXContext* forward = nullptr;
    AVTXContext* inverse = nullptr;
    av_tx_fn forwardFn = nullptr;
    av_tx_fn inverseFn = nullptr;
    // Aligned as the transforms want them.
    float* samples = nullptr;
    AVComplexFloat* bins = nullptr;

    // Both av_tx_uninit() and av_free() accept null, so a partly built Impl can be destroyed too.
    ~Impl() {
        av_tx_uninit(&forward);
        av_tx_uninit(&inverse);
        av_free(samples);
        av_free(bins);
    }
};

RealFft::RealFft(size_t size)
    : m_size(size)
    , m_impl(std::make_unique<Impl>()) {
    const float unit = 1.0f;
    // The transforms do not normalise by themselves. This scale on the inverse makes a round trip
    // return the input: 1024 samples of 1 give X[0] = 1024, and 1024/1024 is 1 again.
    const float normalise = 1.0f / static_cast<float>(size);
    const int length = static_cast<int>(size);
    if (av_tx_init(&m_impl->forward, &m_impl->forwardFn, AV_TX_FLOAT_RDFT, 0, length, &unit, 0) <
            0 ||
        av_tx_init(&m_impl->inverse, &m_impl->inverseFn, AV_TX_FLOAT_RDFT, 1, length, &normalise,
                   0) < 0) {
        // The forward context may exist although the inverse failed; releasing both leaves
        // isValid() false and the buffers null.
        av_tx_uninit(&m_impl->forward);
        av_tx_uninit(&m_impl->inverse);
        return;
    }
    m_impl->samples = static_cast<float*>(av_mallocz(sizeof(float) * size));
    m_impl->bins =
        static_cast<AVComplexFloat*>(av_mallocz(sizeof(AVComplexFloat) * (size / 2 + 1)));
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
RealFft::~RealFft() = default;

// To be checked before a transform: after a failed construction the function pointers or buffers
// may be null.
bool RealFft::isValid() const {
    return m_impl->forward && m_impl->inverse && m_impl->samples && m_impl->bins;
}

std::span<float> RealFft::samples() {
    return {m_impl->samples, m_size};
}

std::span<std::complex<float>> RealFft::bins() {
    // AVComplexFloat is a pair of floats, real then imaginary, the layout std::complex<float>
    // guarantees.
    return {reinterpret_cast<std::complex<float>*>(m_impl->bins), m_size / 2 + 1};
}

void RealFft::forward() noexcept {
    m_impl->forwardFn(m_impl->forward, m_impl->bins, m_impl->samples, sizeof(float));
}

void RealFft::inverse() noexcept {
    // The last argument is the spacing of the input elements in bytes: complex bins here, single
    // floats in forward().
    m_impl->inverseFn(m_impl->inverse, m_impl->samples, m_impl->bins, sizeof(AVComplexFloat));
}

} // namespace lentara
