// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <QtGlobal>

namespace lentara {

// 32-bit xorshift (13, 17, 5). Deterministic: the same starting state always gives the same
// sequence. A state of 0 stays 0; callers that derive a state from text replace 0 themselves.
struct SeededNoise {
    quint32 state = 0;

    // Advances the state, then maps it to [−1, 1]: state × 2^−32 × 2 − 1 in 32-bit floats
    // (the largest states round up to exactly 1).
    float nextSigned() noexcept {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) * 2.3283064e-10f * 2.0f - 1.0f;
    }

    // 32-bit FNV-1a over the UTF-8 bytes of `text`.
    static quint32 seed(QStringView text) noexcept;
};

} // namespace lentara
