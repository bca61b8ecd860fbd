// SPDX-License-Identifier: GPL-3.0-or-later
#include "TaskScheduler.h"

#include "FakeTaskScheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace lentara;
using namespace std::chrono_literals;

namespace {

// Checks delayed tasks on the real main-thread scheduler, which needs a running Qt event loop, and
// on a fake one whose clock moves only through advance. In both, runAfter returns a handle that
// owns the task: while the handle lives the task can run, and resetting it cancels the task. The
// tests therefore keep each handle in a variable until the end.
class MainThreadSchedulerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "core_TaskSchedulerTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // Runs the event loop until `done` holds; the deadline only guards against a hang.
    static bool runUntil(const std::function<bool()>& done) {
        QDeadlineTimer guard(20000);
        while (!done() && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asks once more, so a timeout comes back as false.
        return done();
    }
};

TEST_F(MainThreadSchedulerTest, RunsOnceOnTheEventLoop) {
    int runs = 0;
    auto task = TaskScheduler::mainThread().runAfter(1ms, [&] { ++runs; });
    EXPECT_EQ(runs, 0); // never from inside runAfter
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    // A second turn of the loop does not run it again.
    bool markerRan = false;
    auto after = TaskScheduler::mainThread().runAfter(5ms, [&] { markerRan = true; });
    ASSERT_TRUE(runUntil([&] { return markerRan; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadSchedulerTest, DestroyedHandleNeverRuns) {
    bool cancelledRan = false;
    bool laterRan = false;
    auto cancelled = TaskScheduler::mainThread().runAfter(1ms, [&] { cancelledRan = true; });
    // Due well after the cancelled task, so once this has run the other had its chance.
    auto later = TaskScheduler::mainThread().runAfter(20ms, [&] { laterRan = true; });
    cancelled.reset();
    ASSERT_TRUE(runUntil([&] { return laterRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(FakeTaskScheduler, RunsDueTasksInOrderOfDueTime) {
    FakeTaskScheduler scheduler;
    std::vector<int> order;
    auto a = scheduler.runAfter(300ms, [&] { order.push_back(3); });
    auto b = scheduler.runAfter(100ms, [&] { order.push_back(1); });
    auto c = scheduler.runAfter(200ms, [&] { order.push_back(2); });
    auto d = scheduler.runAfter(250ms, [&] { order.push_back(99); });
    // If the reset failed, 99 would appear between 2 and 3.
    d.reset();
    scheduler.advance(299ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // 299 + 1 ms reaches 300 exactly, which already counts as due.
    scheduler.advance(1ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

} // namespace
