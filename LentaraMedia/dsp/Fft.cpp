// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Fft.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cstring>

namespace lentara {

struct Fft::Impl {
    AVTXContext* real = nullptr;
    av_tx_fn realFn = nullptr;
    AVTXContext* complex = nullptr;
    av_tx_fn complexFn = nullptr;
    // The transforms want their arrays aligned for the vector units, and the real one may
    // overwrite its input: the caller's data goes through these.
    float* realIn = nullptr;
    AVComplexFloat* realOut = nullptr;
    AVComplexFloat* complexIn = nullptr;
    AVComplexFloat* complexOut = nullptr;

    ~Impl() {
        av_tx_uninit(&real);
        av_tx_uninit(&complex);
        av_free(realIn);
        av_free(realOut);
        av_free(complexIn);
        av_free(complexOut);
    }
};

Fft::Fft(size_t size)
    : m_size(size)
    , m_impl(std::make_unique<Impl>()) {
    if (size < 16 || (size & (size - 1)) != 0)
        return;
    const float scale = 1.0f;
    const int length = static_cast<int>(size);
    if (av_tx_init(&m_impl->real, &m_impl->realFn, AV_TX_FLOAT_RDFT, 0, length, &scale, 0) < 0 ||
        av_tx_init(&m_impl->complex, &m_impl->complexFn, AV_TX_FLOAT_FFT, 0, length, &scale, 0) <
            0) {
        av_tx_uninit(&m_impl->real);
        av_tx_uninit(&m_impl->complex);
        return;
    }
    m_impl->realIn = static_cast<float*>(av_malloc(size * sizeof(float)));
    // The real transform writes N/2 + 1 values; room for one more keeps it in bounds should a
    // vector kernel round up.
    m_impl->realOut =
        static_cast<AVComplexFloat*>(av_malloc((size / 2 + 2) * sizeof(AVComplexFloat)));
    m_impl->complexIn = static_cast<AVComplexFloat*>(av_malloc(size * sizeof(AVComplexFloat)));
    m_impl->complexOut = static_cast<AVComplexFloat*>(av_malloc(size * sizeof(AVComplexFloat)));
}

Fft::~Fft() = default;

bool Fft::isValid() const {
    return m_impl->realFn && m_impl->complexFn && m_impl->realIn && m_impl->realOut &&
           m_impl->complexIn && m_impl->complexOut;
}

void Fft::forwardReal(std::span<const float> in, std::span<std::complex<float>> out) noexcept {
    if (!isValid() || in.size() < m_size || out.size() < m_size / 2 + 1)
        return;
    // AVComplexFloat and std::complex<float> are both two floats, real first.
    static_assert(sizeof(AVComplexFloat) == sizeof(std::complex<float>));
    Impl& d = *m_impl;
    std::memcpy(d.realIn, in.data(), m_size * sizeof(float));
    d.realFn(d.real, d.realOut, d.realIn, sizeof(float));
    std::memcpy(out.data(), d.realOut, (m_size / 2 + 1) * sizeof(AVComplexFloat));
}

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
