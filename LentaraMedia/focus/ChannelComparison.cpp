// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus/ChannelComparison.h"

#include <algorithm>
#include <cmath>

namespace lentara {

// Sums the energy of the channels' difference and of the channels themselves, and weighs the two
// whenever a window fills or finish() is called. Once a window has proved distinct, push() ignores
// further frames. The window is at least one frame long, even at a rate of zero.
ChannelComparison::ChannelComparison(int sampleRate) noexcept
    : m_windowFrames(std::max<int64_t>(1, std::llround(kWindowSeconds * sampleRate))) {}

void ChannelComparison::push(std::span<const float> frames) noexcept {
    for (size_t i = 0; i + 1 < frames.size() && !m_distinct; i += 2) {
        const double l = frames[i];
        const double r = frames[i + 1];
        m_difference += (l - r) * (l - r);
        m_signal += l * l + r * r;
        if (++m_inWindow == m_windowFrames)
            closeWindow();
    }
}

void ChannelComparison::finish() noexcept {
    if (m_inWindow > 0)
        closeWindow();
}

void ChannelComparison::closeWindow() noexcept {
    // −60 dB is a factor of 10⁻⁶ in energy. With R = 0.99·L the ratio is 0.0001 / 1.98, about
    // 5·10⁻⁵, which passes; silence gives 0 > 0, which does not.
    const double threshold = std::pow(10.0, kThresholdDb / 10);
    if (m_difference > threshold * m_signal &&
        m_difference / static_cast<double>(m_inWindow) > kFloorPower)
        m_distinct = true;
    m_inWindow = 0;
    m_difference = 0;
    m_signal = 0;
}

} // namespace lentara
