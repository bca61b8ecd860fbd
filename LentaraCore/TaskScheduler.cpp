// SPDX-License-Identifier: GPL-3.0-or-later
#include "TaskScheduler.h"

#include <QTimer>

namespace lentara {

namespace {

// Delivers delayed callbacks through Qt's event loop. mainThread() hands out one shared scheduler,
// whose runAfter() returns a handle that owns a single-shot timer, so destroying the handle
// destroys the timer and with it the pending call.
class TimerTask final : public ScheduledTask {
public:
    TimerTask(std::chrono::milliseconds delay, std::function<void()> task) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [task = std::move(task)] { task(); });
        // The timeout arrives only through an event loop in the thread that created the timer.
        m_timer.start(delay);
    }

private:
    QTimer m_timer;
};

class EventLoopScheduler final : public TaskScheduler {
public:
    std::unique_ptr<ScheduledTask> runAfter(std::chrono::milliseconds delay,
                                            std::function<void()> task) override {
        return std::make_unique<TimerTask>(delay, std::move(task));
    }
};

} // namespace

TaskScheduler& TaskScheduler::mainThread() {
    static EventLoopScheduler scheduler;
    return scheduler;
}

} // namespace lentara
