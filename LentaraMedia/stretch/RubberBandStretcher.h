// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stretch/TimeStretcher.h"

#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace lentara {

// Phase-vocoder time-stretch (Rubber Band 3, R3 engine, real-time mode). The start pad the
// library asks for is fed before each stream and its start delay is dropped from the output, so
// output frame k corresponds to input frame k × rate from the first one on.
class RubberBandStretcher final : public TimeStretcher {
public:
    explicit RubberBandStretcher(int sampleRate);
    ~RubberBandStretcher() override;

    void setRate(double rate) override;
    void setPitch(double semitones) override;
    void reset() override;
    void push(const float* frames, size_t count) override;
    void finish() override;
    size_t available() const override;
    size_t pull(float* frames, size_t maxCount) override;

private:
    void process(const float* frames, size_t count, bool final);
    void discardStartDelay();

    std::unique_ptr<RubberBand::RubberBandStretcher> m_rubberBand;
    std::vector<float> m_left;
    std::vector<float> m_right;
    size_t m_delayToDrop = 0;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace lentara
