// SPDX-License-Identifier: GPL-3.0-or-later
#include "stretch/TimeStretcher.h"

#include "stretch/RubberBandStretcher.h"
#include "stretch/SoundTouchStretcher.h"

#include <algorithm>
#include <vector>

namespace lentara {

namespace {

// Chooses the stretcher for a requested quality, and supplies a plain queue with the same
// interface for audio that needs no stretching. The queue appends pushed frames to one vector and
// advances a read position as they are pulled; frames already read stay in the vector until the
// next push or a reset.
class PassThrough final : public TimeStretcher {
public:
    void setRate(double) override {}
    void setPitch(double) override {}
    void reset() override {
        m_frames.clear();
        m_read = 0;
    }
    void push(const float* frames, size_t count) override {
        if (m_read > 0) {
            // Positions count frames and the vector counts floats, hence the factor 2. Erasing
            // here rather than in pull moves the unread rest once per push, however many small
            // pulls came between.
            m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<ptrdiff_t>(2 * m_read));
            m_read = 0;
        }
        m_frames.insert(m_frames.end(), frames, frames + 2 * count);
    }
    void finish() override {}
    size_t available() const override { return m_frames.size() / 2 - m_read; }
    size_t pull(float* frames, size_t maxCount) override {
        const size_t n = std::min(maxCount, available());
        std::copy_n(m_frames.data() + 2 * m_read, 2 * n, frames);
        m_read += n;
        return n;
    }

private:
    std::vector<float> m_frames;
    size_t m_read = 0;
};

} // namespace

std::unique_ptr<TimeStretcher> makeTimeStretcher(TimeStretchQuality quality, int sampleRate) {
    if (quality == TimeStretchQuality::spectral)
        return std::make_unique<RubberBandStretcher>(sampleRate);
    return std::make_unique<SoundTouchStretcher>(sampleRate);
}

std::unique_ptr<TimeStretcher> makePassThrough() {
    return std::make_unique<PassThrough>();
}

} // namespace lentara
