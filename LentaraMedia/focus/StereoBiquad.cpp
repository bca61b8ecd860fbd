// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/StereoBiquad.h"

#include <cmath>
#include <complex>

namespace lentara {

namespace {

struct Angle {
    double cosine;
    double sine;
};

// The angle w0 is in radians per sample: 12000 Hz at a rate of 48000 gives π/2, so cosine 0 and
// sine 1.
Angle angleOf(double frequency, double rate) noexcept {
    const double w0 = 2 * M_PI * frequency / rate;
    return {std::cos(w0), std::sin(w0)};
}

// Dividing by a0 lets the filter and magnitudeDb() take the leading denominator term as 1; a0 must
// not be zero.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1,
                              double a2) noexcept {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

// The numerator and denominator both sum to 2 − 2c at 0 Hz, so the gain there is 1. For w0 = π/2
// and q = 0.5, alpha is 1 and the result is b = 0.25, 0.5, 0.25 with a1 = a2 = 0.
BiquadCoefficients BiquadCoefficients::lowPass(double frequency, double q, double rate) noexcept {
    const auto [c, s] = angleOf(frequency, rate);
    const double alpha = s / (2 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

BiquadCoefficients BiquadCoefficients::peak(double frequency, double q, double gain,
                                            double rate) noexcept {
    const auto [c, s] = angleOf(frequency, rate);
    // Divided by 40, not 20, because a multiplies alpha above and divides it below: at the centre
    // the ratio is a², which is 10^(gain/20). A gain of 0 makes both sides equal, and the signal
    // passes unchanged.
    const double a = std::pow(10.0, gain / 40);
    const double alpha = s / (2 * q);
    return normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
}

// Slope S = 1 makes α = sin w0 / √2; k is the cookbook's 2·√A·α.
BiquadCoefficients BiquadCoefficients::lowShelf(double frequency, double gain,
                                                double rate) noexcept {
    const auto [c, s] = angleOf(frequency, rate);
    const double a = std::pow(10.0, gain / 40);
    const double k = 2 * std::sqrt(a) * (s / std::sqrt(2.0));
    // At 0 Hz the terms reduce to a², the full gain, and at half the sample rate to 1. The signs
    // of the cosine terms decide which end is raised, so they must change together.
    return normalised(a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c),
                      a * ((a + 1) - (a - 1) * c - k), (a + 1) + (a - 1) * c + k,
                      -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k);
}

// The mirror of lowShelf(): the cosine changes sign throughout, and b1 and a1 are negated, which
// moves the full gain to half the sample rate and leaves 0 Hz at 1.
BiquadCoefficients BiquadCoefficients::highShelf(double frequency, double gain,
                                                 double rate) noexcept {
    const auto [c, s] = angleOf(frequency, rate);
    const double a = std::pow(10.0, gain / 40);
    const double k = 2 * std::sqrt(a) * (s / std::sqrt(2.0));
    return normalised(a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c),
                      a * ((a + 1) + (a - 1) * c - k), (a + 1) - (a - 1) * c + k,
                      2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - k);
}

double BiquadCoefficients::magnitudeDb(double frequency, double rate) const noexcept {
    // This is z⁻¹ on the unit circle, hence the negative angle. The default coefficients give h =
    // 1, so 0 dB; an amplitude ratio of 0.5 gives about −6 dB.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * frequency / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    return 20 * std::log10(std::abs(h));
}

} // namespace lentara
