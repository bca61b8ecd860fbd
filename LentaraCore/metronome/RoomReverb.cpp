// SPDX-License-Identifier: GPL-3.0-or-later
#include "metronome/RoomReverb.h"

#include <array>
#include <cmath>
#include <cstring>

namespace lentara {

namespace {

// Gives a mono signal the echoes of a small room, working on 32-bit float samples. The input
// passes through the pre-delay into four parallel combs, and their average then goes through the
// two allpasses in turn. Both process() overloads move the same lines and filter states forward,
// so a call to either continues where the last one stopped. They must agree bit for bit, so a
// change to the arithmetic or its order in one belongs in the other too.
constexpr float kPredelaySeconds = 0.006f;
constexpr std::array<float, 4> kCombSeconds{0.0297f, 0.0371f, 0.0411f, 0.0437f};
constexpr std::array<float, 2> kAllpassSeconds{0.005f, 0.0017f};
constexpr float kAllpassGain = 0.5f;

} // namespace

// A length below 1 becomes 1, so the index always has a slot to stand on and upcoming() gives at
// least one sample when asked for one; the block loops need that to move on.
DelayLine::DelayLine(qint64 length) noexcept
    : m_buffer(static_cast<size_t>(length < 1 ? 1 : length), 0.0f) {}

bool DelayLine::sameContents(const DelayLine& other) const noexcept {
    const size_t length = m_buffer.size();
    if (other.m_buffer.size() != length) {
        return false;
    }
    // Oldest first in both: up to three runs that wrap in neither buffer.
    size_t a = static_cast<size_t>(m_index);
    size_t b = static_cast<size_t>(other.m_index);
    for (size_t done = 0; done < length;) {
        // With length 5, a = 3 and b = 1 the runs are 2, 2 and 1 samples long.
        const size_t run = std::min({length - done, length - a, length - b});
        // Comparing bytes tells +0 from −0 and lets identical NaN patterns match, which a float
        // comparison would not do.
        if (std::memcmp(m_buffer.data() + a, other.m_buffer.data() + b, run * sizeof(float)) != 0) {
            return false;
        }
        done += run;
        a = (a + run) % length;
        b = (b + run) % length;
    }
    return true;
}

qint64 RoomReverb::delayLength(float seconds, float sampleRate) noexcept {
    const float product = seconds * sampleRate;
    // Also catches NaN; the upper bound keeps the conversion defined.
    if (!(product >= 1.0f)) {
        return 1;
    }
    // 2147483648 is 2^31, which a float holds exactly, unlike 2147483647; infinity ends up here
    // too.
    if (!(product < 2147483648.0f)) {
        return 2147483647;
    }
    return static_cast<qint64>(product);
}

RoomReverb::RoomReverb(double sampleRate, float rt60, float damping) noexcept
    : m_predelay(delayLength(kPredelaySeconds, static_cast<float>(sampleRate))) {
    const float srf = static_cast<float>(sampleRate);
    for (size_t k = 0; k < m_combs.size(); ++k) {
        const float d = kCombSeconds[k];
        // 10^(d × −3 ÷ rt60): −60 dB after rt60 seconds of round trips.
        const float exponent = d * -3.0f / rt60;
        // For d = 0.0297 and rt60 = 0.5 the exponent is −0.1782 and the feedback about 0.663, a
        // loss of 3.56 dB per trip; some 16.8 trips fit into the half second.
        m_combs[k] = {DelayLine(delayLength(d, srf)), std::pow(10.0f, exponent), damping, 0.0f};
    }
    for (size_t k = 0; k < m_allpasses.size(); ++k) {
        m_allpasses[k] = {DelayLine(delayLength(kAllpassSeconds[k], srf)), kAllpassGain};
    }
}

bool RoomReverb::sameState(const RoomReverb& other) const noexcept {
    for (size_t k = 0; k < m_combs.size(); ++k) {
        // A mismatch in one of these four floats settles the answer before any buffer is walked.
        if (std::memcmp(&m_combs[k].filterState, &other.m_combs[k].filterState, sizeof(float)) !=
            0) {
            return false;
        }
    }
    if (!m_predelay.sameContents(other.m_predelay)) {
        return false;
    }
    for (size_t k = 0; k < m_combs.size(); ++k) {
        if (!m_combs[k].line.sameContents(other.m_combs[k].line)) {
            return false;
        }
    }
    for (size_t k = 0; k < m_allpasses.size(); ++k) {
        if (!m_allpasses[k].line.sameContents(other.m_allpasses[k].line)) {
            return false;
        }
    }
    return true;
}

float RoomReverb::process(float x) noexcept {
    // Read comes before write because both use the same slot; the other way round x would come
    // straight back without delay.
    const float p = m_predelay.read();
    m_predelay.write(x);

    float sum = 0.0f;
    for (DampedComb& comb : m_combs) {
        const float y = comb.line.read();
        // The two weights add up to 1, so a steady y keeps its level. With damping 0.25, state 0
        // and y = 1 the state becomes 0.75, then 0.9375.
        comb.filterState = comb.damping * comb.filterState + (1.0f - comb.damping) * y;
        comb.line.write(comb.filterState * comb.feedback + p);
        // The sum takes y as read, ahead of the filter, so the first echo is undamped and the
        // low-pass shows from the second trip on.
        sum = sum + y;
    }

    float out = sum * 0.25f;
    for (Allpass& allpass : m_allpasses) {
        const float e = allpass.line.read();
        allpass.line.write(allpass.gain * e + out);
        // At gain 0.5 a lone 1 entering an empty line gives −1 at once, then 1, 0.5 and 0.25, one
        // delay apart.
        out = e - out;
    }
    return out;
}

// The same arithmetic as process(x), stage by stage over a block: within one sample each stage
// depends only on its own state and the stage before it, so the order of the operations that
// touch any one value is unchanged. The four combs run side by side, which hides the latency
// of their one-pole filters, and no delay line wraps inside a comb block.
void RoomReverb::process(std::span<const float> input, std::span<float> output) noexcept {
    constexpr size_t kBlock = 256;
    std::array<float, kBlock> delayed;
    std::array<float, kBlock> wet;
    const size_t count = std::min(input.size(), output.size());
    size_t done = 0;
    while (done < count) {
        size_t block = std::min(kBlock, count - done);
        for (DampedComb& comb : m_combs) {
            // At 48000 Hz the shortest comb holds 1425 samples, so a new reverb runs five blocks
            // of 256 and then one of 145, after which that comb wraps.
            block = std::min(block, comb.line.upcoming(block).size());
        }

        for (size_t k = 0; k < block;) {
            // The pre-delay can be shorter than the block: at 8000 Hz it holds 48 samples, so a
            // block of 237 takes five passes, the later ones reading what the earlier ones stored.
            const std::span<float> line = m_predelay.upcoming(block - k);
            for (size_t j = 0; j < line.size(); ++j) {
                delayed[k + j] = line[j];
                line[j] = input[done + k + j];
            }
            m_predelay.advance(line.size());
            k += line.size();
        }

        // Written out per comb so that the four filter states stay in registers.
        DampedComb& c0 = m_combs[0];
        DampedComb& c1 = m_combs[1];
        DampedComb& c2 = m_combs[2];
        DampedComb& c3 = m_combs[3];
        float* const line0 = c0.line.upcoming(block).data();
        float* const line1 = c1.line.upcoming(block).data();
        float* const line2 = c2.line.upcoming(block).data();
        float* const line3 = c3.line.upcoming(block).data();
        float state0 = c0.filterState;
        float state1 = c1.filterState;
        float state2 = c2.filterState;
        float state3 = c3.filterState;
        const float pass0 = 1.0f - c0.damping;
        const float pass1 = 1.0f - c1.damping;
        const float pass2 = 1.0f - c2.damping;
        const float pass3 = 1.0f - c3.damping;
        for (size_t k = 0; k < block; ++k) {
            const float p = delayed[k];
            const float y0 = line0[k];
            const float y1 = line1[k];
            const float y2 = line2[k];
            const float y3 = line3[k];
            state0 = c0.damping * state0 + pass0 * y0;
            state1 = c1.damping * state1 + pass1 * y1;
            state2 = c2.damping * state2 + pass2 * y2;
            state3 = c3.damping * state3 + pass3 * y3;
            line0[k] = state0 * c0.feedback + p;
            line1[k] = state1 * c1.feedback + p;
            line2[k] = state2 * c2.feedback + p;
            line3[k] = state3 * c3.feedback + p;
            // Starting from 0.0f and adding from left to right repeats the sum of process(x): four
            // −0 values give +0 there too, and another grouping could round differently.
            wet[k] = (((0.0f + y0) + y1) + y2 + y3) * 0.25f;
        }
        c0.filterState = state0;
        c1.filterState = state1;
        c2.filterState = state2;
        c3.filterState = state3;
        for (DampedComb& comb : m_combs) {
            // advance() wraps only when the index equals the length exactly, which holds because
            // block never exceeds what is left in any comb.
            comb.line.advance(block);
        }

        for (Allpass& allpass : m_allpasses) {
            for (size_t k = 0; k < block;) {
                const std::span<float> line = allpass.line.upcoming(block - k);
                for (size_t j = 0; j < line.size(); ++j) {
                    const float e = line[j];
                    // The line is stored while wet[k + j] still holds this stage's input; the next
                    // statement replaces it with the output, which the second allpass then takes
                    // as its input.
                    line[j] = allpass.gain * e + wet[k + j];
                    wet[k + j] = e - wet[k + j];
                }
                allpass.line.advance(line.size());
                k += line.size();
            }
        }

        std::copy_n(wet.begin(), block, output.begin() + static_cast<std::ptrdiff_t>(done));
        done += block;
    }
}

} // namespace lentara
