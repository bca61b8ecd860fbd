// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DecodePipeline.h"

#include "decode/FfmpegMediaFile.h"
#include "dsp/Fades.h"
#include "focus/FocusedStretcher.h"
#include "player/TrackRenderer.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace lentara {

namespace {

// Decoded input kept behind the position heard, so that a change can restart from there.
constexpr double kHistorySeconds = 0.5;
// Input frames handed to the stretcher at a time.
constexpr size_t kChunkFrames = 1024;

} // namespace

DecodePipeline::DecodePipeline(TrackRenderer& renderer)
    : m_renderer(renderer)
    , m_passThrough(makePassThrough()) {}

// Defaulted here and not in the header, because the header only forward-declares FocusedStretcher
// and a unique_ptr needs the complete type to destroy it.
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
    // Comes after m_rate is set, since stretchers are kept or dropped by comparing their rate with
    // it.
    prepareStretchers();
}

// The old file must still be alive during this call: its read position is taken before the pointer
// changes. If decoding had already ended, the new file is not seeked and the ended flag stays set.
void DecodePipeline::replaceFile(FfmpegMediaFile* file) {
    const int64_t next = m_file ? m_file->nextFrame() : 0;
    const bool ended = m_decodeEnded;
    m_file = file;
    if (!ended)
        seekDecoder(next);
    m_decodeEnded = ended;
}

// Counts every queued block as full, although drain() cuts blocks short at seams, so this is an
// upper bound. Frames still in m_pending are not included.
size_t DecodePipeline::queuedFrames() const {
    return m_renderer.ring.size() * kTrackBlockFrames;
}

// Converts the frame to seconds for the file. A failure sets m_failed, after which fillStep() does
// nothing, and leaves m_decodeEnded as it was.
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

// Input and source frames may differ here, since input goes on counting through a loop's jumps.
// The single segment ties the two together for sourceOf(), and everything planned for the previous
// run (its end, seam, stop and fades) is dropped so that none of it acts on this one.
void DecodePipeline::newRun(int64_t input, int64_t sourceFrame) {
    ++m_run;
    m_source.clear();
    m_sourceStart = input;
    m_segments.assign(1, Segment{input, sourceFrame});
    m_runEnd.reset();
    m_runEndsAtSeam = false;
    m_runEndsAtStop = false;
    m_endFade = 0;
    m_speedSeam.reset();
    m_fadeOld.clear();
    m_fadePos = 0;
    m_fadeIn = 0;
    // The comparison is strict: a run starting on the loop's end or after it has no seam ahead and
    // plays straight on.
    m_seamAhead = m_loop && sourceFrame < m_loop->end;
    restartAt(static_cast<double>(input));
}

// Rounds to the nearest frame, so 2.0 s at 48000 Hz is frame 96000, and negative times become 0.
// When the seek fails, the previous run's state and an armed count-in are left untouched.
void DecodePipeline::startAt(double seconds) {
    const int64_t frame = std::max<int64_t>(0, std::llround(seconds * m_rate));
    if (!seekDecoder(frame))
        return;
    m_passStarts.clear();
    m_countInRemaining = 0;
    // Stop blocks queued before were flushed with the ring.
    m_queuedStops.clear();
    newRun(frame, frame);
    // Only a start exactly on the loop's first frame counts as a pass and may be counted in.
    if (m_loop && frame == m_loop->start) {
        m_passStarts.push_back(frame);
        if (!m_countInBar.empty() && (m_countInEvery || m_countInArmed))
            beginCountIn();
    }
    // Arming lasts for one start, whether or not that start was at the loop's beginning.
    m_countInArmed = false;
}

// Uses the last segment starting at or before the input frame, which relies on m_segments being in
// ascending order. With segments {0, 0} and {96000, 48000}, input 100000 gives 48000 + 100000 -
// 96000 = 52000. Input before the first segment is taken as the source frame itself.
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

// m_step is the number of input frames per output frame. With an anchor of 48000 and a step of
// 1.5, input 63000 is output frame 10000; input before the anchor gives 0.
int64_t DecodePipeline::outputAt(int64_t input) const {
    return std::max<int64_t>(0, std::llround((static_cast<double>(input) - m_anchor) / m_step));
}

int64_t DecodePipeline::outputLimit() const {
    int64_t limit = m_runEnd ? outputAt(*m_runEnd) : INT64_MAX;
    if (m_speedSeam)
        limit = std::min(limit, outputAt(*m_speedSeam));
    return limit;
}

// The position carries the low 16 bits of the serial it was reported under. If they differ from
// the current serial, the report belongs to audio from before a restart, and the anchor stands in
// for it.
int64_t DecodePipeline::heardInput() const {
    const uint64_t packed = m_renderer.position.load(std::memory_order_acquire);
    if ((packed >> kPositionFrameBits) != (m_renderer.serial.load() & 0xffff))
        return static_cast<int64_t>(m_anchor);
    return static_cast<int64_t>(packed & kPositionFrameMask);
}

// The order of the checks is the priority of the work: output leaves the stretcher before more
// input goes in, and the file is read only when all that may be fed has been fed. Each call
// returns after one such step.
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
    // Compared as signed numbers, so a feed limit before m_sourceStart means nothing to feed
    // instead of wrapping to a huge size. With 2000 feedable and 500 fed, 1500 are left and 1024
    // go in now.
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
    // Reached once all input up to the run's end is fed. The flag keeps finish() to one call per
    // stretch; the tail it releases is drained before the run is closed or continued.
    if (!m_stretcherFinished) {
        m_stretcher->finish();
        m_stretcherFinished = true;
        drain();
        return;
    }
    if (m_speedSeam) {
        // The run ended soon after the seam: the new speed starts with what overhang there is.
        changeSpeedAtSeam();
        return;
    }
    if (m_runEndsAtSeam) {
        continueAfterSeam();
        return;
    }
    if (m_runEndsAtStop) {
        continueAfterStop();
        return;
    }
    // Everything is out: close the item with the last block.
    if (m_pending.frames == 0)
        startBlock(m_anchor + static_cast<double>(m_outCount) * m_step);
    // Set after startBlock(), which clears it. The mark needs a block to travel in, so an empty
    // one is queued if no frames are left over. With the ring full, m_finished stays false and the
    // next call tries again.
    m_pending.last = true;
    if (pushPending()) {
        m_finished = true;
        // Stored after the push with release order, so a thread that reads this serial with
        // acquire also sees the last block in the ring.
        m_renderer.completeSerial.store(m_renderer.serial.load(), std::memory_order_release);
    }
}

void DecodePipeline::startBlock(double input) {
    m_pending.inputFrame = input;
    m_pending.sourceFrame = static_cast<double>(sourceOf(input)) + (input - std::floor(input));
    m_pending.step = m_step;
    m_pending.soundLead = m_stretcher->soundLeadFrames();
    m_pending.serial = m_renderer.serial.load();
    m_pending.rate = m_rate;
    m_pending.run = m_run;
    m_pending.countIn = false;
    m_pending.last = false;
    // Output frames lie m_step input frames apart, so exactly one falls in the window from p up to
    // p + m_step. With a step of 1.5 from anchor 0 and a pass at 1000, frame 666 is at 999 and
    // frame 667, at 1000.5, gets the mark.
    m_pending.passStart = std::any_of(m_passStarts.begin(), m_passStarts.end(), [&](int64_t p) {
        return static_cast<double>(p) <= input && input < static_cast<double>(p) + m_step;
    });
}

// With the ring full, m_pending is kept as it is. After a push it is reset, and its zero frame
// count is what makes drain() start a new block.
bool DecodePipeline::pushPending() {
    if (m_renderer.ring.full())
        return false;
    m_renderer.ring.nextSlot() = m_pending;
    m_renderer.ring.push();
    m_pending = TrackBlock{};
    return true;
}

// Returns true when frames went into a block or the speed changed, which ends fillStep()'s turn;
// false lets it go on to feed or read.
bool DecodePipeline::drain() {
    bool moved = false;
    const int64_t limit = outputLimit();
    // Pre-roll output is not added to m_outCount, so output frame 0 still corresponds to m_anchor.
    while (m_preRollOutput > 0) {
        std::array<float, 2 * 256> sink{};
        const size_t got = m_stretcher->pull(
            sink.data(), static_cast<size_t>(std::min<int64_t>(m_preRollOutput, 256)));
        if (got == 0)
            return moved;
        m_preRollOutput -= static_cast<int64_t>(got);
    }
    for (;;) {
        if (m_speedSeam && m_outCount >= outputAt(*m_speedSeam)) {
            // The old speed's audio on past the seam, to crossfade the new speed's start from.
            const size_t have = m_overhang.size() / 2;
            // Collects only what the crossfade still lacks: with 300 frames in hand and 500
            // available, 180 are pulled. The vector is then cut back to what really arrived.
            const size_t want = std::min(kFadeFrames - have, m_stretcher->available());
            m_overhang.resize(2 * (have + want));
            const size_t got = m_stretcher->pull(m_overhang.data() + 2 * have, want);
            m_overhang.resize(2 * (have + got));
            // Once the speed has changed, the limit computed above no longer holds, so the loop is
            // left instead of continued.
            if (m_overhang.size() / 2 < kFadeFrames || !changeSpeedAtSeam())
                return moved;
            return true;
        }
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
            // The pending block began before a segment's start and the next frame lies on or after
            // it. The block is queued short, because its one source position and step could not
            // describe frames on both sides of the jump.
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
        // Must run before m_outCount advances, as the end fade measures its distance to the run's
        // end from the first of these frames.
        applyFade(m_pending.samples.data() + 2 * static_cast<size_t>(m_pending.frames), got);
        m_pending.frames += static_cast<int>(got);
        m_outCount += static_cast<int64_t>(got);
        moved = true;
        if (m_pending.frames == kTrackBlockFrames && !pushPending())
            return moved;
    }
}

void DecodePipeline::applyFade(float* frames, size_t count) {
    if (m_endFade > 0 && m_runEnd && m_stretcher != m_passThrough.get()) {
        // The run's end before a count-in fades out where the output ends, however late the
        // stretcher's latency brings out the faded input.
        const int64_t n =
            std::max<int64_t>(1, std::llround(static_cast<double>(m_endFade) / m_step));
        // The fade length is converted from input to output frames: 480 at a step of 1.5 become
        // 320. The distance is counted from this piece's first frame, so a fade can stretch over
        // several pulls.
        fadeOutBefore(std::span(frames, 2 * count), outputAt(*m_runEnd) - m_outCount, n);
    }
    const std::span<float> made(frames, 2 * count);
    // A fresh run after silence fades in.
    m_fadeIn = continueFadeIn(made, m_fadeIn, kRunFadeInFrames);
    // Old audio into new after a restart of the stretch.
    m_fadePos = continueLinearCrossfade(made, m_fadeOld, m_fadePos, kFadeFrames);
}

void DecodePipeline::readMore() {
    // Forget input well behind what is heard; a restart never goes back further.
    const int64_t keepFrom =
        std::min<int64_t>(heardInput() - static_cast<int64_t>(kHistorySeconds * m_rate),
                          m_sourceStart + static_cast<int64_t>(m_sourceFed));
    const int64_t droppable = keepFrom - m_sourceStart;
    // Waits for more than a second of droppable input, since erasing at the front moves all the
    // rest. At 48000 Hz, with frame 200000 heard, the history starting at 100000 and feeding
    // further on, 76000 frames go and it starts at 176000. Capping at what was fed keeps
    // m_sourceFed from going below zero.
    if (droppable > static_cast<int64_t>(m_rate)) {
        m_source.erase(m_source.begin(), m_source.begin() + static_cast<ptrdiff_t>(2 * droppable));
        m_sourceStart += droppable;
        m_sourceFed -= static_cast<size_t>(droppable);
        // A segment goes only when the next one already covers m_sourceStart, so sourceOf() can
        // still place the oldest input kept.
        while (m_segments.size() > 1 && m_segments[1].inputStart <= m_sourceStart)
            m_segments.pop_front();
        while (!m_passStarts.empty() && m_passStarts.front() < m_sourceStart)
            m_passStarts.pop_front();
    }
    // Taken before read(), which moves the decoder on.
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
    // A stop point in what was read (not one where the file ends: there the item ends).
    if (const auto stop = nextStopFrom(first + 1);
        stop && (*stop < first + frames || (*stop == first + frames && !ended))) {
        // The search starts at first + 1, so a run beginning on a stop point does not stop there
        // again. A stop exactly at the end of this read is therefore handled now, as the next read
        // would skip it.
        makeStop(first, *stop);
        return;
    }
    if (m_seamAhead && (first + frames >= m_loop->end || ended)) {
        // The pass ends in what was just read (or the file ends before the loop does).
        const int64_t keep = std::clamp<int64_t>(m_loop->end - first, 0, frames);
        // Only frames before the loop's end belong to this pass: with 2000 frames read from 95000
        // and the end at 96000, 1000 are kept.
        append(m_readBuffer.data(), static_cast<size_t>(keep));
        makeSeam();
        return;
    }
    append(m_readBuffer.data(), static_cast<size_t>(frames));
    if (ended)
        endAtFileEnd();
}

// Samples are interleaved stereo and count is in frames, so input frame f sits at m_source[2 * (f
// - m_sourceStart)]. The pointer must not point into m_source itself, which the insert may
// reallocate.
void DecodePipeline::append(const float* frames, size_t count) {
    m_source.insert(m_source.end(), frames, frames + 2 * count);
}

} // namespace lentara
