// SPDX-License-Identifier: GPL-3.0-or-later
// The decode pipeline's stop points (phrase by phrase): where the audio ends by itself and the
// player pauses. A stop is made like a count-in's seam, ahead of time and in source frames, so
// that it is heard exactly at its point whatever the speed, pitch and stretcher: the run ends at
// the point (its last kSeamSeconds faded out, nothing after the point ever fed to the
// stretcher), a stop block of no frames follows it in the ring, and a new run starts at the point,
// fading in. The renderer holds on the stop block until the stop is released (TrackRenderer).
// Members of DecodePipeline. Decode thread only.
#include "player/DecodePipeline.h"

#include "decode/FfmpegMediaFile.h"
#include "dsp/Fades.h"
#include "player/TrackRenderer.h"

#include <algorithm>
#include <span>

namespace lentara {

void DecodePipeline::setStopPoints(std::vector<int64_t> frames, int keepFrames) {
    if (frames == m_stops)
        return;
    std::vector<int64_t> changed;
    std::set_symmetric_difference(m_stops.begin(), m_stops.end(), frames.begin(), frames.end(),
                                  std::back_inserter(changed));
    m_stops = std::move(frames);
    releaseStaleStops();
    if (!m_file || m_failed || m_segments.empty())
        return;
    // A point added to or taken from the audio made ahead: that audio is made again.
    if (std::any_of(changed.begin(), changed.end(), [&](int64_t p) { return queuedHolds(p); }))
        replan(keepFrames);
}

std::optional<int64_t> DecodePipeline::nextStopFrom(int64_t sourceFrame) const {
    const auto found = std::lower_bound(m_stops.begin(), m_stops.end(), sourceFrame);
    if (found == m_stops.end())
        return std::nullopt;
    // The loop turns back before a point at or past its end.
    if (m_seamAhead && *found >= m_loop->end)
        return std::nullopt;
    return *found;
}

bool DecodePipeline::queuedHolds(int64_t sourceFrame) const {
    if (m_runEndsAtStop && m_stopFrame == sourceFrame)
        return true;
    const int64_t heard = heardInput();
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& segment = m_segments[i];
        const int64_t end = i + 1 < m_segments.size() ? m_segments[i + 1].inputStart : inputEnd();
        const int64_t from = std::max(segment.inputStart, heard);
        if (from >= end)
            continue;
        const int64_t low = segment.sourceStart + (from - segment.inputStart);
        const int64_t high = segment.sourceStart + (end - segment.inputStart);
        if (sourceFrame > low && sourceFrame <= high)
            return true;
    }
    return false;
}

void DecodePipeline::makeStop(int64_t first, int64_t sourceFrame) {
    append(m_readBuffer.data(), static_cast<size_t>(sourceFrame - first));
    const int64_t end = inputEnd();
    // feedLimit() kept the frames before the point back: the fade has them unless the run
    // began closer to the point than that.
    const int64_t unfed = end - (m_sourceStart + static_cast<int64_t>(m_sourceFed));
    const int64_t fade = std::clamp<int64_t>(seamFrames(), 0, unfed);
    fadeOut(std::span<float>(m_source.data() + m_source.size() - 2 * static_cast<size_t>(fade),
                             2 * static_cast<size_t>(fade)));
    m_runEnd = end;
    m_runEndsAtStop = true;
    m_endFade = fade;
    m_stopFrame = sourceFrame;
    m_seamAhead = false;
    m_carry.clear();
}

void DecodePipeline::continueAfterStop() {
    if (m_pending.frames > 0 && !pushPending())
        return;
    if (m_renderer.ring.full())
        return;
    TrackBlock& block = m_renderer.ring.nextSlot();
    block.frames = 0;
    block.serial = m_renderer.serial.load();
    block.last = false;
    block.passStart = false;
    block.sourceFrame = static_cast<double>(m_stopFrame);
    block.step = m_step;
    block.soundLead = 0;
    block.rate = m_rate;
    block.inputFrame = static_cast<double>(*m_runEnd);
    block.run = m_run;
    block.countIn = false;
    block.stop = true;
    block.stopNumber = ++m_stopsMade;
    block.stopFrame = m_stopFrame;
    m_renderer.ring.push();
    m_queuedStops.emplace_back(block.stopNumber, m_stopFrame);
    const int64_t input = *m_runEnd;
    const int64_t from = m_stopFrame;
    if (!seekDecoder(from))
        return;
    newRun(input, from);
    // After the held silence the next phrase starts on a waveform that may not be at zero.
    m_fadeIn = kRunFadeInFrames;
}

void DecodePipeline::releaseStaleStops() {
    const uint64_t reached = m_renderer.stopsReached.load(std::memory_order_acquire);
    while (!m_queuedStops.empty() && m_queuedStops.front().first <= reached)
        m_queuedStops.pop_front();
    // Stops are released in order: up to the first queued one whose point still stands.
    uint64_t stale = 0;
    for (const auto& [number, frame] : m_queuedStops) {
        if (std::binary_search(m_stops.begin(), m_stops.end(), frame))
            break;
        stale = number;
    }
    if (stale > 0)
        m_renderer.releaseStops(stale);
}

} // namespace lentara
