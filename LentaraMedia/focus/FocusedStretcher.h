// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/FocusStage.h"
#include "stretch/TimeStretcher.h"

#include <cstddef>
#include <vector>

namespace lentara {

// Another stretcher's output run through the focus stage, in step with it: frame k out is the
// stage's frame k of the inner stretcher's output, however far the stage runs behind. The stage
// is fed ahead by its latency (its first frames out, made of the silence before the stream, are
// dropped), and finish() pushes that much silence after the stream so that its end comes out.
// So the decode pipeline counts, places and crossfades what comes out exactly as it would the
// inner stretcher's, and the blocks' source positions, the loop's seams and what the metronome
// follows stay where they are; the stage only costs its latency in work at a restart. The
// stretcher's pre-roll grows by the stage's warm-up, so that the stage is settled at the restart
// point when the decoded history before it allows.
//
// Threads: as TimeStretcher (the decode thread).
class FocusedStretcher final : public TimeStretcher {
public:
    explicit FocusedStretcher(int sampleRate);

    int sampleRate() const { return m_sampleRate; }
    // The stretcher whose output is focused (not owned), and the stage's settings; both apply
    // from the next reset().
    void setInner(TimeStretcher* inner) { m_inner = inner; }
    TimeStretcher* inner() const { return m_inner; }
    void configure(FocusMode mode, const EqualiserSettings& equaliser);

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
    // Moves what the inner stretcher has into the stage and on.
    void pump();
    void focus(const float* frames, size_t count);

    int m_sampleRate;
    TimeStretcher* m_inner = nullptr;
    FocusStage m_stage;
    double m_rate = 1.0;
    // Stage output still to drop: what it made of the silence before the stream.
    size_t m_toDrop = 0;
    bool m_finished = false;
    std::vector<float> m_chunk;
    // Focused frames ready; m_read of them pulled.
    std::vector<float> m_ready;
    size_t m_read = 0;
};

} // namespace lentara
