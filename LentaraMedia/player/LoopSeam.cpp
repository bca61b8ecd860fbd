// SPDX-License-Identifier: GPL-3.0-or-later
// The decode pipeline's loop seam and count-in (see LoopSeam.h): where a pass ends, how its end
// is joined to the loop's start, and the bar of clicks queued before a counted pass. Members of
// DecodePipeline: they work on its decoded history and its run. Decode thread only.
#include "player/DecodePipeline.h"

#include "decode/FfmpegMediaFile.h"
#include "dsp/Fades.h"
#include "player/TrackRenderer.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace lentara {

void DecodePipeline::setLoop(std::optional<LoopFrames> loop, int keepFrames) {
    if (loop == m_loop)
        return;
    m_loop = loop;
    if (!m_file || m_failed || m_segments.empty())
        return;
    // No seam was made yet in what is queued, and the decoder is still before the new end (and
    // its crossfade): the new loop simply applies when the decoder gets there.
    const int64_t heard = heardInput();
    const bool seamQueued = std::any_of(m_passStarts.begin(), m_passStarts.end(),
                                        [&](int64_t p) { return p > heard; }) ||
                            m_runEndsAtSeam || m_countInRemaining > 0;
    const int64_t decodeSource = m_decodeEnded ? INT64_MAX : m_file->nextFrame();
    if (!seamQueued && !m_runEnd) {
        if (!m_loop) {
            m_seamAhead = false;
            return;
        }
        if (decodeSource + seamFrames() < m_loop->end) {
            m_seamAhead = true;
            return;
        }
        if (decodeSource >= m_loop->end && !m_seamAhead &&
            m_segments.back().sourceStart >= m_loop->end) {
            return; // already past the loop: it acts again once playback is inside it
        }
    }
    replan(keepFrames);
}

void DecodePipeline::replan(int keepFrames) {
    // Take back what is queued beyond the lead and make it again, re-reading the file from
    // where the kept audio ends.
    std::vector<float> fadeOld;
    const double from = takeBackQueued(keepFrames, fadeOld)
                            .value_or(m_anchor + static_cast<double>(m_outCount) * m_step);
    const int64_t input = std::max<int64_t>(static_cast<int64_t>(std::floor(from)), m_sourceStart);
    const int64_t sourceFrame = sourceOf(static_cast<double>(input));
    // Forget the input beyond that point, with any seam it held, and read on from there.
    if (input < inputEnd())
        m_source.resize(static_cast<size_t>(input - m_sourceStart) * 2);
    while (m_segments.size() > 1 && m_segments.back().inputStart > input)
        m_segments.pop_back();
    while (!m_passStarts.empty() && m_passStarts.back() > input)
        m_passStarts.pop_back();
    m_countInRemaining = 0;
    m_runEnd.reset();
    m_runEndsAtSeam = false;
    m_runEndsAtStop = false;
    m_endFade = 0;
    if (m_speedSeam && *m_speedSeam > input)
        m_speedSeam.reset(); // its seam is made again, if the loop still has it
    m_carry.clear();
    if (!seekDecoder(sourceFrame))
        return;
    m_seamAhead = m_loop && sourceFrame < m_loop->end;
    const int fadeIn = m_fadeIn;
    restartAt(static_cast<double>(input));
    m_fadeOld = std::move(fadeOld);
    m_fadePos = 0;
    m_fadeIn = fadeIn;
}

int64_t DecodePipeline::feedLimit() const {
    if (m_runEnd || m_segments.empty())
        return inputEnd();
    // The frames before the loop's end are crossfaded (or faded out) once the seam is made, and
    // those before a stop point faded out once the stop is: they wait until then.
    const Segment& current = m_segments.back();
    const auto holdBefore = [&](int64_t sourceFrame) {
        const int64_t hold =
            current.inputStart + (sourceFrame - seamFrames() - current.sourceStart);
        return std::max(hold, current.inputStart);
    };
    int64_t limit = inputEnd();
    if (m_seamAhead)
        limit = std::min(limit, holdBefore(m_loop->end));
    const int64_t decoded = current.sourceStart + (inputEnd() - current.inputStart);
    if (const auto stop = nextStopFrom(std::max(decoded, current.sourceStart + 1)))
        limit = std::min(limit, holdBefore(*stop));
    return limit;
}

int DecodePipeline::seamFrames() const {
    return std::max(1, static_cast<int>(std::lround(kSeamSeconds * m_rate)));
}

void DecodePipeline::makeSeam() {
    const int64_t seam = inputEnd();
    const int64_t start = m_loop->start;
    const int64_t length = std::max<int64_t>(0, m_loop->end - start);
    if (seam == m_segments.back().inputStart) {
        // Nothing of the loop could be read in this pass: it lies past where the file really
        // ends (its container states more than it holds). Another pass would be as empty.
        endAtFileEnd();
        return;
    }
    // Frames of the pass not yet fed, at most the seam's length and half the loop.
    const int64_t unfed = seam - (m_sourceStart + static_cast<int64_t>(m_sourceFed));
    const int64_t fade = std::clamp<int64_t>(std::min<int64_t>(seamFrames(), length / 2), 0, unfed);
    const bool countIn = m_countInEvery && !m_countInBar.empty();
    const bool newSpeed = m_nextPassSpeed && *m_nextPassSpeed != m_speed && !m_speedSeam;
    const std::span<float> tail(m_source.data() + m_source.size() - 2 * static_cast<size_t>(fade),
                                2 * static_cast<size_t>(fade));
    m_seamAhead = false;
    if (countIn) {
        // A bar of clicks follows: the pass fades out to silence.
        fadeOut(tail);
        m_runEnd = seam;
        m_runEndsAtSeam = true;
        m_endFade = fade;
        m_carry.clear();
        return;
    }
    // The pass's last frames are crossfaded into the frames just before the loop's start, so
    // that the audio arrives at the start as it would have from before it. A loop at (or within
    // the fade of) the file's start has too little before it: there the pass fades out and the
    // next one fades in.
    const bool crossfaded = start >= fade;
    const int64_t lead = crossfaded ? fade : 0;
    const int64_t fadeInFrames = crossfaded ? 0 : fade;
    if (!seekDecoder(start - lead))
        return;
    m_carry.clear();
    bool ended = false;
    while (static_cast<int64_t>(m_carry.size() / 2) < lead + fadeInFrames) {
        QString error;
        const auto result = m_file->read(m_carry, error);
        if (result == FfmpegMediaFile::ReadResult::failed) {
            m_failed = true;
            m_error = error;
            return;
        }
        if (result == FfmpegMediaFile::ReadResult::endOfFile) {
            ended = true;
            break;
        }
    }
    const int64_t got = std::min<int64_t>(lead, static_cast<int64_t>(m_carry.size() / 2));
    if (ended && static_cast<int64_t>(m_carry.size() / 2) == got) {
        // The file ends before the loop's start: the next pass would be empty.
        endAtFileEnd();
        return;
    }
    if (crossfaded)
        equalPowerCrossfade(tail.last(2 * static_cast<size_t>(got)),
                            std::span<const float>(m_carry).first(2 * static_cast<size_t>(got)));
    else
        fadeOut(tail);
    // What the decoder read past the start belongs to the next pass, up to the loop's length:
    // a decoder frame (4096 samples or more of FLAC or ALAC) can hold more than a short loop,
    // and the decoder, then past the loop's end, makes the next seam at once.
    m_carry.erase(m_carry.begin(), m_carry.begin() + 2 * got);
    if (static_cast<int64_t>(m_carry.size() / 2) > length)
        m_carry.resize(2 * static_cast<size_t>(length));
    fadeIn(std::span<float>(m_carry).first(
        2 * std::min(static_cast<size_t>(fadeInFrames), m_carry.size() / 2)));
    if (newSpeed) {
        // A new speed starts the stretch afresh at the pass's start, once the output has got
        // there; the input runs on through the seam as at any other, so that the old speed's
        // output reaches the seam whatever its latency, and past it for a crossfade.
        m_speedSeam = seam;
    }
    m_segments.push_back(Segment{seam, start});
    m_passStarts.push_back(seam);
    append(m_carry.data(), m_carry.size() / 2);
    m_carry.clear();
    m_seamAhead = true; // the next pass runs from the start to the end again
}

void DecodePipeline::endAtFileEnd() {
    m_decodeEnded = true;
    m_runEnd = inputEnd();
    m_runEndsAtSeam = false;
    m_runEndsAtStop = false;
    m_endFade = 0;
    m_seamAhead = false;
    m_carry.clear();
    // No pass begins where the item ends.
    while (!m_passStarts.empty() && m_passStarts.back() >= inputEnd())
        m_passStarts.pop_back();
}

void DecodePipeline::continueAfterSeam() {
    if (m_pending.frames > 0 && !pushPending())
        return;
    const int64_t seam = *m_runEnd;
    const int64_t start = m_loop ? m_loop->start : sourceOf(static_cast<double>(seam));
    if (m_nextPassSpeed)
        m_speed = *m_nextPassSpeed;
    if (!seekDecoder(start))
        return;
    newRun(seam, start);
    m_passStarts.assign(1, seam);
    beginCountIn();
}

void DecodePipeline::setCountIn(std::vector<float> bar, bool everyPass) {
    m_countInBar = std::move(bar);
    m_countInEvery = everyPass;
}

void DecodePipeline::beginCountIn() {
    // A copy of the bar: a new one comes with every change to the metronome (tempo, pattern,
    // volume) and may arrive while this one is queued; this one plays to its end.
    m_countInPlaying = m_countInBar;
    m_countInRemaining = m_countInPlaying.size();
    // After the bar's silence the pass starts on a waveform that may not be at zero.
    m_fadeIn = kRunFadeInFrames;
}

void DecodePipeline::pushCountInBlock() {
    if (m_renderer.ring.full())
        return;
    TrackBlock& block = m_renderer.ring.nextSlot();
    const size_t offset = m_countInPlaying.size() - m_countInRemaining;
    const int n = static_cast<int>(std::min<size_t>(m_countInRemaining, kTrackBlockFrames));
    for (int i = 0; i < n; ++i) {
        const float value = m_countInPlaying[offset + static_cast<size_t>(i)];
        block.samples[2 * static_cast<size_t>(i)] = value;
        block.samples[2 * static_cast<size_t>(i) + 1] = value;
    }
    block.frames = n;
    block.serial = m_renderer.serial.load();
    block.last = false;
    block.passStart = false;
    block.sourceFrame = static_cast<double>(m_segments.back().sourceStart);
    block.step = 0;
    block.soundLead = 0;
    block.rate = m_rate;
    block.inputFrame = m_anchor;
    block.run = m_run;
    block.countIn = true;
    block.stop = false;
    m_renderer.ring.push();
    m_countInRemaining -= static_cast<size_t>(n);
}

} // namespace lentara
