// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaPlayer.h"
#include "focus/FocusSettings.h"
#include "player/LoopSeam.h"
#include "player/TrackBlock.h"
#include "stretch/TimeStretcher.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace lentara {

class FfmpegMediaFile;
class FocusedStretcher;
class TrackRenderer;

// Decode → stretch → blocks: reads the file, time-stretches and pitch-shifts it, and queues the
// result in the renderer's ring, block by block, a little ahead of the output.
//
// The stretcher's input is counted in "input frames", which run on through the loop's seams (see
// LoopSeam.h). The class's jobs are spread over files named for them: the decoded history, the
// feeding of the stretcher and the packing of its output into blocks here (DecodePipeline.cpp);
// the loop seam and the count-in in LoopSeam.cpp; the choice of stretcher and the restarts of the
// stretch in StretcherRestart.cpp; the stop points in StopPoints.cpp; the fades themselves in
// dsp/Fades.h.
//
// Threads: the decode thread only (it owns the file while attached).
class DecodePipeline {
public:
    explicit DecodePipeline(TrackRenderer& renderer);
    ~DecodePipeline();

    // The file to read (not owned; null detaches) and the output rate; then startAt().
    void attach(FfmpegMediaFile* file, int rate);
    // Another file at the same path, decoding at the same rate: reading goes on in it from
    // where it stood in the old one.
    void replaceFile(FfmpegMediaFile* file);
    int rate() const { return m_rate; }

    // Parameters of the next start or restart.
    void setSpeed(double speed) { m_speed = speed; }
    double speed() const { return m_speed; }
    // Spectral quality creates its stretcher here, on the decode thread, even at 1.0× with no
    // pitch offset: creating it takes tens of ms, which the first change must not wait for.
    void setQuality(TimeStretchQuality quality);
    TimeStretchQuality quality() const { return m_quality; }
    // Pitch offset in semitones (cents as hundredths).
    void setPitch(double semitones) { m_pitch = semitones; }
    double pitch() const { return m_pitch; }
    // The focus and the equaliser after the stretch (FocusedStretcher); with the whole mix and
    // the equaliser doing nothing, the stretcher's output is queued as it is.
    void setFocus(FocusMode mode) { m_focus = mode; }
    FocusMode focus() const { return m_focus; }
    void setEqualiser(const EqualiserSettings& settings) { m_equaliser = settings; }
    const EqualiserSettings& equaliser() const { return m_equaliser; }
    // Whether the focus or the equaliser changes what is heard.
    bool isFocused() const { return m_focus != FocusMode::fullMix || m_equaliser.isActive(); }

    // Everything from `seconds` on, after the ring was flushed (load or seek).
    void startAt(double seconds);
    // Replaces what is queued beyond `keepFrames` with audio made with the current speed,
    // quality and pitch, from the source position where the kept audio ends, crossfading old
    // into new. Count-ins already queued stay.
    void restartQueued(int keepFrames);

    // The loop; none plays straight through. A loop whose end is already behind the audio
    // made re-plans what is queued beyond `keepFrames` (the main thread moves the position itself
    // when the position heard is past the new end).
    void setLoop(std::optional<LoopFrames> loop, int keepFrames);
    // The count-in: a bar (mono, at the output rate) played before a counted pass; `everyPass`
    // counts in at every seam, else only the next start at the loop's start after arm().
    void setCountIn(std::vector<float> bar, bool everyPass);
    void armCountIn() { m_countInArmed = true; }
    // The speed of the passes after the next seam, for the trainer; none keeps the speed.
    void setNextPassSpeed(std::optional<double> speed) { m_nextPassSpeed = speed; }
    // Source frames where the audio stops (ascending): the run ends there as at a count-in's seam
    // (its last frames faded out), a stop block is queued, and a new run starts at the point.
    // What is queued beyond `keepFrames` is made again when a point added or taken away lies in
    // it.
    void setStopPoints(std::vector<int64_t> frames, int keepFrames);
    const std::vector<int64_t>& stopPoints() const { return m_stops; }

    // One unit of work: move stretched output into blocks, feed the stretcher, or decode more.
    void fillStep();
    // All of the item is queued, its last block included.
    bool finished() const { return m_finished; }
    // Reading failed; the sentence is in error().
    bool failed() const { return m_failed; }
    const QString& error() const { return m_error; }
    // Frames queued in the ring.
    size_t queuedFrames() const;

private:
    // Old and new audio are crossfaded over this many frames after a restart of the stretch.
    static constexpr size_t kFadeFrames = 480;
    // A run that starts after silence (a count-in) fades in over this many frames: a hard start
    // on a waveform away from zero would click.
    static constexpr int kRunFadeInFrames = 48;

    struct Segment {
        int64_t inputStart = 0;
        int64_t sourceStart = 0;
    };

    // --- history, feeding and blocks (DecodePipeline.cpp) ---
    // A new run of the stretch at input frame `input`, which is source frame `sourceFrame`.
    void newRun(int64_t input, int64_t sourceFrame);
    bool seekDecoder(int64_t sourceFrame);
    void readMore();
    void append(const float* frames, size_t count);
    void startBlock(double input);
    bool drain();
    bool pushPending();
    void applyFade(float* frames, size_t count);
    int64_t inputEnd() const { return m_sourceStart + static_cast<int64_t>(m_source.size() / 2); }
    int64_t sourceOf(double input) const;
    // Output frames of the current run up to input frame `input`.
    int64_t outputAt(int64_t input) const;
    int64_t outputLimit() const;
    int64_t heardInput() const;

    // --- loop seam and count-in (LoopSeam.cpp) ---
    void makeSeam();
    // Ends the run where the input read so far ends, as at the end of the file.
    void endAtFileEnd();
    void continueAfterSeam();
    void beginCountIn();
    void pushCountInBlock();
    void replan(int keepFrames);
    int seamFrames() const;
    int64_t feedLimit() const;

    // --- stop points (StopPoints.cpp) ---
    // The first stop point at or after `sourceFrame` that the current pass can reach (before the
    // loop's end while a seam is ahead).
    std::optional<int64_t> nextStopFrom(int64_t sourceFrame) const;
    // Whether the audio queued beyond what is heard, or the run's end, holds `sourceFrame`.
    bool queuedHolds(int64_t sourceFrame) const;
    // The run ends at stop point `sourceFrame`, in what was just read from `first` on.
    void makeStop(int64_t first, int64_t sourceFrame);
    void continueAfterStop();
    // Stop blocks queued for points taken away since are let go ahead of time, so that playback
    // does not hold there at all.
    void releaseStaleStops();

    // --- choice of stretcher and restarts (StretcherRestart.cpp) ---
    TimeStretcher* selectStretcher();
    // Drops stretchers made for another rate and makes the spectral one ahead of use.
    void prepareStretchers();
    void restartAt(double input);
    // Restarts the stretch at the new pass speed, at the seam the output has reached; false
    // while the ring has no room for the block before it.
    bool changeSpeedAtSeam();
    std::optional<double> takeBackQueued(int keepFrames, std::vector<float>& fadeOld);

    TrackRenderer& m_renderer;
    FfmpegMediaFile* m_file = nullptr;
    int m_rate = 48000;
    double m_speed = 1.0;
    double m_pitch = 0;
    TimeStretchQuality m_quality = TimeStretchQuality::timeDomain;

    std::unique_ptr<TimeStretcher> m_passThrough;
    std::unique_ptr<TimeStretcher> m_timeDomain;
    std::unique_ptr<TimeStretcher> m_spectral;
    FocusMode m_focus = FocusMode::fullMix;
    EqualiserSettings m_equaliser;
    // Wraps the stretcher chosen while a focus or the equaliser is on; made for m_rate.
    std::unique_ptr<FocusedStretcher> m_focused;
    int m_stretcherRate = 0;
    TimeStretcher* m_stretcher = nullptr;

    // Decoded input: input frame m_sourceStart is m_source[0]; m_sourceFed frames went to the
    // stretcher. m_segments maps input frames to source frames, oldest first.
    std::vector<float> m_source;
    int64_t m_sourceStart = 0;
    size_t m_sourceFed = 0;
    std::deque<Segment> m_segments;
    // The decoder has reached the file's end.
    bool m_decodeEnded = false;
    // Where this run's input ends (the file's end, or a seam that ends the run).
    std::optional<int64_t> m_runEnd;
    // The run ends at a seam that counts in.
    bool m_runEndsAtSeam = false;
    // Input frames faded out before a run's end that a count-in follows (0: none).
    int64_t m_endFade = 0;
    bool m_stretcherFinished = false;
    uint32_t m_run = 0;

    // Output of the current stretch: it started at input frame m_anchor.
    double m_anchor = 0;
    int64_t m_outCount = 0;
    double m_step = 1;
    // Output of the stretcher's pre-roll (input from before m_anchor) still to drop.
    int64_t m_preRollOutput = 0;
    TrackBlock m_pending;
    std::vector<float> m_fadeOld;
    size_t m_fadePos = 0;
    // Frames from the start of a run faded in (after silence, a hard start would click).
    int m_fadeIn = 0;
    bool m_finished = false;
    bool m_failed = false;
    QString m_error;
    std::vector<float> m_readBuffer;

    // The loop, and whether the decoder is before its end in this pass (so a seam lies ahead).
    std::optional<LoopFrames> m_loop;
    bool m_seamAhead = false;
    std::vector<float> m_countInBar;
    bool m_countInEvery = false;
    bool m_countInArmed = false;
    // The bar of the count-in under way (copied from m_countInBar when it began), and its frames
    // still to queue before the run's audio.
    std::vector<float> m_countInPlaying;
    size_t m_countInRemaining = 0;
    // Decoded frames from just before the loop's start on, read while making a seam.
    std::vector<float> m_carry;
    std::optional<double> m_nextPassSpeed;
    // The seam (input frame) where the next pass speed takes over, once the output is there, and
    // the old speed's output past it, crossfaded into the new speed's start.
    std::optional<int64_t> m_speedSeam;
    std::vector<float> m_overhang;
    // Input frames at which a pass through the loop starts (the block there is marked).
    std::deque<int64_t> m_passStarts;
    // The stop points, the one this run ends at, and the stops queued so far.
    std::vector<int64_t> m_stops;
    bool m_runEndsAtStop = false;
    int64_t m_stopFrame = 0;
    uint64_t m_stopsMade = 0;
    // The stop blocks queued and not yet reached: their numbers and points.
    std::deque<std::pair<uint64_t, int64_t>> m_queuedStops;
};

} // namespace lentara
