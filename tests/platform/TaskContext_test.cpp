/*
 * Drives a small coroutine through two one-second sleeps on a manual clock, once cancelled midway
 * and once run to its end.
 */
#include "platform/TaskContext.h"
#include "support/ManualClock.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The context is taken by value so that the coroutine frame keeps its own copy; the clock and the
// vector are references and must outlive the job.
QCoro::Task<> sleepTwice(ManualClock& clock, TaskContext context, std::vector<double>& wokeAt)
{
    const TaskFinisher finisher(context);
    for (int i = 0; i < 2; ++i) {
        co_await context.sleep(clock, 1.0);
        wokeAt.push_back(clock.uptime());
        // A cancelled sleep returns like a finished one, so the job has to ask after each wake.
        if (context.isCancelled())
            co_return;
    }
}

TEST(TaskContext, SleepsOnTheClockAndACancelEndsTheSleepAtOnce)
{
    ManualClock clock;
    const double start = clock.uptime();
    std::vector<double> wokeAt;
    auto [handle, context] = TaskContext::make();
    sleepTwice(clock, context, wokeAt);
    EXPECT_TRUE(handle.isPending());
    clock.advance(1.0);
    EXPECT_EQ(wokeAt, std::vector<double> { start + 1.0 });
    clock.advance(0.5);
    handle = TaskHandle(); // cancels mid-sleep: the job wakes now and stops
    // The second sleep was due at start + 2.0; the cancel ended it at 1.5.
    EXPECT_EQ(wokeAt, (std::vector<double> { start + 1.0, start + 1.5 }));
    EXPECT_EQ(clock.pendingCount(), 0);

    // A job that runs to its end no longer reads as pending.
    std::vector<double> finished;
    auto [second, secondContext] = TaskContext::make();
    sleepTwice(clock, secondContext, finished);
    // The second sleep only begins during this advance, and still ends within it.
    clock.advance(2.0);
    EXPECT_EQ(finished.size(), 2u);
    EXPECT_FALSE(second.isPending());
}

} // namespace
