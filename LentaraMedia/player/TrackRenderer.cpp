// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TrackRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lentara {

// Fills the output callback's buffer from the track's ring and packs the play position into one
// word. render() keeps one block staged across calls: it drops it once the serial has moved on,
// handles its end or stop mark when its frames are used up, then pops the next. Each copied
// stretch is noted on the time line before the position is stored, and whatever stays unfilled
// becomes silence.
uint64_t packTrackPosition(uint32_t serial, int64_t frame) {
    // A negative frame becomes 0, since masking it would give a huge position. Serial 65537 packs
    // as 1.
    return (static_cast<uint64_t>(serial & 0xffff) << kPositionFrameBits) |
           (static_cast<uint64_t>(std::max<int64_t>(frame, 0)) & kPositionFrameMask);
}

void TrackRenderer::render(float* out, int frames, int64_t outputFrame) noexcept {
    int done = 0;
    if (playing.load(std::memory_order_acquire)) {
        while (done < frames) {
            const uint32_t current = serial.load(std::memory_order_acquire);
            if (m_hasStaged && m_staged.serial != current)
                m_hasStaged = false;
            if (m_hasStaged && m_stagedOffset >= m_staged.frames) {
                if (m_staged.last) {
                    // The finished block stays staged, so later callbacks come here again; the
                    // exchange lets only the first of them post.
                    if (endedSerial.exchange(m_staged.serial, std::memory_order_acq_rel) !=
                        m_staged.serial)
                        decodeWake.post();
                    break;
                }
                if (m_staged.stop) {
                    if (stopsReached.load(std::memory_order_relaxed) < m_staged.stopNumber) {
                        // Stored before the release of stopsReached, so a thread that acquires the
                        // new number also sees its frame.
                        heldStopFrame.store(m_staged.stopFrame, std::memory_order_relaxed);
                        stopsReached.store(m_staged.stopNumber, std::memory_order_release);
                        decodeWake.post();
                    }
                    if (stopsReleased.load(std::memory_order_acquire) < m_staged.stopNumber)
                        break; // held at the stop point: silence until released
                }
                m_hasStaged = false;
            }
            if (!m_hasStaged) {
                if (m_primedSerial != current) {
                    if (ring.size() < kPrimeBlocks &&
                        completeSerial.load(std::memory_order_acquire) != current)
                        break; // not yet: silence, before the first frame
                    m_primedSerial = current;
                }
                const bool popped = ring.pop(m_staged);
                // Checked even when the pop failed. The plain load spares the exchange while
                // nothing is armed, and the exchange gives one post per arming.
                if (ring.size() < refillBlocks.load(std::memory_order_relaxed) &&
                    refillArmed.load(std::memory_order_relaxed) &&
                    refillArmed.exchange(false, std::memory_order_acq_rel))
                    decodeWake.post();
                if (!popped) {
                    starvedFrames.fetch_add(frames - done, std::memory_order_relaxed);
                    break; // underrun: silence
                }
                if (m_staged.serial != serial.load(std::memory_order_acquire))
                    continue;
                m_hasStaged = true;
                m_stagedOffset = 0;
                if (m_staged.passStart)
                    passesBegun.fetch_add(1, std::memory_order_relaxed);
                // Back to the top, so that a block of no frames meets the end and stop checks
                // before any copying.
                continue;
            }
            const int n = std::min(frames - done, m_staged.frames - m_stagedOffset);
            std::memcpy(out + 2 * done, m_staged.samples.data() + 2 * m_stagedOffset,
                        sizeof(float) * 2 * static_cast<size_t>(n));
            const double rate = m_staged.rate;
            timeline.append(outputFrame + done, n, m_staged.serial,
                            (m_staged.sourceFrame + m_stagedOffset * m_staged.step) / rate,
                            m_staged.step / rate, m_staged.soundLead / rate);
            done += n;
            m_stagedOffset += n;
            // The offset has already advanced, so this is the next frame to play: inputFrame 1000,
            // step 1.5 and offset 100 give 1150. A count-in stays at its inputFrame.
            const double inputStep = m_staged.countIn ? 0.0 : m_staged.step;
            position.store(
                packTrackPosition(m_staged.serial,
                                  std::llround(m_staged.inputFrame + m_stagedOffset * inputStep)),
                std::memory_order_release);
        }
    }
    if (done < frames)
        std::memset(out + 2 * done, 0, sizeof(float) * 2 * static_cast<size_t>(frames - done));
}

} // namespace lentara
