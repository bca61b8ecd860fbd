// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WaveformSource.h"

#include <cmath>
#include <memory>
#include <vector>

namespace lentara {

// A waveform source whose updates the test hands out. A destroyed task is marked cancelled and
// its updates are no longer delivered, as with the real source.
class FakeWaveformSource final : public WaveformSource {
public:
    struct Request {
        QString path;
        double duration = 0;
        Handler handler;
        bool cancelled = false;
    };

    std::unique_ptr<WaveformTask> compute(const QString& path, double duration,
                                          Handler handler) override {
        auto request = std::make_shared<Request>(Request{path, duration, std::move(handler)});
        m_requests.push_back(request);
        return std::make_unique<Task>(request);
    }

    std::size_t requestCount() const { return m_requests.size(); }
    const Request& request(std::size_t index) const { return *m_requests.at(index); }
    const Request& lastRequest() const { return *m_requests.back(); }

    // Delivers `update` for request `index` unless it was cancelled; whether it ran.
    bool deliver(std::size_t index, const WaveformUpdate& update) {
        Request& request = *m_requests.at(index);
        if (request.cancelled || !request.handler)
            return false;
        const Handler handler = request.handler;
        handler(update);
        return true;
    }
    bool deliverLast(const WaveformUpdate& update) {
        return deliver(m_requests.size() - 1, update);
    }

    // Updates for a file at 1000 frames per second (one frame per millisecond; 5 per bin).
    static constexpr WaveformGrid kGrid{1000, 5};

    static WaveformUpdate coarse(std::vector<CoarsePoint> points) {
        WaveformUpdate u;
        u.kind = WaveformUpdate::Kind::coarse;
        u.grid = kGrid;
        u.coarse = std::move(points);
        return u;
    }
    static WaveformUpdate exact(int64_t firstBin, std::vector<PeakLevel> bins) {
        WaveformUpdate u;
        u.kind = WaveformUpdate::Kind::exact;
        u.grid = kGrid;
        u.firstBin = firstBin;
        u.bins = std::move(bins);
        return u;
    }
    static WaveformUpdate finished(int64_t totalFrames) {
        WaveformUpdate u;
        u.kind = WaveformUpdate::Kind::finished;
        u.grid = kGrid;
        u.totalFrames = totalFrames;
        return u;
    }
    static WaveformUpdate failed() {
        WaveformUpdate u;
        u.kind = WaveformUpdate::Kind::failed;
        return u;
    }
    // The exact bins of `seconds` of a song-like shape: a quiet intro, verses, louder choruses,
    // a quiet bridge and a fade at the end; phrases and beats of varying strength.
    static std::vector<PeakLevel> musicBins(double seconds) {
        struct Section {
            double until; // share of the whole
            double from;
            double to;
        };
        static const Section kSections[] = {
            {0.05, 0.2, 0.3},   {0.28, 0.5, 0.6},  {0.37, 0.85, 0.9}, {0.45, 0.16, 0.2},
            {0.68, 0.55, 0.62}, {0.84, 0.9, 0.95}, {1.0, 0.6, 0.03}};
        // 0…1, the same for the same `n`.
        auto hash = [](uint64_t n) {
            uint32_t h = static_cast<uint32_t>(n * 2654435761u) ^ 0x9e3779b9u;
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            return static_cast<double>(h) / 4294967296.0;
        };
        const double bin = kGrid.binSeconds();
        const auto count = static_cast<size_t>(std::ceil(seconds / bin));
        std::vector<PeakLevel> bins(count);
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) * bin;
            const double share = t / seconds;
            double start = 0;
            double level = 0;
            for (const Section& s : kSections) {
                if (share < s.until) {
                    level = s.from + (s.to - s.from) * (share - start) / (s.until - start);
                    break;
                }
                start = s.until;
            }
            const auto beat = static_cast<uint64_t>(t / 0.5);
            const double phrase = 0.7 + 0.3 * hash(static_cast<uint64_t>(t / 6.0) + 7);
            const double strength = 0.75 + 0.25 * hash(beat);
            // Each beat strikes and decays to half.
            const double decay = 0.5 + 0.5 * std::exp(-(t - static_cast<double>(beat) * 0.5) / 0.1);
            const double grain = 0.88 + 0.12 * hash(i + 1000003);
            bins[i] = toPeakLevel(
                static_cast<float>(std::min(level * phrase * strength * decay * grain, 1.0)));
        }
        return bins;
    }

private:
    class Task final : public WaveformTask {
    public:
        explicit Task(std::shared_ptr<Request> request)
            : m_request(std::move(request)) {}
        ~Task() override { m_request->cancelled = true; }

    private:
        std::shared_ptr<Request> m_request;
    };

    std::vector<std::shared_ptr<Request>> m_requests;
};

} // namespace lentara
