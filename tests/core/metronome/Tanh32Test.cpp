// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/Tanh32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace lentara;

namespace {

// The C library's tanhf, which Tanh32 reproduces bit for bit (every one of the 2^32 inputs is
// checked by bench/tools/tanh32_check; the tests check a spread of them).
bool sameAsLibrary(float x, float got) {
    const float expected = std::tanh(x);
    return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(expected) ||
           (std::isnan(got) && std::isnan(expected));
}

// Every 4093rd bit pattern, plus the edges of every branch and some special values.
std::vector<float> inputs() {
    std::vector<float> xs;
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 4093) {
        xs.push_back(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    }
    const uint32_t edges[] = {
        0x00000000, 0x00000001, 0x007fffff, 0x00800000, // zero, subnormals
        0x24000000, 0x32800000, 0x33000000,             // tiny |x| and tiny arguments of expm1
        0x3e317218, 0x3e317219, 0x3eb17218, 0x3eb17219, // no reduction up to ln 2 ÷ 2
        0x3f051591, 0x3f051592, 0x3f851591, 0x3f851592, // k = ±1 up to 1.5 ln 2
        0x3f7fffff, 0x3f800000, 0x3fffffff, 0x40000000, // 1 and 2
        0x41afffff, 0x41b00000, 0x7f7fffff,             // 22 and the largest float
        0x7f800000, 0x7fc00000, 0x7f800001,             // inf and NaNs
    };
    for (const uint32_t bits : edges) {
        for (int delta = -2; delta <= 2; ++delta) {
            for (const uint32_t sign : {0u, 0x80000000u}) {
                xs.push_back(std::bit_cast<float>((bits + static_cast<uint32_t>(delta)) | sign));
            }
        }
    }
    return xs;
}

TEST(Tanh32, EveryValueIsTheLibrarysBitForBit) {
    for (const float x : inputs()) {
        ASSERT_TRUE(sameAsLibrary(x, Tanh32::of(x))) << std::hexfloat << x;
    }
}

TEST(Tanh32, BlocksGiveTheSameValuesInAnyMixture) {
    // In order (neighbours alike: the lanes mostly take one path), then shuffled (lanes of
    // every kind side by side), with a length that leaves a tail.
    std::vector<float> xs = inputs();
    xs.push_back(0.5f);
    for (int round = 0; round < 2; ++round) {
        std::vector<float> ys = xs;
        Tanh32::apply(ys);
        for (size_t i = 0; i < xs.size(); ++i) {
            ASSERT_TRUE(sameAsLibrary(xs[i], ys[i])) << std::hexfloat << xs[i] << " at " << i;
        }
        std::shuffle(xs.begin(), xs.end(), std::mt19937(7));
    }
}

TEST(Tanh32, TheUsualRangeDensely) {
    // Floats from 2^−30 to 2 (both signs, one in 887), the range a saturated loop lives in.
    std::vector<float> xs;
    for (uint32_t bits = 0x30800000; bits < 0x40000000; bits += 887) {
        xs.push_back(std::bit_cast<float>(bits));
        xs.push_back(-std::bit_cast<float>(bits));
    }
    std::vector<float> ys = xs;
    Tanh32::apply(ys);
    for (size_t i = 0; i < xs.size(); ++i) {
        ASSERT_TRUE(sameAsLibrary(xs[i], ys[i])) << std::hexfloat << xs[i];
    }
}

} // namespace
