/*
 * Plays one audio file at a time, with seeking and rate changes, across three threads. Public
 * calls run on the owner's thread and become commands in a queue; a decode thread takes them in
 * order, reads the file, stretches the audio and fills a ring of blocks; the output callback
 * copies the blocks out and records what it played in a timeline. A serial, raised when an item is
 * dropped or a seek starts, marks older blocks as stale without stopping the callback. Results
 * return as queued events, which the player checks against its item or seek id before acting on
 * them.
 */
#include "FfmpegMediaPlayer.h"

#include "AudioOutput.h"
#include "FfmpegMediaFile.h"
#include "PlaybackTimeline.h"
#include "PreparedMediaFiles.h"
#include "SpscRingBuffer.h"
#include "TimeStretcher.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lentara {

namespace {

// The ring holds 256 * 1024 = 262144 frames, about 5.5 s at 48000 Hz. That is far above
// kQueuedSeconds, so it is the fill target, not a full ring, that normally stops the decode
// thread.
constexpr int kBlockFrames = 256;
constexpr size_t kRingBlocks = 1024;
// Audio queued ahead of the callback: room for Rubber Band's slow calls on a busy machine.
constexpr double kQueuedSeconds = 0.3;
// Audio kept when the rate or quality changes: what plays while the new stretch starts; the
// change is heard after it and the output buffer.
constexpr double kKeptOnChangeSeconds = 0.045;
// Old and new audio are crossfaded over this many frames after a rate or quality change.
constexpr size_t kFadeFrames = 480;
// Input frames handed to the stretcher at a time.
constexpr size_t kChunkFrames = 1024;
// Decoded input kept behind the position heard, so that a change can restart from there.
constexpr double kHistorySeconds = 0.5;
// The output callback doesn't wake the decode thread, so this bounds how late the thread notices
// that the ring has drained below its target.
constexpr auto kIdleWait = std::chrono::milliseconds(5);
constexpr auto kFileCheckInterval = std::chrono::milliseconds(500);

// Serial and frame share one 64-bit atomic, so a reader can't pair a frame with the serial of
// another seek. Only the low 16 bits of the serial fit; compare against serial & 0xffff.
constexpr uint64_t kFrameBits = 48;
constexpr uint64_t kFrameMask = (uint64_t{1} << kFrameBits) - 1;

// Negative frames become 0, since a sign bit would spill into the serial. Serial 3 and frame 48000
// give (3 << 48) | 48000; the frame comes back with kFrameMask, the serial with a shift by
// kFrameBits.
uint64_t packPosition(uint32_t serial, int64_t frame) {
    return (static_cast<uint64_t>(serial & 0xffff) << kFrameBits) |
           (static_cast<uint64_t>(std::max<int64_t>(frame, 0)) & kFrameMask);
}

// Takes what follows the last slash, or the whole path when there is none, and puts it in curly
// quotes for messages.
QString quotedName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return QStringLiteral("\u201C") + (slash < 0 ? path : path.mid(slash + 1)) +
           QStringLiteral("\u201D");
}

// One slot of the ring: up to kBlockFrames stereo frames and where they come from.
struct AudioBlock {
    std::array<float, kBlockFrames * 2> samples{};
    // May be 0 in a block with `last` set: such a block carries nothing but the end of the item.
    int frames = 0;
    // Flush serial at the time of writing; blocks of an older serial are stale.
    uint32_t serial = 0;
    // The item's last block: after it the item has played to its end.
    bool last = false;
    // Source position (output-rate frames from the start) of the first frame, and source frames
    // per output frame (the rate, or 1 when nothing is stretched).
    double sourceFrame = 0;
    double step = 1;
    // Output frames per second the block was made at.
    int rate = 48000;
};

// Which fields count depends on the kind. `value` is the playback rate for load and rate, but
// seconds for seek; `id` is the item for load and the seek's own id for seek.
struct Command {
    enum class Kind { load, unload, seek, rate, quality, outputRate, quit };
    explicit Command(Kind k)
        : kind(k) {}
    Kind kind = Kind::quit;
    QString path;
    TimeStretchQuality quality = TimeStretchQuality::timeDomain;
    double value = 0;
    uint64_t id = 0;
    int sampleRate = 0;
};

} // namespace

// Holds all state the threads share, plus the state of each. The groups below say which thread
// owns a field: those of the callback and of the decode thread have no lock, so touching them from
// elsewhere is a data race.
struct FfmpegMediaPlayer::Engine final : AudioSource {
    explicit Engine(FfmpegMediaPlayer* owner)
        : owner(owner) {}

    // --- shared between the threads ---
    SpscRingBuffer<AudioBlock> ring{kRingBlocks};
    std::atomic<bool> playing{false};
    std::atomic<uint32_t> serial{0};
    // Position of the next frame to be played: serial (16 bits) and source frame (48 bits).
    std::atomic<uint64_t> position{0};
    // Serial whose last block the callback has used up; UINT32_MAX stands for none. A value left
    // from an earlier item does no harm, because service() compares it with the current serial.
    std::atomic<uint32_t> endedSerial{UINT32_MAX};
    std::atomic<int> sampleRate{48000};
    std::atomic<bool> cancelOpen{false};
    // What the callback played at which output frame: the position heard.
    PlaybackTimeline timeline;
    // Frames of silence played because the ring ran dry while playing.
    std::atomic<int64_t> starvedFrames{0};

    // --- the output callback only ---
    AudioBlock staged;
    // Frames of `staged` already copied out. A block can span two callbacks, as the callback's
    // size needn't be a multiple of kBlockFrames.
    int stagedOffset = 0;
    bool hasStaged = false;

    // --- command queue ---
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Command> commands;
    // Commands waiting; read without the lock by the decode thread's fill loop.
    std::atomic<int> queued{0};
    std::thread thread;
    FfmpegMediaPlayer* owner;

    // --- the decode thread only ---
    std::unique_ptr<FfmpegMediaFile> file;
    // Id the owner gave with the load, 0 after an unload. It goes out with the events so that the
    // owner can ignore those of an item it has since replaced.
    uint64_t item = 0;
    // Output frames per second, which is also the rate the file is decoded at; not to be confused
    // with `speed`, the playback rate.
    int rate = 48000;
    double speed = 1.0;
    TimeStretchQuality quality = TimeStretchQuality::timeDomain;
    std::unique_ptr<TimeStretcher> passThrough = makePassThrough();
    std::unique_ptr<TimeStretcher> timeDomain;
    std::unique_ptr<TimeStretcher> spectral;
    int stretcherRate = 0;
    TimeStretcher* stretcher = nullptr;
    // Decoded input: frame sourceStart is source[0]; sourceFed frames went to the stretcher.
    std::vector<float> source;
    int64_t sourceStart = 0;
    size_t sourceFed = 0;
    bool sourceEnded = false;
    bool stretcherFinished = false;
    // Output since the stretcher last started at source frame `anchor`.
    double anchor = 0;
    // With anchor and step this gives the source position of the next stretched frame: anchor
    // 48000, 1000 frames out and step 1.5 make 48000 + 1000 * 1.5 = 49500.
    int64_t outCount = 0;
    double step = 1;
    AudioBlock pending;
    // Up to kFadeFrames stereo frames of the replaced audio, which applyFade() mixes into the new;
    // fadePos is how many are used.
    std::vector<float> fadeOld;
    size_t fadePos = 0;
    bool finished = false;
    bool endReported = false;
    bool failed = false;
    std::chrono::steady_clock::time_point nextFileCheck{};
    std::vector<float> readBuffer;

    // Audio thread.
    void render(float* out, int frames, int64_t outputFrame) noexcept override {
        // Fills the buffer from staged blocks and pads the rest with silence. It takes no lock and
        // waits for nothing, since a late return would be heard as a gap.
        int done = 0;
        if (playing.load(std::memory_order_acquire)) {
            while (done < frames) {
                // Read again on every pass, so that a seek landing in the middle of a callback
                // drops the staged block at once instead of playing it out.
                const uint32_t current = serial.load(std::memory_order_acquire);
                if (hasStaged && staged.serial != current)
                    hasStaged = false;
                if (hasStaged && stagedOffset >= staged.frames) {
                    // The finished last block stays staged, so later callbacks stop here too and
                    // the silence after the end isn't counted as starvation. A new serial is what
                    // releases it.
                    if (staged.last) {
                        endedSerial.store(staged.serial, std::memory_order_release);
                        break;
                    }
                    hasStaged = false;
                }
                if (!hasStaged) {
                    if (!ring.pop(staged)) {
                        starvedFrames.fetch_add(frames - done, std::memory_order_relaxed);
                        break; // underrun: silence
                    }
                    // Blocks queued before a seek are popped and skipped one by one until one with
                    // the current serial turns up or the ring is empty.
                    if (staged.serial != serial.load(std::memory_order_acquire))
                        continue;
                    hasStaged = true;
                    stagedOffset = 0;
                    continue;
                }
                const int n = std::min(frames - done, staged.frames - stagedOffset);
                std::memcpy(out + 2 * done, staged.samples.data() + 2 * stagedOffset,
                            sizeof(float) * 2 * static_cast<size_t>(n));
                const double rateFrames = staged.rate;
                // The timeline works in seconds, so it stays valid when the output rate changes.
                // At 48000 Hz, a block from source frame 48000 with step 1.5 and offset 128 starts
                // at (48000 + 192) / 48000 = 1.004 s.
                timeline.append(outputFrame + done, n, staged.serial,
                                (staged.sourceFrame + stagedOffset * staged.step) / rateFrames,
                                staged.step / rateFrames);
                done += n;
                stagedOffset += n;
                // Points past the frames just copied, in source frames, so it runs ahead of what
                // is heard by the output's own delay.
                position.store(
                    packPosition(staged.serial,
                                 std::llround(staged.sourceFrame + stagedOffset * staged.step)),
                    std::memory_order_release);
            }
        }
        if (done < frames)
            std::memset(out + 2 * done, 0, sizeof(float) * 2 * static_cast<size_t>(frames - done));
    }

    // Runs the event on the owner's thread through its event loop. The raw pointer holds because
    // the destructor joins this thread before the player goes away.
    void post(std::function<void(FfmpegMediaPlayer&)> event) {
        FfmpegMediaPlayer* target = owner;
        QMetaObject::invokeMethod(
            target, [target, event = std::move(event)] { event(*target); }, Qt::QueuedConnection);
    }

    // A waiting load or unload counts for every kind, since it makes work on the present item
    // pointless.
    bool newerQueued(Command::Kind kind) {
        std::lock_guard lock(mutex);
        return std::any_of(commands.begin(), commands.end(), [kind](const Command& c) {
            return c.kind == kind || c.kind == Command::Kind::load ||
                   c.kind == Command::Kind::unload;
        });
    }

    // Takes one command per pass, ahead of any decoding, and calls service() when none is waiting.
    // Quit sits in the same queue, so commands sent before it are handled first.
    void run() {
        for (;;) {
            std::optional<Command> command;
            {
                // The wait has no predicate: an early or spurious wakeup just leads to another
                // look at the queue and the ring. The lock is released before the command is
                // handled, so the owner's thread can go on sending.
                std::unique_lock lock(mutex);
                if (commands.empty() && !wantsWork())
                    wake.wait_for(lock, kIdleWait);
                if (!commands.empty()) {
                    command = std::move(commands.front());
                    commands.pop_front();
                    queued.fetch_sub(1, std::memory_order_release);
                }
            }
            if (command) {
                if (command->kind == Command::Kind::quit)
                    return;
                handle(*command);
                continue;
            }
            service();
        }
    }

    // Counts whole blocks. At 48000 Hz the target is 0.3 * 48000 = 14400 frames, so filling goes
    // on until 57 blocks (14592 frames) are queued.
    bool wantsWork() const {
        return file && !failed && !finished && ring.size() * kBlockFrames < targetFrames();
    }
    size_t targetFrames() const { return static_cast<size_t>(kQueuedSeconds * rate); }

    void handle(const Command& c) {
        switch (c.kind) {
        case Command::Kind::load:
            loadItem(c);
            break;
        case Command::Kind::unload:
            dropItem();
            item = 0;
            break;
        case Command::Kind::seek:
            // When the position is dragged, seeks pile up; those with a newer one behind them are
            // answered as not finished, without touching the file.
            if (!file || failed || newerQueued(Command::Kind::seek)) {
                post([id = c.id](FfmpegMediaPlayer& p) { p.handleSeekLanded(id, false, 0); });
                break;
            }
            seekTo(c.value);
            // A failed seek posts no landing of its own: fail() has posted the failure, and
            // handleFailed() completes the waiting seeks with false.
            if (!failed) {
                const uint32_t s = serial.load();
                post([id = c.id, s](FfmpegMediaPlayer& p) { p.handleSeekLanded(id, true, s); });
            }
            break;
        case Command::Kind::rate:
            if (c.value != speed) {
                speed = c.value;
                restartStretch();
            }
            break;
        case Command::Kind::quality:
            if (c.quality != quality) {
                quality = c.quality;
                // At normal speed audio goes through passThrough whatever the quality, so there is
                // nothing to redo; the new quality is used at the next rate change.
                if (speed != 1.0)
                    restartStretch();
            }
            break;
        case Command::Kind::outputRate:
            changeOutputRate(c.sampleRate);
            break;
        case Command::Kind::quit:
            break;
        }
    }

    void dropItem() {
        // The serial goes up before the ring is emptied, so that a block the callback has already
        // staged is dropped too.
        serial.fetch_add(1, std::memory_order_acq_rel);
        uint64_t first = 0;
        ring.truncate(0, first);
        position.store(packPosition(serial.load(), 0), std::memory_order_release);
        file.reset();
        failed = false;
        finished = false;
        source.clear();
        source.shrink_to_fit();
    }

    void loadItem(const Command& c) {
        {
            // Checking the queue and clearing cancelOpen happen under the lock that send() holds
            // to queue a load and set the flag. A newer load is therefore either found here or
            // sets the flag afterwards; clearing it outside the lock could wipe out its cancel.
            std::lock_guard lock(mutex);
            const bool superseded =
                std::any_of(commands.begin(), commands.end(), [](const Command& q) {
                    return q.kind == Command::Kind::load || q.kind == Command::Kind::unload;
                });
            if (superseded)
                return;
            cancelOpen.store(false);
        }
        dropItem();
        item = c.id;
        quality = c.quality;
        speed = c.value;
        rate = c.sampleRate;
        sampleRate.store(rate);
        // Uses a file opened ahead of time if there is one. It must be given this engine's cancel
        // flag, which a fresh open gets as an argument.
        FfmpegMediaFile::OpenResult opened{PreparedMediaFiles::take(c.path), QString()};
        if (!opened.file)
            opened = FfmpegMediaFile::open(c.path, &cancelOpen);
        else
            opened.file->setCancelFlag(&cancelOpen);
        if (!opened.file) {
            if (cancelOpen.load())
                return; // a newer load or unload follows
            fail(true, opened.error);
            return;
        }
        if (!opened.file->info().isPlayable || !opened.file->startDecoding(rate)) {
            fail(true,
                 QStringLiteral("Couldn\u2019t play ") + quotedName(c.path) + QStringLiteral("."));
            return;
        }
        // The engine takes the file once decoding has started. Failures above leave `file` null,
        // later ones leave it set; `failed` covers both until dropItem() clears it.
        file = std::move(opened.file);
        QString error;
        if (!file->seek(0, error)) {
            fail(true, error);
            return;
        }
        startAt(0);
        const double duration = file->info().duration;
        // The owner compares this serial with the timeline's, to tell this item's audio from what
        // played before.
        const uint32_t s = serial.load();
        post([id = item, duration, s](FfmpegMediaPlayer& p) { p.handleLoaded(id, duration, s); });
    }

    void fail(bool whileLoading, const QString& message) {
        failed = true;
        playing.store(false);
        post([id = item, whileLoading, message](FfmpegMediaPlayer& p) {
            p.handleFailed(id, whileLoading, message);
        });
    }

    TimeStretcher* selectStretcher() {
        // A stretcher is made for one output rate, so both are discarded when that changes.
        // Otherwise they are made on first use and kept, and switching quality back and forth
        // doesn't build them again.
        if (stretcherRate != rate) {
            timeDomain.reset();
            spectral.reset();
            stretcherRate = rate;
        }
        if (speed == 1.0)
            return passThrough.get();
        auto& slot = quality == TimeStretchQuality::spectral ? spectral : timeDomain;
        if (!slot)
            slot = makeTimeStretcher(quality, rate);
        return slot.get();
    }

    // Starts the stretch from source frame `frame`, which the source buffer holds (or which is
    // where decoding continues).
    void restartAt(int64_t frame) {
        // Clears all that belongs to the previous stretch, including the half-filled block. Source
        // and serial stay as they are, so blocks already queued play on.
        stretcher = selectStretcher();
        stretcher->reset();
        stretcher->setRate(speed);
        step = speed == 1.0 ? 1.0 : speed;
        anchor = static_cast<double>(frame);
        outCount = 0;
        pending = AudioBlock{};
        stretcherFinished = false;
        finished = false;
        endReported = false;
        const int64_t frames = static_cast<int64_t>(source.size() / 2);
        // With sourceStart 96000 and frame 100000, feeding resumes 4000 frames into the buffer. A
        // frame at or past the end of the buffer gives sourceFed = all, and fillStep() then
        // decodes more.
        sourceFed = static_cast<size_t>(std::clamp<int64_t>(frame - sourceStart, 0, frames));
    }

    // Expects the file to have been moved to the same time already, because sourceStart labels the
    // next decoded frame. The position is stored at once, so heardFrame() is right before the
    // callback has played anything.
    void startAt(double seconds) {
        source.clear();
        sourceStart = std::llround(seconds * rate);
        sourceEnded = false;
        fadeOld.clear();
        fadePos = 0;
        restartAt(sourceStart);
        position.store(packPosition(serial.load(), sourceStart), std::memory_order_release);
    }

    void seekTo(double seconds) {
        // Raised first, as in dropItem(): from here on the callback refuses old audio, even while
        // the file is still seeking.
        serial.fetch_add(1, std::memory_order_acq_rel);
        uint64_t first = 0;
        ring.truncate(0, first);
        endedSerial.store(UINT32_MAX);
        QString error;
        if (!file->seek(seconds, error)) {
            fail(false, error);
            return;
        }
        startAt(seconds);
        // Ready when the first block at the target is queued (or the item turned out empty).
        while (!failed && !finished && ring.size() == 0)
            fillStep();
    }

    // Replaces what is queued beyond a short lead with audio at the new rate or quality, from the
    // source position where the kept audio ends, crossfading old into new.
    void restartStretch() {
        // The new speed or quality is already stored by the caller, so returning here loses
        // nothing.
        if (!file || failed)
            return;
        // At 48000 Hz this is ceil(0.045 * 48000 / 256) = ceil(8.44) = 9 blocks, or 48 ms. The
        // serial isn't raised, because these blocks must still play.
        const size_t keep =
            static_cast<size_t>(std::ceil(kKeptOnChangeSeconds * rate / kBlockFrames));
        uint64_t first = 0;
        const size_t dropped = ring.truncate(keep, first);
        fadeOld.clear();
        fadePos = 0;
        double from = 0;
        if (dropped > 0) {
            // The dropped blocks are read in place, which works because this thread is the one
            // that writes the ring and hasn't pushed anything since. With full blocks, the 480
            // fade frames are 256 from the first and 224 from the second.
            from = ring.slotAt(first).sourceFrame;
            for (size_t b = 0; b < dropped && fadeOld.size() < 2 * kFadeFrames; ++b) {
                const AudioBlock& block = ring.slotAt(first + b);
                const size_t take =
                    std::min(static_cast<size_t>(block.frames), kFadeFrames - fadeOld.size() / 2);
                fadeOld.insert(fadeOld.end(), block.samples.begin(),
                               block.samples.begin() + static_cast<ptrdiff_t>(2 * take));
            }
        } else if (pending.frames > 0) {
            // Nothing was dropped, so the kept audio ends where the unfinished block begins. That
            // block is thrown away by restartAt() and made again from its own start.
            from = pending.sourceFrame;
        } else if (finished) {
            return; // everything up to the end is already queued
        } else {
            from = anchor + static_cast<double>(outCount) * step;
        }
        if (dropped == 0 && pending.frames > 0) {
            const size_t take = std::min(static_cast<size_t>(pending.frames), kFadeFrames);
            fadeOld.assign(pending.samples.begin(),
                           pending.samples.begin() + static_cast<ptrdiff_t>(2 * take));
        }
        // Must come after the fade audio is copied, since it resets `pending`. Rounding down steps
        // back by less than one source frame rather than skipping any.
        restartAt(static_cast<int64_t>(std::floor(from)));
    }

    void changeOutputRate(int newRate) {
        if (newRate <= 0 || newRate == rate)
            return;
        // The stored frame counts at the old rate, so it is turned into seconds before `rate`
        // changes: frame 96000 at 48000 Hz is 2 s, which becomes frame 88200 at 44100 Hz.
        const uint64_t packed = position.load();
        const double seconds = static_cast<double>(packed & kFrameMask) / rate;
        rate = newRate;
        sampleRate.store(rate);
        if (!file || failed)
            return;
        if (!file->startDecoding(rate)) {
            fail(false, QStringLiteral("Couldn\u2019t play ") + quotedName(file->fileName()) +
                            QStringLiteral("."));
            return;
        }
        seekTo(seconds);
        if (!failed) {
            // The seek inside raised the serial without the owner asking for it. Unless the owner
            // learns the new one, currentTime() would treat the audio as stale and stand still.
            const uint32_t s = serial.load();
            post([s, id = item](FfmpegMediaPlayer& p) {
                if (id == p.m_item)
                    p.m_expectedSerial = s;
            });
        }
    }

    void service() {
        if (!file || failed)
            return;
        const uint32_t s = serial.load();
        // Both are needed: `finished` says the last block is queued, endedSerial that the callback
        // has got through it. endReported keeps later passes from posting the end again.
        if (finished && !endReported && endedSerial.load(std::memory_order_acquire) == s) {
            endReported = true;
            playing.store(false);
            post([id = item](FfmpegMediaPlayer& p) { p.handleEnded(id); });
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextFileCheck) {
            nextFileCheck = now + kFileCheckInterval;
            if (auto gone = file->checkStillThere()) {
                fail(false, *gone);
                return;
            }
        }
        // A command waiting (a rate change, a seek) goes first: it is what the user hears next.
        for (int i = 0; i < 64 && wantsWork() && queued.load(std::memory_order_acquire) == 0; ++i)
            fillStep();
    }

    int64_t heardFrame() const {
        const uint64_t packed = position.load(std::memory_order_acquire);
        // The position still belongs to audio from before a serial change, so the start of the
        // present stretch stands in for it.
        if ((packed >> kFrameBits) != (serial.load() & 0xffff))
            return static_cast<int64_t>(anchor);
        return static_cast<int64_t>(packed & kFrameMask);
    }

    // One unit of work: move stretched output into blocks, feed input, or decode more.
    void fillStep() {
        // Output goes first, and each call does one step before returning. This keeps the
        // stretcher from piling up audio and lets service() look for commands between steps.
        if (drain())
            return;
        const size_t frames = source.size() / 2;
        if (sourceFed < frames) {
            const size_t n = std::min(frames - sourceFed, kChunkFrames);
            stretcher->push(source.data() + 2 * sourceFed, n);
            sourceFed += n;
            drain();
            return;
        }
        if (!sourceEnded) {
            readMore();
            return;
        }
        if (!stretcherFinished) {
            // Pushes out what the stretcher still holds once all input is in. After a restart near
            // the end this runs again, as restartAt() clears stretcherFinished.
            stretcher->finish();
            stretcherFinished = true;
            drain();
            return;
        }
        // Everything is out: close the item with the last block.
        pending.last = true;
        // An empty block hasn't been stamped by drain(), so it gets the end position here.
        if (pending.frames == 0)
            pending.sourceFrame = anchor + static_cast<double>(outCount) * step;
        pending.serial = serial.load();
        pending.step = step;
        pending.rate = rate;
        // If the ring is full, `finished` stays false and the next step tries this push again.
        if (pushPending())
            finished = true;
    }

    bool pushPending() {
        if (ring.size() >= ring.capacity())
            return false;
        ring.nextSlot() = pending;
        ring.push();
        pending = AudioBlock{};
        return true;
    }

    // Output frames still allowed after the source ended (the stretchers pad their flush).
    int64_t outputLimit() const {
        if (!sourceEnded)
            return INT64_MAX;
        // Once the end is known, the output can't be longer than the source left over the step:
        // anchor 48000, end 96000 and step 1.5 allow 48000 / 1.5 = 32000 frames.
        const double end =
            static_cast<double>(sourceStart) + static_cast<double>(source.size() / 2);
        return std::max<int64_t>(0, std::llround((end - anchor) / step));
    }

    // Moves stretched output into blocks. True when it moved anything.
    bool drain() {
        bool moved = false;
        const int64_t limit = outputLimit();
        for (;;) {
            const size_t ready = stretcher->available();
            if (ready == 0)
                return moved;
            if (outCount >= limit) {
                // Padding after the end: read and forget.
                std::array<float, 2 * 256> sink{};
                while (stretcher->pull(sink.data(), 256) > 0) {
                }
                return moved;
            }
            if (pending.frames == 0) {
                // Stamped when a block gets its first frame; frames added later continue from
                // there at the same step, since a restart begins a new block.
                pending.sourceFrame = anchor + static_cast<double>(outCount) * step;
                pending.step = step;
                pending.serial = serial.load();
                pending.rate = rate;
            }
            // Stops at the end of the block or at the output limit, whichever is nearer, so
            // padding from the flush can't get into a block.
            const size_t room = std::min<int64_t>(kBlockFrames - pending.frames, limit - outCount);
            const size_t got =
                stretcher->pull(pending.samples.data() + 2 * pending.frames, std::min(room, ready));
            if (got == 0)
                return moved;
            applyFade(pending.samples.data() + 2 * pending.frames, got);
            pending.frames += static_cast<int>(got);
            outCount += static_cast<int64_t>(got);
            moved = true;
            if (pending.frames == kBlockFrames && !pushPending())
                return moved;
        }
    }

    void applyFade(float* frames, size_t count) {
        // fadePos lives on between calls, so a fade can run across several blocks. The half frame
        // centres each step: the new audio starts at 0.5 / 480 and is at about one half by frame
        // 240. With no old audio nothing is changed.
        const size_t oldFrames = fadeOld.size() / 2;
        for (size_t i = 0; i < count && fadePos < oldFrames; ++i, ++fadePos) {
            const float gain =
                (static_cast<float>(fadePos) + 0.5f) / static_cast<float>(kFadeFrames);
            frames[2 * i] = fadeOld[2 * fadePos] * (1 - gain) + frames[2 * i] * gain;
            frames[2 * i + 1] = fadeOld[2 * fadePos + 1] * (1 - gain) + frames[2 * i + 1] * gain;
        }
    }

    void readMore() {
        // Forget input well behind what is heard; a rate change never goes back further.
        const int64_t keepFrom =
            std::min<int64_t>(heardFrame() - static_cast<int64_t>(kHistorySeconds * rate),
                              sourceStart + static_cast<int64_t>(sourceFed));
        const int64_t droppable = keepFrom - sourceStart;
        // Erasing moves the rest of the vector, so it waits for more than a second's worth. At
        // 48000 Hz with sourceStart 0 and frame 120000 heard, 120000 - 24000 = 96000 frames go; at
        // 60000 only 36000 could, and they stay.
        if (droppable > static_cast<int64_t>(rate)) {
            source.erase(source.begin(), source.begin() + static_cast<ptrdiff_t>(2 * droppable));
            sourceStart += droppable;
            sourceFed -= static_cast<size_t>(droppable);
        }
        readBuffer.clear();
        QString error;
        switch (file->read(readBuffer, error)) {
        case FfmpegMediaFile::ReadResult::ok:
            source.insert(source.end(), readBuffer.begin(), readBuffer.end());
            break;
        case FfmpegMediaFile::ReadResult::endOfFile:
            // The read that reports the end can bring the last samples with it, so they are kept
            // as well.
            source.insert(source.end(), readBuffer.begin(), readBuffer.end());
            sourceEnded = true;
            break;
        case FfmpegMediaFile::ReadResult::failed:
            fail(false, error);
            break;
        }
    }
};

FfmpegMediaPlayer::FfmpegMediaPlayer(AudioOutput& output, QObject* parent)
    : QObject(parent)
    , m_output(output)
    , m_engine(std::make_unique<Engine>(this)) {
    m_tickTimer = new QTimer(this);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    m_tickTimer->setInterval(static_cast<int>(tickInterval * 1000));
    connect(m_tickTimer, &QTimer::timeout, this, &FfmpegMediaPlayer::tick);
    connect(&m_output, &AudioOutput::configurationChanged, this,
            &FfmpegMediaPlayer::handleOutputRateChanged);
    // With the output gone for good, time no longer advances: say so instead of showing a
    // frozen "playing".
    connect(&m_output, &AudioOutput::failed, this, [this](const QString& message) {
        if (m_hasItem && m_status != TimeControlStatus::paused)
            handleFailed(m_item, false, message);
    });
    // Started before the engine is handed to the output; until a load arrives there is no file, so
    // the thread just waits.
    m_engine->thread = std::thread([engine = m_engine.get()] { engine->run(); });
    m_output.setSource(AudioOutput::Slot::track, m_engine.get());
}

FfmpegMediaPlayer::~FfmpegMediaPlayer() {
    // The output lets go of the engine first, since its callback would otherwise read an engine
    // that is being destroyed.
    m_output.setSource(AudioOutput::Slot::track, nullptr);
    {
        std::lock_guard lock(m_engine->mutex);
        m_engine->cancelOpen.store(true);
        m_engine->commands.push_back(Command(Command::Kind::quit));
        m_engine->queued.fetch_add(1);
    }
    m_engine->wake.notify_one();
    // The thread uses the engine and posts to this object, so it must have ended before either is
    // destroyed.
    m_engine->thread.join();
}

namespace {
void send(FfmpegMediaPlayer::Engine& engine, Command command) {
    {
        std::lock_guard lock(engine.mutex);
        // Set at once and not when the command is reached, because the decode thread may be busy
        // opening a file, and only this flag cuts that short.
        if (command.kind == Command::Kind::load || command.kind == Command::Kind::unload)
            engine.cancelOpen.store(true);
        engine.commands.push_back(std::move(command));
        engine.queued.fetch_add(1, std::memory_order_release);
    }
    engine.wake.notify_one();
}
} // namespace

void FfmpegMediaPlayer::load(const QString& path, TimeStretchQuality quality) {
    interruptSeeks();
    m_engine->playing.store(false);
    // A new id makes events already on their way from the previous item fail the checks in the
    // handle functions.
    m_item = ++m_itemCounter;
    m_hasItem = true;
    m_itemReady = false;
    m_atEnd = false;
    m_duration = 0;
    m_lastTime = 0;
    m_quality = quality;
    setStatus(TimeControlStatus::paused);
    Command c(Command::Kind::load);
    c.path = path;
    c.quality = quality;
    // The rate outlives items, so each load carries it along.
    c.value = m_rate;
    c.id = m_item;
    c.sampleRate = m_output.sampleRate();
    send(*m_engine, std::move(c));
}

void FfmpegMediaPlayer::unload() {
    interruptSeeks();
    m_engine->playing.store(false);
    m_item = ++m_itemCounter;
    m_hasItem = false;
    m_itemReady = false;
    m_atEnd = false;
    m_duration = 0;
    m_lastTime = 0;
    setStatus(TimeControlStatus::paused);
    send(*m_engine, Command(Command::Kind::unload));
}

bool FfmpegMediaPlayer::hasItem() const {
    return m_hasItem;
}

void FfmpegMediaPlayer::setTimeStretchQuality(TimeStretchQuality quality) {
    if (!m_hasItem || quality == m_quality)
        return;
    m_quality = quality;
    Command c(Command::Kind::quality);
    c.quality = quality;
    send(*m_engine, std::move(c));
}

TimeStretchQuality FfmpegMediaPlayer::timeStretchQuality() const {
    return m_quality;
}

void FfmpegMediaPlayer::play() {
    if (!m_hasItem)
        return;
    if (!m_output.isRunning()) {
        // The failure is queued so that the failure handler doesn't run inside play(). The item is
        // captured now; if another is loaded before the event arrives, handleFailed() ignores it.
        if (auto error = m_output.start()) {
            const uint64_t item = m_item;
            QMetaObject::invokeMethod(
                this, [this, item, message = *error] { handleFailed(item, false, message); },
                Qt::QueuedConnection);
            return;
        }
    }
    // Only the wish to play is recorded; handleLoaded() starts playback when the item is ready.
    if (!m_itemReady) {
        setStatus(TimeControlStatus::waitingToPlay);
        return;
    }
    m_engine->playing.store(true);
    setStatus(TimeControlStatus::playing);
    if (m_atEnd) {
        // Nothing left to play: the item ends again at once.
        const uint64_t item = m_item;
        QMetaObject::invokeMethod(
            this, [this, item] { handleEnded(item); }, Qt::QueuedConnection);
    }
}

void FfmpegMediaPlayer::pause() {
    m_engine->playing.store(false);
    // The status changes before the time is read, because currentTime() goes by it: paused gives
    // the end of what was handed out, which is where playing resumes.
    setStatus(TimeControlStatus::paused);
    if (m_hasItem)
        m_lastTime = currentTime();
}

TimeControlStatus FfmpegMediaPlayer::timeControlStatus() const {
    return m_status;
}

void FfmpegMediaPlayer::setRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0)
        return;
    // Zero, negative and non-finite rates were ignored above, while others are brought into range:
    // 3.0 becomes 2.0 and 0.1 becomes 0.5.
    rate = std::clamp(rate, 0.5, 2.0);
    if (rate == m_rate)
        return;
    m_rate = rate;
    Command c(Command::Kind::rate);
    c.value = rate;
    send(*m_engine, std::move(c));
}

double FfmpegMediaPlayer::rate() const {
    return m_rate;
}

double FfmpegMediaPlayer::currentTime() const {
    if (!m_hasItem)
        return 0;
    // While seeks are waiting, the newest target is shown, so the time doesn't jump back to the
    // old position before the seek lands.
    if (!m_seeks.empty())
        return m_seeks.back().target;
    if (!m_itemReady)
        return m_lastTime;
    // Playing: the frame the output is sounding now. Paused: the end of what was given, which
    // is heard a moment later and where playing goes on.
    const bool sounding = m_status != TimeControlStatus::paused;
    const auto segment =
        sounding ? m_engine->timeline.at(m_output.heardFrame()) : m_engine->timeline.latest();
    if (!segment || segment->serial != m_expectedSerial)
        return m_lastTime; // what plays now is from before the last seek or load
    double seconds = sounding ? segment->secondsAt(m_output.heardFrame()) : segment->endSeconds();
    if (m_duration > 0)
        seconds = std::min(seconds, m_duration);
    return seconds;
}

void FfmpegMediaPlayer::seek(double seconds, SeekCompletion completion) {
    if (!m_hasItem) {
        QMetaObject::invokeMethod(
            this,
            [completion = std::move(completion)] {
                if (completion)
                    completion(false);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The duration is 0 until the item has loaded, so an earlier seek isn't limited here. It waits
    // in the queue behind the load and applies to the new item.
    if (m_duration > 0)
        seconds = std::min(seconds, m_duration);
    const uint64_t id = m_nextSeekId++;
    m_seeks.push_back({id, seconds, std::move(completion)});
    m_atEnd = false;
    Command c(Command::Kind::seek);
    c.value = seconds;
    c.id = id;
    send(*m_engine, std::move(c));
}

void FfmpegMediaPlayer::setTickHandler(TickHandler handler) {
    m_tickHandler = std::move(handler);
}
void FfmpegMediaPlayer::setStatusHandler(StatusHandler handler) {
    m_statusHandler = std::move(handler);
}
void FfmpegMediaPlayer::setEndHandler(EndHandler handler) {
    m_endHandler = std::move(handler);
}
void FfmpegMediaPlayer::setFailureHandler(FailureHandler handler) {
    m_failureHandler = std::move(handler);
}

int64_t FfmpegMediaPlayer::starvedFrames() const {
    return m_engine->starvedFrames.load(std::memory_order_relaxed);
}

double FfmpegMediaPlayer::itemDuration() const {
    return m_duration;
}

void FfmpegMediaPlayer::setStatus(TimeControlStatus status) {
    if (status == m_status)
        return;
    m_status = status;
    // The track is active only while playing, but the timer below also runs while waiting to play.
    m_output.setActive(AudioOutput::Slot::track, status == TimeControlStatus::playing);
    if (status == TimeControlStatus::paused)
        m_tickTimer->stop();
    else if (!m_tickTimer->isActive())
        m_tickTimer->start();
    // Handlers never run inside the call that caused them.
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            if (m_statusHandler)
                m_statusHandler(status);
        },
        Qt::QueuedConnection);
}

void FfmpegMediaPlayer::interruptSeeks() {
    while (!m_seeks.empty()) {
        // Each entry is removed before its completion is queued, and the queueing lets load() or
        // unload() finish before the caller hears of it.
        SeekCompletion completion = std::move(m_seeks.front().completion);
        m_seeks.pop_front();
        if (completion)
            QMetaObject::invokeMethod(
                this, [completion = std::move(completion)] { completion(false); },
                Qt::QueuedConnection);
    }
}

void FfmpegMediaPlayer::handleLoaded(uint64_t item, double duration, uint32_t serial) {
    if (item != m_item || !m_hasItem)
        return;
    m_expectedSerial = serial;
    m_itemReady = true;
    m_duration = duration;
    // play() was called before the item was ready, so playback starts now; otherwise the item
    // stays paused.
    if (m_status == TimeControlStatus::waitingToPlay) {
        m_engine->playing.store(true);
        setStatus(TimeControlStatus::playing);
    }
}

void FfmpegMediaPlayer::handleSeekLanded(uint64_t seekId, bool finished, uint32_t serial) {
    std::optional<PendingSeek> landed;
    // Ids rise with each seek, so the queue is in order. With 4, 5 and 6 waiting and 5 landed, 4
    // completes with false, 5 gets the result and 6 stays.
    while (!m_seeks.empty() && m_seeks.front().id <= seekId) {
        PendingSeek seek = std::move(m_seeks.front());
        m_seeks.pop_front();
        if (seek.id == seekId)
            landed = std::move(seek);
        else if (seek.completion)
            seek.completion(false);
    }
    if (!landed)
        return; // interrupted earlier by a load or unload
    if (finished)
        m_expectedSerial = serial;
    // Until the callback plays audio with the new serial, currentTime() falls back to this. With
    // more seeks waiting it returns their target instead.
    if (m_seeks.empty())
        m_lastTime = landed->target;
    if (landed->completion)
        landed->completion(finished);
    // m_hasItem is checked after the completion has run, since that may have unloaded the item.
    if (finished && m_tickHandler && m_hasItem)
        m_tickHandler(currentTime());
}

void FfmpegMediaPlayer::handleEnded(uint64_t item) {
    if (item != m_item || !m_hasItem)
        return;
    m_atEnd = true;
    m_engine->playing.store(false);
    setStatus(TimeControlStatus::paused);
    // Read after the switch to paused, so it gives the end of the audio handed out and not what is
    // sounding at this moment.
    m_lastTime = currentTime();
    if (m_endHandler)
        m_endHandler();
}

void FfmpegMediaPlayer::handleFailed(uint64_t item, bool whileLoading, const QString& message) {
    if (item != m_item || !m_hasItem)
        return;
    m_engine->playing.store(false);
    // Read before the seeks are interrupted and the status changes: a waiting seek's target is
    // kept as the time, and without one it is the position heard.
    m_lastTime = currentTime();
    interruptSeeks();
    setStatus(TimeControlStatus::paused);
    if (m_failureHandler) {
        MediaPlayerFailure failure;
        failure.kind = whileLoading ? MediaPlayerFailure::Kind::cannotPlay
                                    : MediaPlayerFailure::Kind::stoppedPlaying;
        failure.description = message;
        m_failureHandler(failure);
    }
}

void FfmpegMediaPlayer::handleOutputRateChanged(int sampleRate) {
    // Sent with or without an item; with none the engine just notes the new rate.
    Command c(Command::Kind::outputRate);
    c.sampleRate = sampleRate;
    send(*m_engine, std::move(c));
}

void FfmpegMediaPlayer::tick() {
    if (m_tickHandler && m_hasItem)
        m_tickHandler(currentTime());
}

} // namespace lentara
