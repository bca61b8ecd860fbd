// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SpectrumSource.h"

#include <memory>
#include <vector>

namespace lentara {

// A spectrum source that records what is asked of it and answers when the test says. A destroyed
// task is marked closed and answers no more, as with the real source.
class FakeSpectrumSource final : public SpectrumSource {
public:
    struct Session {
        QString path;
        Handler handler;
        std::vector<double> requests;
        bool closed = false;
    };

    std::unique_ptr<SpectrumTask> open(const QString& path, Handler handler) override {
        auto session = std::make_shared<Session>(Session{path, std::move(handler), {}, false});
        m_sessions.push_back(session);
        return std::make_unique<Task>(session);
    }

    size_t sessionCount() const { return m_sessions.size(); }
    Session& session(size_t index) const { return *m_sessions.at(index); }
    Session& last() const { return *m_sessions.back(); }
    // Sessions not yet closed.
    int openSessions() const {
        int count = 0;
        for (const auto& s : m_sessions)
            count += !s->closed;
        return count;
    }

    // Answers the last session's latest request with `notes` (pitches, at -20 dB); whether it
    // was open.
    bool answerNotes(const std::vector<double>& pitches) {
        Session& s = last();
        if (s.closed || s.requests.empty())
            return false;
        NoteSpectrum spectrum;
        spectrum.seconds = s.requests.back();
        spectrum.levels.assign(NoteSpectrum::kBins, -80.0f);
        for (const double pitch : pitches)
            spectrum.notes.push_back({pitch, -20.0f});
        const Handler handler = s.handler;
        handler(spectrum);
        return true;
    }

    // Answers the last session's latest request with `spectrum` as it is (its time set to the
    // request's); whether it was open.
    bool answer(NoteSpectrum spectrum) {
        Session& s = last();
        if (s.closed || s.requests.empty())
            return false;
        spectrum.seconds = s.requests.back();
        const Handler handler = s.handler;
        handler(spectrum);
        return true;
    }

private:
    class Task final : public SpectrumTask {
    public:
        explicit Task(std::shared_ptr<Session> session)
            : m_session(std::move(session)) {}
        ~Task() override { m_session->closed = true; }
        void request(double seconds) override { m_session->requests.push_back(seconds); }

    private:
        std::shared_ptr<Session> m_session;
    };

    std::vector<std::shared_ptr<Session>> m_sessions;
};

} // namespace lentara
