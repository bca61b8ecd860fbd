// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/HitFollower.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace lentara {

namespace {

// Runs of the timeline in one chunk of the output, at most: blocks of 256 frames in a chunk of
// 1024 make far fewer, even with a seam and a count-in in it.
constexpr size_t kRunsPerChunk = 16;

} // namespace

void HitFollower::reset() noexcept {
    m_sounding = 0;
    m_reached.reset();
}

void HitFollower::render(float* out, int frames, int64_t outputFrame,
                         const PlaybackTimeline* timeline, const FollowHits& hits) noexcept {
    std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    if (timeline)
        startHits(outputFrame, frames, *timeline, hits);
    const int64_t end = outputFrame + frames;
    size_t kept = 0;
    for (size_t v = 0; v < m_sounding; ++v) {
        const Voice voice = m_voices[v];
        const auto length = static_cast<int64_t>(voice.sound->size());
        const int64_t from = std::max(outputFrame, voice.startFrame);
        const int64_t to = std::min(end, voice.startFrame + length);
        for (int64_t f = from; f < to; ++f) {
            const float value = (*voice.sound)[static_cast<size_t>(f - voice.startFrame)];
            const auto i = static_cast<size_t>(f - outputFrame);
            out[2 * i] += value;
            out[2 * i + 1] += value;
        }
        if (voice.startFrame + length > end)
            m_voices[kept++] = voice;
    }
    m_sounding = kept;
}

void HitFollower::startHits(int64_t outputFrame, int frames, const PlaybackTimeline& timeline,
                            const FollowHits& hits) noexcept {
    std::array<PlaybackTimeline::Segment, kRunsPerChunk> runs;
    const int64_t end = outputFrame + frames;
    const size_t count = timeline.segmentsIn(outputFrame, end, runs);
    for (const PlaybackTimeline::Segment& run : std::span(runs).first(count)) {
        const int64_t first = std::max(outputFrame, run.outputFrame);
        const int64_t last = std::min(end, run.outputFrame + run.frames);
        // Nominal source times (the position heard) tell runs that continue each other; the
        // sound, by the stretcher's lead ahead of them, places the hits.
        const double nominalFrom = run.secondsAt(first);
        const double nominalTo = run.secondsAt(last);
        const double from = nominalFrom + run.leadSeconds;
        const double to = nominalTo + run.leadSeconds;
        // Continuing the last run: from where it stopped, so that nothing sounds twice or is
        // skipped between them. After a jump, from the run's start, heard or nominal.
        const bool continues =
            m_reached && std::abs(nominalFrom - m_reached->nominal) < kContinuitySeconds;
        const double lower =
            (continues ? m_reached->sound : std::min(from, nominalFrom)) - kRoundingSeconds;
        const double upper = to - kRoundingSeconds;
        m_reached = Reached{nominalTo, to};
        if (!(run.secondsPerFrame > 0) || !(upper > lower))
            continue;
        auto hit = std::lower_bound(
            hits.hits.begin(), hits.hits.end(), lower,
            [](const FollowHits::Hit& h, double seconds) { return h.seconds < seconds; });
        for (; hit != hits.hits.end() && hit->seconds < upper; ++hit) {
            if (hit->sound >= hits.sounds.size())
                continue;
            const double offset = (hit->seconds - from) / run.secondsPerFrame;
            const int64_t frame =
                std::clamp<int64_t>(first + std::llround(offset), first, last - 1);
            startVoice(hits.sounds[hit->sound], frame);
        }
    }
}

void HitFollower::startVoice(const std::vector<float>& sound, int64_t frame) noexcept {
    if (sound.empty())
        return;
    if (m_sounding == kVoices) {
        // All in use: the oldest gives way.
        std::move(m_voices.begin() + 1, m_voices.end(), m_voices.begin());
        --m_sounding;
    }
    m_voices[m_sounding++] = Voice{&sound, frame};
}

} // namespace lentara
