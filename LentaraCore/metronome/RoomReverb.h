// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace lentara {

// Circular buffer of 32-bit samples; its length is the delay in samples (at least 1).
class DelayLine {
public:
    explicit DelayLine(qint64 length = 1) noexcept;

    qint64 length() const noexcept { return static_cast<qint64>(m_buffer.size()); }
    // The sample written `length` writes ago (0 until the line has been filled).
    float read() const noexcept { return m_buffer[static_cast<size_t>(m_index)]; }
    void write(float x) noexcept {
        m_buffer[static_cast<size_t>(m_index)] = x;
        if (++m_index == length()) {
            m_index = 0;
        }
    }

    // For block processing: the next positions from the write position on, at most `count`
    // and not past the end of the buffer. Each holds what read() gives before the write that
    // lands there; store the new sample in place, then advance() by the span's size.
    std::span<float> upcoming(size_t count) noexcept {
        const size_t index = static_cast<size_t>(m_index);
        return std::span<float>(m_buffer).subspan(index, std::min(count, m_buffer.size() - index));
    }
    void advance(size_t count) noexcept {
        m_index += static_cast<qint64>(count);
        if (m_index == length()) {
            m_index = 0;
        }
    }

    // True when both lines will read the same samples, bit for bit, in the same order: the same
    // length and the same contents from the oldest sample on, wherever each one's index stands.
    bool sameContents(const DelayLine& other) const noexcept;

private:
    std::vector<float> m_buffer;
    qint64 m_index = 0;
};

// Small mono Schroeder room: a 6 ms pre-delay, four damped combs in parallel and two allpasses
// in series. 32-bit, processed one sample at a time; the output is the wet signal only. A reverb
// starts silent and is never reset: make a new one for every bar buffer.
class RoomReverb {
public:
    // A comb with a one-pole low-pass in its feedback path.
    struct DampedComb {
        DelayLine line;
        float feedback = 0.0f;
        // Share of the previous filter state kept per sample; higher is darker.
        float damping = 0.0f;
        float filterState = 0.0f;
    };

    struct Allpass {
        DelayLine line;
        float gain = 0.5f;
    };

    // `sampleRate` in hertz; `rt60` the seconds for the comb feedback to decay by 60 dB;
    // `damping` 0…1.
    RoomReverb(double sampleRate, float rt60, float damping) noexcept;

    // One wet output sample for one input sample.
    float process(float x) noexcept;
    // output[i] = process(input[i]) for every i, the same samples bit for bit, a block at a time.
    // The spans have the same size and do not overlap.
    void process(std::span<const float> input, std::span<float> output) noexcept;

    // True when both reverbs will give the same output, bit for bit, for the same input from now
    // on: every line's contents and every comb's filter state are the same.
    bool sameState(const RoomReverb& other) const noexcept;

    const DelayLine& predelay() const noexcept { return m_predelay; }
    const std::array<DampedComb, 4>& combs() const noexcept { return m_combs; }
    const std::array<Allpass, 2>& allpasses() const noexcept { return m_allpasses; }

    // Delay of `seconds` at `sampleRate` hertz: the 32-bit product truncated toward zero,
    // at least 1.
    static qint64 delayLength(float seconds, float sampleRate) noexcept;

private:
    DelayLine m_predelay;
    std::array<DampedComb, 4> m_combs;
    std::array<Allpass, 2> m_allpasses;
};

} // namespace lentara
