/*
 * Checks the stopwatch and the installed-memory query. The timer adds up finished runs plus the
 * one in progress, and the tests step it through start, stop and reset with chosen readings,
 * expecting whole milliseconds back.
 */
#include <gtest/gtest.h>

#include "foundation/KvSystem.h"
#include "foundation/KvTimer.h"

// Clock readings in microseconds are handed in, so no test waits.
TEST(KvTimer, AccumulatesRunsAndIgnoresASecondStop)
{
    KvTimer t;
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.TimeElapsedAt(1000000), 0u);
    t.StartAt(100000);
    t.StopAt(105000);
    t.StartAt(200000);
    t.StopAt(203000);
    // The runs last 5000 and 3000 microseconds; the pause between them does not count.
    EXPECT_EQ(t.TimeElapsedAt(900000), 8u);
    t.StopAt(950000);
    EXPECT_EQ(t.TimeElapsedAt(990000), 8u);
}

TEST(KvTimer, StartWhileRunningRestartsAtZero)
{
    KvTimer t;
    t.StartAt(0);
    t.StartAt(7000);
    // The second start drops the 7000 microseconds already run, leaving 9000 - 7000 = 2000.
    EXPECT_EQ(t.TimeElapsedAt(9000), 2u);
    t.StopAt(10500);
    EXPECT_EQ(t.TimeElapsedAt(50000), 3u);
}

TEST(KvTimer, ResetClearsInEitherState)
{
    KvTimer stopped;
    stopped.StartAt(0);
    stopped.StopAt(5000);
    stopped.ResetAt(6000);
    EXPECT_EQ(stopped.TimeElapsedAt(6000), 0u);
    stopped.StartAt(7000);
    EXPECT_EQ(stopped.TimeElapsedAt(8000), 1u);

    KvTimer running;
    running.StartAt(0);
    // Resetting a running timer keeps it running and counts from the reset: 6500 - 5000 gives 1
    // whole millisecond.
    running.ResetAt(5000);
    EXPECT_TRUE(running.IsRunning());
    EXPECT_EQ(running.TimeElapsedAt(6500), 1u);
}

TEST(KvTimer, ElapsedIncludesTheCurrentRunInWholeMilliseconds)
{
    KvTimer t;
    t.StartAt(0);
    t.StopAt(2000);
    t.StartAt(10000);
    EXPECT_EQ(t.TimeElapsedAt(13500), 5u);
    EXPECT_EQ(t.TimeElapsedAt(10999), 2u);
    KvTimer shortRun;
    shortRun.StartAt(40);
    // The difference is 999 microseconds. Cutting each reading to milliseconds before subtracting
    // would wrongly give 1.
    EXPECT_EQ(shortRun.TimeElapsedAt(1039), 0u);
    EXPECT_EQ(shortRun.TimeElapsedAt(1040), 1u);
}

TEST(KvTimer, ClockIsMonotonic)
{
    const uint64_t a = KvTimer::NowMicroseconds();
    const uint64_t b = KvTimer::NowMicroseconds();
    EXPECT_GE(b, a);
}

TEST(KvSystem, InstalledMemory)
{
    // 4096 megabytes of 4 KiB pages.
    EXPECT_EQ(KvSystemDetail::PhysicalMemoryBytes(1048576, 4096), 4294967296LL);
    // Whole megabytes only, as the count is kept.
    EXPECT_EQ(KvSystemDetail::PhysicalMemoryBytes(1000, 4096), 3LL * 1048576);
    // A negative page count or page size yields 0, not a negative amount.
    EXPECT_EQ(KvSystemDetail::PhysicalMemoryBytes(-1, 4096), 0);
    EXPECT_EQ(KvSystemDetail::PhysicalMemoryBytes(1048576, -1), 0);
    const int64_t installed = GetPhysicalMemoryBytesInstalled();
    EXPECT_GT(installed, 0);
    EXPECT_EQ(installed % 1048576, 0);
}
