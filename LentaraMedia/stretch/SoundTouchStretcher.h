// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stretch/TimeStretcher.h"

#include <memory>

namespace soundtouch {
// Feeds interleaved stereo frames to a SoundTouch processor and drains the stretched result, with
// the processor itself holding all buffered audio between push and pull.
class SoundTouch;
}

namespace lentara {

// WSOLA time-stretch (SoundTouch) tuned for speech: sequence 40 ms, seek window 15 ms,
// overlap 8 ms.
class SoundTouchStretcher final : public TimeStretcher {
public:
    explicit SoundTouchStretcher(int sampleRate);
    // Defined in the .cpp, because unique_ptr needs the complete SoundTouch type to delete it.
    ~SoundTouchStretcher() override;

    void setRate(double rate) override;
    void setPitch(double semitones) override;
    void reset() override;
    void push(const float* frames, size_t count) override;
    void finish() override;
    size_t available() const override;
    size_t pull(float* frames, size_t maxCount) override;
    size_t preRollFrames() const override;
    double soundLeadFrames() const override;

private:
    std::unique_ptr<soundtouch::SoundTouch> m_touch;
    int m_sampleRate;
    double m_rate = 1.0;
    // 2^(semitones / 12), so 12 semitones give 2.0; preRollFrames and soundLeadFrames divide
    // m_rate by it.
    double m_pitchFactor = 1.0;
};

} // namespace lentara
