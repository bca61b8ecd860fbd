// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AssetProbe.h"

#include <memory>
#include <utility>
#include <vector>

namespace lentara {

// A probe whose results the test hands out. Each request stays pending until finish() is called
// for it; a cancelled or destroyed task never completes, as with the real probe.
class FakeAssetProbe final : public AssetProbe {
public:
    struct Request {
        QString path;
        Completion completion;
        bool cancelled = false;
    };

    std::unique_ptr<AssetProbeTask> probe(const QString& path, Completion completion) override {
        auto request = std::make_shared<Request>(Request{path, std::move(completion)});
        m_requests.push_back(request);
        return std::make_unique<Task>(request);
    }

    std::size_t requestCount() const { return m_requests.size(); }
    const Request& request(std::size_t index) const { return *m_requests.at(index); }
    const Request& lastRequest() const { return *m_requests.back(); }

    // Delivers `result` for request `index` unless it was cancelled. Returns whether it ran.
    bool finish(std::size_t index, const AssetProbeResult& result) {
        Request& request = *m_requests.at(index);
        if (request.cancelled || !request.completion)
            return false;
        Completion completion = std::move(request.completion);
        request.completion = nullptr;
        completion(result);
        return true;
    }
    bool finishLast(const AssetProbeResult& result) {
        return finish(m_requests.size() - 1, result);
    }

private:
    class Task final : public AssetProbeTask {
    public:
        explicit Task(std::shared_ptr<Request> request)
            : m_request(std::move(request)) {}
        ~Task() override { cancel(); }
        void cancel() override { m_request->cancelled = true; }

    private:
        std::shared_ptr<Request> m_request;
    };

    std::vector<std::shared_ptr<Request>> m_requests;
};

} // namespace lentara
