// SPDX-License-Identifier: GPL-3.0-or-later
// Checks Tanh32 and the metronome's saturation against the C library for every 32-bit float:
// Tanh32::of and Tanh32::apply against std::tanh, and MetronomeRenderer::saturate against
// tanh(1.2 × x) ÷ tanh(1.2) written with std::tanh. Prints the number of inputs whose result
// differs in any bit (NaN results count as equal when both are NaN) and exits non-zero if any.
// Run: build/bench/bench/tanh32_check   (about two minutes on one core)
#include "metronome/MetronomeRenderer.h"
#include "metronome/Tanh32.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace lentara;

namespace {

uint32_t bitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float fromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

bool same(float a, float b) {
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

} // namespace

int main() {
    constexpr uint64_t kBlock = 1 << 16;
    std::vector<float> input(kBlock);
    std::vector<float> applied(kBlock);
    std::vector<float> saturated(kBlock);
    uint64_t scalarDiffers = 0;
    uint64_t blockDiffers = 0;
    uint64_t saturateDiffers = 0;
    for (uint64_t start = 0; start < (uint64_t{1} << 32); start += kBlock) {
        for (uint64_t i = 0; i < kBlock; ++i)
            input[i] = fromBits(static_cast<uint32_t>(start + i));
        applied = input;
        Tanh32::apply(applied);
        saturated = input;
        MetronomeRenderer::saturate(saturated);
        for (uint64_t i = 0; i < kBlock; ++i) {
            const float x = input[i];
            const float expected = std::tanh(x);
            if (!same(Tanh32::of(x), expected) && scalarDiffers++ < 10)
                std::printf("of(%a) = %a, tanhf gives %a\n", x, Tanh32::of(x), expected);
            if (!same(applied[i], expected) && blockDiffers++ < 10)
                std::printf("apply(%a) = %a, tanhf gives %a\n", x, applied[i], expected);
            const float written = std::tanh(1.2f * x) / 0.8336546f;
            if (!same(saturated[i], written) && saturateDiffers++ < 10)
                std::printf("saturate(%a) = %a, written %a\n", x, saturated[i], written);
        }
    }
    std::printf("of: %llu, apply: %llu, saturate: %llu inputs of 2^32 differ\n",
                static_cast<unsigned long long>(scalarDiffers),
                static_cast<unsigned long long>(blockDiffers),
                static_cast<unsigned long long>(saturateDiffers));
    return scalarDiffers + blockDiffers + saturateDiffers == 0 ? 0 : 1;
}
