// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodePipeline.h"

#include "FfmpegMediaFile.h"
#include "TrackRenderer.h"

#include <algorithm>
#include <cmath>

namespace lentara {

namespace {

// Decoded input kept behind the position heard, so that a change can restart from there.
constexpr double kHistorySeconds = 0.5;
// Input frames handed to the stretcher at a time.
constexpr size_t kChunkFrames = 1024;
// Old and new audio are crossfaded over this many frames after a restart of the stretch.
constexpr size_t kFadeFrames = 480;
// A run that starts after silence (a count-in) fades in over this many frames: a hard start on a
// waveform away from zero would click.
constexpr int kRunFadeInFrames = 48;

} // namespace

DecodePipeline::DecodePipeline(TrackRenderer& renderer)
    : m_renderer(renderer)
    , m_passThrough(makePassThrough()) {}

DecodePipeline::~DecodePipeline() = default;

void DecodePipeline::attach(FfmpegMediaFile* file, int rate) {
    m_file = file;
    m_rate = rate;
    m_finished = false;
    m_failed = false;
    m_error.clear();
    m_source.clear();
    m_source.shrink_to_fit();
    m_segments.clear();
    m_passStarts.clear();
    m_countInRemaining = 0;
}

void DecodePipeline::replaceFile(FfmpegMediaFile* file) {
    const int64_t next = m_file ? m_file->nextFrame() : 0;
    const bool ended = m_decodeEnded;
    m_file = file;
    if (!ended)
        seekDecoder(next);
    m_decodeEnded = ended;
}

size_t DecodePipeline::queuedFrames() const {
    return m_renderer.ring.size() * kTrackBlockFrames;
}

TimeStretcher* DecodePipeline::selectStretcher() {
    if (m_stretcherRate != m_rate) {
        m_timeDomain.reset();
        m_spectral.reset();
        m_stretcherRate = m_rate;
    }
    if (m_speed == 1.0 && m_pitch == 0)
        return m_passThrough.get();
    auto& slot = m_quality == TimeStretchQuality::spectral ? m_spectral : m_timeDomain;
    if (!slot)
        slot = makeTimeStretcher(m_quality, m_rate);
    return slot.get();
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
    const int64_t frames = static_cast<int64_t>(m_source.size() / 2);
    m_sourceFed = static_cast<size_t>(
        std::clamp<int64_t>(static_cast<int64_t>(std::floor(input)) - m_sourceStart, 0, frames));
}

bool DecodePipeline::seekDecoder(int64_t sourceFrame) {
    QString error;
    if (!m_file->seek(static_cast<double>(sourceFrame) / m_rate, error)) {
        m_failed = true;
        m_error = error;
        return false;
    }
    m_decodeEnded = false;
    return true;
}

void DecodePipeline::newRun(int64_t input, int64_t sourceFrame) {
    ++m_run;
    m_source.clear();
    m_sourceStart = input;
    m_segments.assign(1, Segment{input, sourceFrame});
    m_runEnd.reset();
    m_runEndsAtSeam = false;
    m_fadeOld.clear();
    m_fadePos = 0;
    m_fadeIn = 0;
    m_seamAhead = m_loop && sourceFrame < m_loop->end;
    restartAt(static_cast<double>(input));
}

void DecodePipeline::startAt(double seconds) {
    const int64_t frame = std::max<int64_t>(0, std::llround(seconds * m_rate));
    if (!seekDecoder(frame))
        return;
    m_passStarts.clear();
    m_countInRemaining = 0;
    newRun(frame, frame);
    if (m_loop && frame == m_loop->start) {
        m_passStarts.push_back(frame);
        if (!m_countInBar.empty() && (m_countInEvery || m_countInArmed))
            beginCountIn();
    }
    m_countInArmed = false;
}

void DecodePipeline::beginCountIn() {
    m_countInRemaining = m_countInBar.size();
    // After the bar's silence the pass starts on a waveform that may not be at zero.
    m_fadeIn = kRunFadeInFrames;
}

void DecodePipeline::setCountIn(std::vector<float> bar, bool everyPass) {
    m_countInBar = std::move(bar);
    m_countInEvery = everyPass;
}

int64_t DecodePipeline::sourceOf(double input) const {
    const Segment* found = nullptr;
    for (const Segment& segment : m_segments) {
        if (static_cast<double>(segment.inputStart) > input)
            break;
        found = &segment;
    }
    if (!found)
        return static_cast<int64_t>(std::floor(input));
    return found->sourceStart + static_cast<int64_t>(std::floor(input)) - found->inputStart;
}

int DecodePipeline::seamFrames() const {
    return std::max(1, static_cast<int>(std::lround(kSeamSeconds * m_rate)));
}

int64_t DecodePipeline::feedLimit() const {
    if (m_runEnd || !m_seamAhead || m_segments.empty())
        return inputEnd();
    // The frames before the loop's end are crossfaded (or faded out) once the seam is made:
    // they wait until then.
    const Segment& current = m_segments.back();
    const int64_t hold = current.inputStart + (m_loop->end - seamFrames() - current.sourceStart);
    return std::min(inputEnd(), std::max(hold, current.inputStart));
}

int64_t DecodePipeline::outputLimit() const {
    if (!m_runEnd)
        return INT64_MAX;
    return std::max<int64_t>(0, std::llround((static_cast<double>(*m_runEnd) - m_anchor) / m_step));
}

int64_t DecodePipeline::heardInput() const {
    const uint64_t packed = m_renderer.position.load(std::memory_order_acquire);
    if ((packed >> kPositionFrameBits) != (m_renderer.serial.load() & 0xffff))
        return static_cast<int64_t>(m_anchor);
    return static_cast<int64_t>(packed & kPositionFrameMask);
}

void DecodePipeline::fillStep() {
    if (m_failed)
        return;
    if (m_countInRemaining > 0) {
        pushCountInBlock();
        return;
    }
    if (drain())
        return;
    const int64_t feedable = feedLimit() - m_sourceStart;
    if (static_cast<int64_t>(m_sourceFed) < feedable) {
        const size_t n = std::min(static_cast<size_t>(feedable) - m_sourceFed, kChunkFrames);
        m_stretcher->push(m_source.data() + 2 * m_sourceFed, n);
        m_sourceFed += n;
        drain();
        return;
    }
    if (!m_runEnd) {
        readMore();
        return;
    }
    if (!m_stretcherFinished) {
        m_stretcher->finish();
        m_stretcherFinished = true;
        drain();
        return;
    }
    if (m_runEndsAtSeam) {
        continueAfterSeam();
        return;
    }
    // Everything is out: close the item with the last block.
    if (m_pending.frames == 0)
        startBlock(m_anchor + static_cast<double>(m_outCount) * m_step);
    m_pending.last = true;
    if (pushPending()) {
        m_finished = true;
        m_renderer.completeSerial.store(m_renderer.serial.load(), std::memory_order_release);
    }
}

void DecodePipeline::pushCountInBlock() {
    if (m_renderer.ring.full())
        return;
    TrackBlock& block = m_renderer.ring.nextSlot();
    const size_t offset = m_countInBar.size() - m_countInRemaining;
    const int n = static_cast<int>(std::min<size_t>(m_countInRemaining, kTrackBlockFrames));
    for (int i = 0; i < n; ++i) {
        const float value = m_countInBar[offset + static_cast<size_t>(i)];
        block.samples[2 * static_cast<size_t>(i)] = value;
        block.samples[2 * static_cast<size_t>(i) + 1] = value;
    }
    block.frames = n;
    block.serial = m_renderer.serial.load();
    block.last = false;
    block.passStart = false;
    block.sourceFrame = static_cast<double>(m_segments.back().sourceStart);
    block.step = 0;
    block.rate = m_rate;
    block.inputFrame = m_anchor;
    block.run = m_run;
    block.countIn = true;
    m_renderer.ring.push();
    m_countInRemaining -= static_cast<size_t>(n);
}

void DecodePipeline::startBlock(double input) {
    m_pending.inputFrame = input;
    m_pending.sourceFrame = static_cast<double>(sourceOf(input)) + (input - std::floor(input));
    m_pending.step = m_step;
    m_pending.serial = m_renderer.serial.load();
    m_pending.rate = m_rate;
    m_pending.run = m_run;
    m_pending.countIn = false;
    m_pending.last = false;
    m_pending.passStart = std::any_of(m_passStarts.begin(), m_passStarts.end(), [&](int64_t p) {
        return static_cast<double>(p) <= input && input < static_cast<double>(p) + m_step;
    });
}

bool DecodePipeline::pushPending() {
    if (m_renderer.ring.full())
        return false;
    m_renderer.ring.nextSlot() = m_pending;
    m_renderer.ring.push();
    m_pending = TrackBlock{};
    return true;
}

bool DecodePipeline::drain() {
    bool moved = false;
    const int64_t limit = outputLimit();
    for (;;) {
        const size_t ready = m_stretcher->available();
        if (ready == 0)
            return moved;
        if (m_outCount >= limit) {
            // Padding after the run's end: read and forget.
            std::array<float, 2 * 256> sink{};
            while (m_stretcher->pull(sink.data(), 256) > 0) {
            }
            return moved;
        }
        const double input = m_anchor + static_cast<double>(m_outCount) * m_step;
        // A block never spans a seam: where the source jumps, a new block begins.
        int64_t toBoundary = INT64_MAX;
        for (const Segment& segment : m_segments) {
            if (static_cast<double>(segment.inputStart) > input) {
                toBoundary = static_cast<int64_t>(
                    std::ceil((static_cast<double>(segment.inputStart) - input) / m_step));
                break;
            }
        }
        if (m_pending.frames > 0) {
            const bool crossed =
                std::any_of(m_segments.begin(), m_segments.end(), [&](const Segment& s) {
                    const auto start = static_cast<double>(s.inputStart);
                    return start > m_pending.inputFrame && start <= input;
                });
            if (crossed) {
                if (!pushPending())
                    return moved;
                continue;
            }
        }
        if (m_pending.frames == 0)
            startBlock(input);
        const int64_t room =
            std::min<int64_t>({kTrackBlockFrames - m_pending.frames, limit - m_outCount,
                               std::max<int64_t>(toBoundary, 1)});
        const size_t got =
            m_stretcher->pull(m_pending.samples.data() + 2 * static_cast<size_t>(m_pending.frames),
                              std::min(static_cast<size_t>(room), ready));
        if (got == 0)
            return moved;
        applyFade(m_pending.samples.data() + 2 * static_cast<size_t>(m_pending.frames), got);
        m_pending.frames += static_cast<int>(got);
        m_outCount += static_cast<int64_t>(got);
        moved = true;
        if (m_pending.frames == kTrackBlockFrames && !pushPending())
            return moved;
    }
}

void DecodePipeline::applyFade(float* frames, size_t count) {
    size_t i = 0;
    // A fresh run after silence fades in.
    for (; i < count && m_fadeIn > 0; ++i) {
        const float gain =
            1.0f - (static_cast<float>(m_fadeIn) - 0.5f) / static_cast<float>(kRunFadeInFrames);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
        --m_fadeIn;
    }
    // Old audio into new after a restart of the stretch.
    const size_t oldFrames = m_fadeOld.size() / 2;
    for (size_t j = 0; j < count && m_fadePos < oldFrames; ++j, ++m_fadePos) {
        const float gain = (static_cast<float>(m_fadePos) + 0.5f) / static_cast<float>(kFadeFrames);
        frames[2 * j] = m_fadeOld[2 * m_fadePos] * (1 - gain) + frames[2 * j] * gain;
        frames[2 * j + 1] = m_fadeOld[2 * m_fadePos + 1] * (1 - gain) + frames[2 * j + 1] * gain;
    }
}

void DecodePipeline::readMore() {
    // Forget input well behind what is heard; a restart never goes back further.
    const int64_t keepFrom =
        std::min<int64_t>(heardInput() - static_cast<int64_t>(kHistorySeconds * m_rate),
                          m_sourceStart + static_cast<int64_t>(m_sourceFed));
    const int64_t droppable = keepFrom - m_sourceStart;
    if (droppable > static_cast<int64_t>(m_rate)) {
        m_source.erase(m_source.begin(), m_source.begin() + static_cast<ptrdiff_t>(2 * droppable));
        m_sourceStart += droppable;
        m_sourceFed -= static_cast<size_t>(droppable);
        while (m_segments.size() > 1 && m_segments[1].inputStart <= m_sourceStart)
            m_segments.pop_front();
        while (!m_passStarts.empty() && m_passStarts.front() < m_sourceStart)
            m_passStarts.pop_front();
    }
    const int64_t first = m_file->nextFrame();
    m_readBuffer.clear();
    QString error;
    const FfmpegMediaFile::ReadResult result = m_file->read(m_readBuffer, error);
    if (result == FfmpegMediaFile::ReadResult::failed) {
        m_failed = true;
        m_error = error;
        return;
    }
    const auto frames = static_cast<int64_t>(m_readBuffer.size() / 2);
    const bool ended = result == FfmpegMediaFile::ReadResult::endOfFile;
    if (m_seamAhead && (first + frames >= m_loop->end || ended)) {
        // The pass ends in what was just read (or the file ends before the loop does).
        const int64_t keep = std::clamp<int64_t>(m_loop->end - first, 0, frames);
        append(m_readBuffer.data(), static_cast<size_t>(keep));
        makeSeam();
        return;
    }
    append(m_readBuffer.data(), static_cast<size_t>(frames));
    if (ended) {
        m_decodeEnded = true;
        m_runEnd = inputEnd();
    }
}

void DecodePipeline::append(const float* frames, size_t count) {
    m_source.insert(m_source.end(), frames, frames + 2 * count);
}

void DecodePipeline::makeSeam() {
    const int64_t seam = inputEnd();
    const int64_t start = m_loop->start;
    // Frames of the pass not yet fed, at most the seam's length and half the loop.
    const int64_t unfed = seam - (m_sourceStart + static_cast<int64_t>(m_sourceFed));
    const int64_t fade = std::clamp<int64_t>(
        std::min<int64_t>(seamFrames(), (m_loop->end - m_loop->start) / 2), 0, unfed);
    const bool countIn = m_countInEvery && !m_countInBar.empty();
    const bool newSpeed = m_nextPassSpeed && *m_nextPassSpeed != m_speed;
    float* tail = m_source.data() + m_source.size() - 2 * static_cast<size_t>(fade);
    m_seamAhead = false;
    if (countIn) {
        // A bar of clicks follows: the pass fades out to silence.
        for (int64_t i = 0; i < fade; ++i) {
            const float gain = 1.0f - (static_cast<float>(i) + 0.5f) / static_cast<float>(fade);
            tail[2 * i] *= gain;
            tail[2 * i + 1] *= gain;
        }
        m_runEnd = seam;
        m_runEndsAtSeam = true;
        m_seamCountIn = true;
        m_carry.clear();
        return;
    }
    // Crossfade the pass's last frames into the frames just before the loop's start, so that
    // the audio arrives at the start as it would have from before it.
    const int64_t lead = std::min(fade, start);
    if (!seekDecoder(start - lead))
        return;
    m_carry.clear();
    while (static_cast<int64_t>(m_carry.size() / 2) < lead) {
        QString error;
        const auto result = m_file->read(m_carry, error);
        if (result == FfmpegMediaFile::ReadResult::failed) {
            m_failed = true;
            m_error = error;
            return;
        }
        if (result == FfmpegMediaFile::ReadResult::endOfFile)
            break;
    }
    const int64_t got = std::min<int64_t>(lead, static_cast<int64_t>(m_carry.size() / 2));
    float* blend = tail + 2 * (fade - got);
    // Equal power: the two sides are as a rule unrelated audio, whose level a linear fade
    // would dip in the middle.
    for (int64_t i = 0; i < got; ++i) {
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(got);
        const auto in = static_cast<float>(std::sin(t * M_PI_2));
        const auto out = static_cast<float>(std::cos(t * M_PI_2));
        blend[2 * i] = blend[2 * i] * out + m_carry[2 * i] * in;
        blend[2 * i + 1] = blend[2 * i + 1] * out + m_carry[2 * i + 1] * in;
    }
    // What the decoder read past the start belongs to the next pass.
    m_carry.erase(m_carry.begin(), m_carry.begin() + 2 * got);
    if (newSpeed) {
        // A new speed starts the stretch afresh at the pass's start.
        m_runEnd = seam;
        m_runEndsAtSeam = true;
        m_seamCountIn = false;
        return;
    }
    m_segments.push_back(Segment{seam, start});
    m_passStarts.push_back(seam);
    append(m_carry.data(), m_carry.size() / 2);
    m_carry.clear();
    m_seamAhead = true; // the next pass runs from the start to the end again
}

void DecodePipeline::continueAfterSeam() {
    if (m_pending.frames > 0 && !pushPending())
        return;
    const int64_t seam = *m_runEnd;
    const int64_t start = m_loop ? m_loop->start : sourceOf(static_cast<double>(seam));
    if (m_nextPassSpeed)
        m_speed = *m_nextPassSpeed;
    const bool countIn = m_seamCountIn;
    std::vector<float> carry = std::move(m_carry);
    m_carry.clear();
    if (countIn && !seekDecoder(start))
        return;
    newRun(seam, start);
    m_passStarts.assign(1, seam);
    if (countIn)
        beginCountIn();
    else
        append(carry.data(), carry.size() / 2);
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

} // namespace lentara
