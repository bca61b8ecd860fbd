// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/Tanh32.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Every operation below is one IEEE single-precision operation in the order written (the library
// is built with -ffp-contract=off): the classic algorithm is reproduced to the bit, not just to
// its accuracy. Constants are given by their bit patterns.

namespace lentara::Tanh32 {

namespace {

constexpr float fromBits(uint32_t bits) noexcept {
    return std::bit_cast<float>(bits);
}

constexpr uint32_t bitsOf(float x) noexcept {
    return std::bit_cast<uint32_t>(x);
}

constexpr float kLn2Hi = fromBits(0x3f317180);  // ln 2, leading bits: k × kLn2Hi is exact
constexpr float kLn2Lo = fromBits(0x3717f7d1);  // ln 2 − kLn2Hi
constexpr float kInvLn2 = fromBits(0x3fb8aa3b); // 1 ÷ ln 2
// The rational approximation of expm1 on the reduced range.
constexpr float kQ1 = fromBits(0xbd088889);
constexpr float kQ2 = fromBits(0x3ad00d01);
constexpr float kQ3 = fromBits(0xb8a670cd);
constexpr float kQ4 = fromBits(0x36867e54);
constexpr float kQ5 = fromBits(0xb457edbb);
constexpr float kHuge = fromBits(0x7149f2ca); // 1e30
constexpr float kTiny = fromBits(0x0da24260); // 1e-30

// e^x − 1 for |x| < 44 (all that tanh asks for).
float expm1Below44(float x) noexcept {
    const uint32_t word = bitsOf(x);
    const bool negative = (word & 0x80000000u) != 0;
    const uint32_t magnitude = word & 0x7fffffffu;
    if (magnitude >= 0x4195b844u && negative) // x ≤ −27 ln 2
        return kTiny - 1.0f;

    int k = 0;
    float c = 0.0f;
    if (magnitude > 0x3eb17218u) { // |x| > ln 2 ÷ 2: x = k ln 2 + r
        float hi;
        float lo;
        if (magnitude < 0x3f851592u) { // and |x| < 1.5 ln 2
            hi = negative ? x + kLn2Hi : x - kLn2Hi;
            lo = negative ? -kLn2Lo : kLn2Lo;
            k = negative ? -1 : 1;
        } else {
            k = static_cast<int>(kInvLn2 * x + (negative ? -0.5f : 0.5f));
            const auto t = static_cast<float>(k);
            hi = x - t * kLn2Hi;
            lo = t * kLn2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    } else if (magnitude < 0x33000000u) { // |x| < 2^−25
        const float t = kHuge + x;
        return x - (t - (kHuge + x));
    }

    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = 1.0f + hxs * (kQ1 + hxs * (kQ2 + hxs * (kQ3 + hxs * (kQ4 + hxs * kQ5))));
    float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0)
        return x - (x * e - hxs);
    e = (x * (e - c) - c);
    e -= hxs;
    if (k == -1)
        return 0.5f * (x - e) - 0.5f;
    if (k == 1) {
        if (x < -0.25f)
            return -2.0f * (e - (x + 0.5f));
        return 1.0f + 2.0f * (x - e);
    }
    const auto exponent = static_cast<uint32_t>(k) << 23; // adds k to the exponent
    if (k <= -2 || k > 56) {
        const float y = 1.0f - (e - x);
        return fromBits(bitsOf(y) + exponent) - 1.0f;
    }
    if (k < 23) {
        t = fromBits(0x3f800000u - (0x1000000u >> k)); // 1 − 2^−k
        const float y = t - (e - x);
        return fromBits(bitsOf(y) + exponent);
    }
    t = fromBits(static_cast<uint32_t>(0x7f - k) << 23); // 2^−k
    float y = x - (e + t);
    y += 1.0f;
    return fromBits(bitsOf(y) + exponent);
}

// --- four lanes (one SSE register) ----------------------------------------------------------

constexpr int kLanes = 4;
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

Ints bitsOf(Floats v) noexcept {
    return std::bit_cast<Ints>(v);
}

Floats fromBits(Ints v) noexcept {
    return std::bit_cast<Floats>(v);
}

bool all(Ints mask) noexcept {
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
}

bool any(Ints mask) noexcept {
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

// Lanes of `yes` where `mask` is all ones, of `no` elsewhere.
Floats pick(Ints mask, Floats yes, Floats no) noexcept {
    return fromBits((bitsOf(yes) & mask) | (bitsOf(no) & ~mask));
}

Ints pick(Ints mask, Ints yes, Ints no) noexcept {
    return (yes & mask) | (no & ~mask);
}

Floats splat(float x) noexcept {
    return Floats{} + x;
}

Ints splat(int32_t x) noexcept {
    return Ints{} + x;
}

// of(x) for lanes with |x| < 2, where expm1's argument a = ±2|x| lies in (−4, 4): its reduction
// takes k ∈ {−3, −2, −1, 0} for a < 0 and k ∈ {3, …, 6} for a ≥ 2. Other lanes: anything.
// Every branch of the scalar code that these lanes can take is computed for all lanes, each
// lane keeping its own.
Floats ofBelow2(Floats x) noexcept {
    const Ints word = bitsOf(x);
    const Ints magnitude = word & 0x7fffffff;
    const Floats absX = fromBits(magnitude);
    const Ints atLeastOne = magnitude >= 0x3f800000;
    // tanh |x| = 1 − 2 ÷ (expm1(2|x|) + 2) from 1 on, −t ÷ (t + 2) with t = expm1(−2|x|) below.
    // Lanes outside the range work on 0, so that no conversion below overflows.
    const Floats a =
        pick(magnitude < 0x40000000, pick(atLeastOne, absX + absX, absX * -2.0f), splat(0.0f));

    const Ints aWord = bitsOf(a);
    const Ints aNegative = aWord >> 31;
    const Ints aMagnitude = aWord & 0x7fffffff;
    const Ints reduced = aMagnitude > 0x3eb17218;
    const Ints nearLn2 = aMagnitude < 0x3f851592;
    const Ints rounded =
        __builtin_convertvector(kInvLn2 * a + pick(aNegative, splat(-0.5f), splat(0.5f)), Ints);
    const Ints k =
        reduced & pick(nearLn2, pick(aNegative, splat(int32_t{-1}), splat(int32_t{1})), rounded);
    // With t = ±1 or 0 these are exactly the special cases' hi = x ∓ ln2_hi, lo = ±ln2_lo and
    // the unreduced x, c = 0.
    const Floats t = __builtin_convertvector(k, Floats);
    const Floats hi = a - t * kLn2Hi;
    const Floats lo = t * kLn2Lo;
    const Floats r = hi - lo;
    const Floats c = (hi - r) - lo;

    const Floats hfx = 0.5f * r;
    const Floats hxs = r * hfx;
    const Floats r1 = 1.0f + hxs * (kQ1 + hxs * (kQ2 + hxs * (kQ3 + hxs * (kQ4 + hxs * kQ5))));
    const Floats t3 = 3.0f - r1 * hfx;
    const Floats e = hxs * ((r1 - t3) / (6.0f - r * t3));
    const Floats whenZero = r - (r * e - hxs);
    const Floats e2 = (r * (e - c) - c) - hxs;
    const Floats whenMinusOne = 0.5f * (r - e2) - 0.5f;
    const Ints exponent = k << 23;
    const Floats whenBelow = fromBits(bitsOf(1.0f - (e2 - r)) + exponent) - 1.0f;
    const Floats oneLess = 1.0f - fromBits((127 - k) << 23); // 1 − 2^−k, exact for k ≤ 24
    const Floats whenAbove = fromBits(bitsOf(oneLess - (e2 - r)) + exponent);
    Floats em1 =
        pick(k == 0, whenZero, pick(k == -1, whenMinusOne, pick(k < 0, whenBelow, whenAbove)));
    em1 = pick(aMagnitude < 0x33000000, a, em1);

    const Floats quotient = pick(atLeastOne, splat(2.0f), -em1) / (em1 + 2.0f);
    const Floats z = pick(atLeastOne, 1.0f - quotient, quotient);
    const Floats signed_ = fromBits(bitsOf(z) ^ (word & static_cast<int32_t>(0x80000000u)));
    return pick(magnitude == 0, x, pick(magnitude < 0x24000000, x * (1.0f + x), signed_));
}

// The common case on its own: every lane has 2^−26 ≤ |x| ≤ ln 2 ÷ 4, where expm1(−2|x|) needs no
// reduction (k = 0) and tanh |x| = −t ÷ (t + 2).
Floats ofSmall(Ints word) noexcept {
    const Floats a = fromBits(word & 0x7fffffff) * -2.0f;
    const Floats hfx = 0.5f * a;
    const Floats hxs = a * hfx;
    const Floats r1 = 1.0f + hxs * (kQ1 + hxs * (kQ2 + hxs * (kQ3 + hxs * (kQ4 + hxs * kQ5))));
    const Floats t3 = 3.0f - r1 * hfx;
    const Floats e = hxs * ((r1 - t3) / (6.0f - a * t3));
    const Floats em1 = a - (a * e - hxs);
    const Floats z = -em1 / (em1 + 2.0f);
    return fromBits(bitsOf(z) ^ (word & static_cast<int32_t>(0x80000000u)));
}

} // namespace

float of(float x) noexcept {
    const uint32_t word = bitsOf(x);
    const uint32_t magnitude = word & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) // ±inf: ±1; NaN stays NaN
        return (word >> 31) ? 1.0f / x - 1.0f : 1.0f / x + 1.0f;
    float z;
    if (magnitude < 0x41b00000u) { // |x| < 22
        if (magnitude == 0)
            return x;
        if (magnitude < 0x24000000u) // |x| < 2^−55
            return x * (1.0f + x);
        const float absX = fromBits(magnitude);
        if (magnitude >= 0x3f800000u) { // |x| ≥ 1
            const float t = expm1Below44(absX + absX);
            z = 1.0f - 2.0f / (t + 2.0f);
        } else {
            const float t = expm1Below44(-2.0f * absX);
            z = -t / (t + 2.0f);
        }
    } else {
        z = 1.0f - kTiny;
    }
    return (word >> 31) ? -z : z;
}

void apply(std::span<float> samples) noexcept {
    size_t i = 0;
    for (; i + kLanes <= samples.size(); i += kLanes) {
        Floats x;
        std::memcpy(&x, samples.data() + i, sizeof x);
        const Ints word = bitsOf(x);
        const Ints magnitude = word & 0x7fffffff;
        Floats y;
        // |x| from 2^−26 up to (ln 2 ÷ 2) ÷ 2: the bit patterns of 2|x| are those of |x| plus one
        // in the exponent.
        if (all((magnitude >= 0x32800000) & (magnitude <= 0x3e317218))) {
            y = ofSmall(word);
        } else {
            y = ofBelow2(x);
            const Ints outside = magnitude >= 0x40000000;
            if (any(outside)) {
                for (int lane = 0; lane < kLanes; ++lane) {
                    if (outside[lane])
                        y[lane] = of(x[lane]);
                }
            }
        }
        std::memcpy(samples.data() + i, &y, sizeof y);
    }
    for (; i < samples.size(); ++i)
        samples[i] = of(samples[i]);
}

} // namespace lentara::Tanh32
