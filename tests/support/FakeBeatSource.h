// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BeatSource.h"

#include <memory>
#include <vector>

namespace lentara {

// A beat source whose results the test hands out. A destroyed task is marked cancelled and its
// result is no longer delivered, as with the real source.
class FakeBeatSource final : public BeatSource {
public:
    struct Request {
        QString path;
        Handler handler;
        bool cancelled = false;
    };

    std::unique_ptr<BeatTask> analyse(const QString& path, Handler handler) override {
        auto request = std::make_shared<Request>(Request{path, std::move(handler)});
        m_requests.push_back(request);
        return std::make_unique<Task>(request);
    }

    std::size_t requestCount() const { return m_requests.size(); }
    const Request& request(std::size_t index) const { return *m_requests.at(index); }
    const Request& lastRequest() const { return *m_requests.back(); }

    // Delivers `analysis` for request `index` unless it was cancelled; whether it ran.
    bool deliver(std::size_t index, const BeatAnalysis& analysis) {
        Request& request = *m_requests.at(index);
        if (request.cancelled || !request.handler)
            return false;
        // A copy: the handler may destroy the task.
        const Handler handler = request.handler;
        handler(analysis);
        return true;
    }
    bool deliverLast(const BeatAnalysis& analysis) {
        return deliver(m_requests.size() - 1, analysis);
    }

    static BeatAnalysis finished(BeatGrid grid, Tonality tonality = {}) {
        return {BeatAnalysis::Kind::finished, std::move(grid), std::move(tonality)};
    }
    static BeatAnalysis failed() { return {BeatAnalysis::Kind::failed, {}, {}}; }

private:
    class Task final : public BeatTask {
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
