// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace lentara {

// A pending delayed task. Destroying the handle cancels the task if it has not run yet. The task
// must not destroy its own handle while it runs.
class ScheduledTask {
public:
    virtual ~ScheduledTask() = default;
};

// Runs cancellable tasks on the main thread after a delay measured on a monotonic clock. Tests
// substitute a scheduler whose time they advance by hand.
class TaskScheduler {
public:
    virtual ~TaskScheduler() = default;

    // Runs `task` once, on the main thread, `delay` from now unless the handle is destroyed first.
    virtual std::unique_ptr<ScheduledTask> runAfter(std::chrono::milliseconds delay,
                                                    std::function<void()> task) = 0;

    // The application's scheduler, driven by the main thread's event loop.
    static TaskScheduler& mainThread();
};

} // namespace lentara
