// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhraseSource.h"

#include <memory>
#include <vector>

namespace lentara {

// A phrase source whose results the test hands out. A destroyed task is marked cancelled and its
// result is no longer delivered, as with the real source.
class FakePhraseSource final : public PhraseSource {
public:
    struct Request {
        QString path;
        Handler handler;
        bool cancelled = false;
    };

    std::unique_ptr<PhraseTask> findPhrases(const QString& path, Handler handler) override {
        auto request = std::make_shared<Request>(Request{path, std::move(handler)});
        m_requests.push_back(request);
        return std::make_unique<Task>(request);
    }

    std::size_t requestCount() const { return m_requests.size(); }
    const Request& lastRequest() const { return *m_requests.back(); }

    // Delivers `analysis` for the last request unless it was cancelled; whether it ran.
    bool deliverLast(const PhraseAnalysis& analysis) {
        Request& request = *m_requests.back();
        if (request.cancelled || !request.handler)
            return false;
        const Handler handler = request.handler;
        handler(analysis);
        return true;
    }

    // Phrases starting at `starts`, each after a pause of `pause` seconds.
    static PhraseAnalysis found(std::vector<double> starts, double pause = 0.5) {
        PhraseAnalysis analysis;
        analysis.kind = PhraseAnalysis::Kind::finished;
        analysis.pauses.assign(starts.size(), pause);
        analysis.starts = std::move(starts);
        return analysis;
    }

private:
    class Task final : public PhraseTask {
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
