// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

#include <semaphore.h>

namespace lentara {

// Wakes a sleeping worker thread. post() is safe on the audio thread: it never blocks and takes
// no lock (a counting semaphore: an atomic, and a kernel wake-up only when someone sleeps), and
// a post made before the worker sleeps is not lost.
//
// Threads: post() from any thread; wait() from the one worker.
class WakeSignal {
public:
    WakeSignal() { sem_init(&m_semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy(&m_semaphore); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void post() noexcept { sem_post(&m_semaphore); }

    // Sleeps until a post, or at most `timeout` when given.
    void wait() noexcept {
        while (sem_wait(&m_semaphore) != 0) {
        }
    }
    void waitFor(std::chrono::steady_clock::duration timeout) noexcept {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count() +
                           deadline.tv_nsec;
        deadline.tv_sec += static_cast<time_t>(nanos / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        sem_clockwait(&m_semaphore, CLOCK_MONOTONIC, &deadline);
    }

private:
    sem_t m_semaphore{};
};

} // namespace lentara
