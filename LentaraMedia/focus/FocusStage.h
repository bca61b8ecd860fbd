// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "focus/BassBand.h"
#include "focus/CentreSeparator.h"
#include "focus/Equaliser.h"
#include "focus/FocusSettings.h"
#include "focus/LevelMatch.h"

#include <span>
#include <vector>

namespace lentara {

// What the player does to the track after the stretcher when a focus or the equaliser is on:
// the focus (BassBand, or CentreSeparator for the parts of the stereo image), its loudness
// brought back up (LevelMatch), then the equaliser (after the make-up, so that the user's cuts
// and boosts stay as set). The output runs latencyFrames() behind the input (the separator's
// frame; none for the bass and the equaliser). Memory is made in the constructor and
// configure(); reset() and process() allocate nothing. Decode thread.
class FocusStage {
public:
    explicit FocusStage(double rate = 48000);

    // The settings of the next reset().
    void configure(FocusMode mode, const EqualiserSettings& equaliser);
    FocusMode mode() const { return m_mode; }
    // Whether the stage changes the audio at all.
    bool isActive() const { return m_mode != FocusMode::fullMix || m_equaliserOn; }
    size_t latencyFrames() const;
    // Frames of the audio before a start that the stage should see for its output to be settled
    // there: a frame of the separator, the level's warm-up, the filters' tails.
    size_t warmUpFrames() const;

    // As if silence had come before.
    void reset() noexcept;
    // Interleaved stereo, `out` as long as `in` (it may be `in`).
    void process(std::span<const float> in, std::span<float> out) noexcept;

private:
    double m_rate;
    FocusMode m_mode = FocusMode::fullMix;
    bool m_equaliserOn = false;
    CentreSeparator m_separator;
    BassBand m_bass;
    Equaliser m_equaliser;
    LevelMatch m_level;
    // The input of the block under way, delayed as the separator delays the part, for the
    // level's comparison (the part may be made in place over it): m_delay holds the last
    // latency's frames of input, m_delayAt the oldest.
    std::vector<float> m_mix;
    std::vector<float> m_delay;
    size_t m_delayAt = 0;
};

} // namespace lentara
