// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

namespace lentara::Tanh32 {

// The 32-bit hyperbolic tangent, step for step the classic single-precision algorithm (tanh from
// expm1 by argument reduction, a rational approximation and exponent arithmetic) that the C
// library's tanhf uses on this platform: the same float for every input, on every machine, as
// the exhaustive check in bench/tools/tanh32_check confirms.
float of(float x) noexcept;

// Replaces every sample by of(sample), four lanes at a time for the usual range |x| < 2.
void apply(std::span<float> samples) noexcept;

} // namespace lentara::Tanh32
