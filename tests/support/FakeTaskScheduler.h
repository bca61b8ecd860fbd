// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TaskScheduler.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace lentara {

// A scheduler whose clock moves only when the test advances it.
class FakeTaskScheduler final : public TaskScheduler {
public:
    std::unique_ptr<ScheduledTask> runAfter(std::chrono::milliseconds delay,
                                            std::function<void()> task) override {
        // Inside a running task m_now is that task's due time. During advance(100) from 0, a task
        // due at 30 that schedules another after 50 makes it due at 80, and it runs in the same
        // call.
        auto entry = std::make_shared<Entry>(Entry{m_now + delay, std::move(task)});
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    std::chrono::milliseconds now() const { return m_now; }

    // Moves the clock forward, running every due task in the order of its due time.
    void advance(std::chrono::milliseconds by) {
        const std::chrono::milliseconds until = m_now + by;
        for (;;) {
            std::erase_if(m_entries, [](const auto& e) { return e->cancelled || !e->task; });
            // Of equal due times the first in the list wins, so ties run in the order they were
            // scheduled.
            auto next =
                std::min_element(m_entries.begin(), m_entries.end(),
                                 [](const auto& a, const auto& b) { return a->due < b->due; });
            if (next == m_entries.end() || (*next)->due > until)
                break;
            // A copy of the pointer, because the task may call runAfter() and invalidate the
            // iterator.
            std::shared_ptr<Entry> entry = *next;
            m_now = entry->due;
            std::function<void()> task = std::move(entry->task);
            // Cleared before the call, so the entry no longer counts as pending while its task
            // runs and is erased on the next pass.
            entry->task = nullptr;
            task();
        }
        m_now = until;
    }

    // Tasks scheduled and neither run nor cancelled.
    std::size_t pendingCount() const {
        // Finished and cancelled entries stay in the list until advance() erases them, so its size
        // would be too high.
        return std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto& e) { return !e->cancelled && e->task; });
    }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> task;
        bool cancelled = false;
    };

    class Handle final : public ScheduledTask {
    public:
        explicit Handle(std::shared_ptr<Entry> entry)
            : m_entry(std::move(entry)) {}
        // Dropping the handle cancels the task, so a caller must keep it for as long as the task
        // should run.
        ~Handle() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::chrono::milliseconds m_now{0};
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace lentara
