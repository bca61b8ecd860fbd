// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DecodePipeline.h"

#include "decode/FfmpegMediaFile.h"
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
// Old and new audio are crossfaded over this many frames after a restart of the stretch.
constexpr size_t kFadeFrames = 480;
// A run that starts after silence (a count-in) fades in over this many frames: a hard start on a
// waveform away from zero would click.
constexpr int kRunFadeInFrames = 48;

// Seam DSP on interleaved stereo frames; n is the number of frames, i the frame.

// To silence: gain 1 − (i + ½) / n.
void fadeOut(std::span<float> frames) noexcept {
    const size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const float gain = 1.0f - (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

// From silence: gain (i + ½) / n.
void fadeIn(std::span<float> frames) noexcept {
    const size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const float gain = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        frames[2 * i] *= gain;
        frames[2 * i + 1] *= gain;
    }
}

// The last n frames before an end `toEnd` frames after frames[0] fade out: frame i, with
// r = toEnd − i frames from it to the end, gets gain (r − ½) / n where r ≤ n.
void fadeOutBefore(std::span<float> frames, int64_t toEnd, int64_t n) noexcept {
    const auto count = static_cast<int64_t>(frames.size() / 2);
    for (int64_t i = std::max<int64_t>(0, toEnd - n); i < std::min(count, toEnd); ++i) {
        const float gain = (static_cast<float>(toEnd - i) - 0.5f) / static_cast<float>(n);
        frames[static_cast<size_t>(2 * i)] *= gain;
        frames[static_cast<size_t>(2 * i + 1)] *= gain;
    }
}

// `out` into `in`, in place in `out`: out·cos θ + in·sin θ with θ = (i + ½) / n · π/2. Equal
// power: the two sides are as a rule unrelated audio, whose level a linear fade would dip in the
// middle.
void crossfade(std::span<float> out, std::span<const float> in) noexcept {
    const size_t n = std::min(out.size(), in.size()) / 2;
    for (size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        const auto gainIn = static_cast<float>(std::sin(t * M_PI_2));
        const auto gainOut = static_cast<float>(std::cos(t * M_PI_2));
        out[2 * i] = out[2 * i] * gainOut + in[2 * i] * gainIn;
        out[2 * i + 1] = out[2 * i + 1] * gainOut + in[2 * i + 1] * gainIn;
    }
}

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
    prepareStretchers();
}

void DecodePipeline::setQuality(TimeStretchQuality quality) {
    m_quality = quality;
    prepareStretchers();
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
    m_endFade = 0;
    m_speedSeam.reset();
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
    // A copy of the bar: a new one comes with every change to the metronome (tempo, pattern,
    // volume) and may arrive while this one is queued; this one plays to its end.
    m_countInPlaying = m_countInBar;
    m_countInRemaining = m_countInPlaying.size();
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

int64_t DecodePipeline::outputAt(int64_t input) const {
    return std::max<int64_t>(0, std::llround((static_cast<double>(input) - m_anchor) / m_step));
}

int64_t DecodePipeline::outputLimit() const {
    int64_t limit = m_runEnd ? outputAt(*m_runEnd) : INT64_MAX;
    if (m_speedSeam)
        limit = std::min(limit, outputAt(*m_speedSeam));
    return limit;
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
    if (m_speedSeam) {
        // The run ended soon after the seam: the new speed starts with what overhang there is.
        changeSpeedAtSeam();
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
            const size_t want = std::min(kFadeFrames - have, m_stretcher->available());
            m_overhang.resize(2 * (have + want));
            const size_t got = m_stretcher->pull(m_overhang.data() + 2 * have, want);
            m_overhang.resize(2 * (have + got));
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
    if (m_endFade > 0 && m_runEnd && m_stretcher != m_passThrough.get()) {
        // The run's end before a count-in fades out where the output ends, however late the
        // stretcher's latency brings out the faded input.
        const int64_t n =
            std::max<int64_t>(1, std::llround(static_cast<double>(m_endFade) / m_step));
        fadeOutBefore(std::span(frames, 2 * count), outputAt(*m_runEnd) - m_outCount, n);
    }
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
    if (ended)
        endAtFileEnd();
}

void DecodePipeline::endAtFileEnd() {
    m_decodeEnded = true;
    m_runEnd = inputEnd();
    m_runEndsAtSeam = false;
    m_endFade = 0;
    m_seamAhead = false;
    m_carry.clear();
    // No pass begins where the item ends.
    while (!m_passStarts.empty() && m_passStarts.back() >= inputEnd())
        m_passStarts.pop_back();
}

void DecodePipeline::append(const float* frames, size_t count) {
    m_source.insert(m_source.end(), frames, frames + 2 * count);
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
        crossfade(tail.last(2 * static_cast<size_t>(got)),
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

} // namespace lentara
