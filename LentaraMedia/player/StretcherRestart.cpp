// SPDX-License-Identifier: GPL-3.0-or-later
// The decode pipeline's choice of stretcher and its restarts: which stretcher the settings need,
// and starting the stretch afresh at a point of the decoded history, taking back from the ring
// what was queued beyond the audio left in place and crossfading old into new. Members of
// DecodePipeline: a restart moves the pipeline's run and takes blocks back from the track's ring,
// which the stretchers behind TimeStretcher know nothing of. Decode thread only.
#include "player/DecodePipeline.h"

#include "focus/FocusedStretcher.h"
#include "player/TrackRenderer.h"

#include <algorithm>
#include <cmath>

namespace lentara {

void DecodePipeline::setQuality(TimeStretchQuality quality) {
    m_quality = quality;
    prepareStretchers();
}

void DecodePipeline::prepareStretchers() {
    if (m_stretcherRate != m_rate) {
        // Until the next restart picks one for the new rate.
        m_stretcher = m_passThrough.get();
        m_timeDomain.reset();
        m_spectral.reset();
        m_stretcherRate = m_rate;
    }
    if (m_file && m_quality == TimeStretchQuality::spectral && !m_spectral)
        m_spectral = makeTimeStretcher(m_quality, m_rate);
}

TimeStretcher* DecodePipeline::selectStretcher() {
    prepareStretchers();
    TimeStretcher* stretcher = m_passThrough.get();
    if (m_speed != 1.0 || m_pitch != 0) {
        auto& slot = m_quality == TimeStretchQuality::spectral ? m_spectral : m_timeDomain;
        if (!slot)
            slot = makeTimeStretcher(m_quality, m_rate);
        stretcher = slot.get();
    }
    if (!isFocused())
        return stretcher;
    // The focus follows the stretcher, whichever it is; at the whole mix it is left out, so that
    // nothing is done to the samples.
    if (!m_focused || m_focused->sampleRate() != m_rate)
        m_focused = std::make_unique<FocusedStretcher>(m_rate);
    m_focused->setInner(stretcher);
    m_focused->configure(m_focus, m_equaliser);
    return m_focused.get();
}

void DecodePipeline::restartAt(double input) {
    m_stretcher = selectStretcher();
    m_stretcher->reset();
    m_stretcher->setRate(m_speed);
    m_stretcher->setPitch(m_pitch);
    m_step = m_speed;
    m_anchor = input;
    m_outCount = 0;
    m_pending = TrackBlock{};
    m_stretcherFinished = false;
    m_finished = false;
    m_overhang.clear();
    const int64_t frames = static_cast<int64_t>(m_source.size() / 2);
    const int64_t start =
        std::clamp<int64_t>(static_cast<int64_t>(std::floor(input)) - m_sourceStart, 0, frames);
    // The stretch starts a little earlier, in the decoded history, and drops the output of that
    // pre-roll, so that what comes out from the restart point on is already at the new speed.
    // The output kept still starts at the restart point: frame k is input m_anchor + k × m_step.
    const auto preRoll =
        std::min<int64_t>(static_cast<int64_t>(m_stretcher->preRollFrames()), start);
    m_sourceFed = static_cast<size_t>(start - preRoll);
    m_preRollOutput = std::llround(static_cast<double>(preRoll) / m_step);
}

void DecodePipeline::restartQueued(int keepFrames) {
    if (!m_file || m_failed)
        return;
    std::vector<float> fadeOld;
    std::optional<double> from = takeBackQueued(keepFrames, fadeOld);
    if (!from) {
        if (m_countInRemaining > 0)
            restartAt(m_anchor); // nothing of the run made yet: start it with the new settings
        if (m_finished || m_countInRemaining > 0)
            return; // everything up to the end is queued already
        from = m_anchor + static_cast<double>(m_outCount) * m_step;
    }
    const int fadeIn = m_fadeIn;
    restartAt(std::floor(*from));
    m_fadeOld = std::move(fadeOld);
    m_fadePos = 0;
    m_fadeIn = fadeIn;
}

std::optional<double> DecodePipeline::takeBackQueued(int keepFrames, std::vector<float>& fadeOld) {
    const size_t keep =
        static_cast<size_t>((keepFrames + kTrackBlockFrames - 1) / kTrackBlockFrames);
    uint64_t first = 0;
    const size_t dropped = m_renderer.ring.truncate(keep, first);
    // Count-ins and the audio of an earlier run cannot be made again: they stay queued (the
    // taken-back slots still hold them, so pushing again publishes them unchanged).
    size_t kept = 0;
    while (kept < dropped) {
        const TrackBlock& block = m_renderer.ring.slotAt(first + kept);
        if (!block.countIn && block.run == m_run)
            break;
        ++kept;
    }
    for (size_t i = 0; i < kept; ++i)
        m_renderer.ring.push();
    fadeOld.clear();
    if (kept < dropped) {
        for (size_t b = kept; b < dropped && fadeOld.size() < 2 * kFadeFrames; ++b) {
            const TrackBlock& block = m_renderer.ring.slotAt(first + b);
            const size_t take =
                std::min(static_cast<size_t>(block.frames), kFadeFrames - fadeOld.size() / 2);
            fadeOld.insert(fadeOld.end(), block.samples.begin(),
                           block.samples.begin() + static_cast<ptrdiff_t>(2 * take));
        }
        return m_renderer.ring.slotAt(first + kept).inputFrame;
    }
    if (m_pending.frames > 0) {
        const size_t take = std::min(static_cast<size_t>(m_pending.frames), kFadeFrames);
        fadeOld.assign(m_pending.samples.begin(),
                       m_pending.samples.begin() + static_cast<ptrdiff_t>(2 * take));
        return m_pending.inputFrame;
    }
    return std::nullopt;
}

bool DecodePipeline::changeSpeedAtSeam() {
    // The block before the seam goes out first.
    if (m_pending.frames > 0 && !pushPending())
        return false;
    const auto seam = static_cast<double>(*m_speedSeam);
    m_speedSeam.reset();
    if (m_nextPassSpeed)
        m_speed = *m_nextPassSpeed;
    std::vector<float> overhang = std::move(m_overhang);
    // A new run: what was made at the old speed is not made again by a later restart.
    ++m_run;
    restartAt(seam);
    m_fadeOld = std::move(overhang);
    m_fadePos = 0;
    return true;
}

} // namespace lentara
