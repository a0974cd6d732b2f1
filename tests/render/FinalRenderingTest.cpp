/*
 * Checks the parts that carry a render on the thread pool: progress counting, the merging of task
 * results into one code, and the abort flag. Tasks run through ProcessTask, which turns what a
 * task throws into a KvResult code, and ReduceTaskResults then merges the codes by rank rather
 * than by arrival. FinalRenderingAbort objects share one process-wide flag, so tests that raise it
 * use the AbortFlag fixture to leave it lowered. Throwing and Polling are small tasks that supply
 * the failures and the endless work needed here.
 */
#include <gtest/gtest.h>

#include <QtConcurrent>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "render/FinalRendering.h"

namespace {

TEST(FinalRenderingProgress, BlocksOfFour)
{
    FinalRenderingProgress p(0, 0, 4, 1000);
    p.Update(0.5);
    EXPECT_EQ(p.progress, 125);
    p.Update(0.3);
    EXPECT_EQ(p.progress, 125);
    // The block index counts from 0, so finishing the last of four blocks gives 1000 * (3 + 1.0) /
    // 4 = 1000, while half of the first gave 125.
    p.blockIndex = 3;
    p.Update(1.0);
    EXPECT_EQ(p.progress, 1000);
}

TEST(FinalRenderingProgress, BlocksOfThreeNeverGoBack)
{
    FinalRenderingProgress p(0, 0, 3, 1000);
    p.Update(0.5);  // floor(1000 * (0.5 / 3) + 0.5) = floor(167.17)
    EXPECT_EQ(p.progress, 167);
    p.Update(0.2);  // would be 67
    EXPECT_EQ(p.progress, 167);
    p.Update(1.0);  // floor(333.33 + 0.5)
    EXPECT_EQ(p.progress, 333);
}

TEST(FinalRenderingProgress, ValuesNoIntHoldsKeepTheProgress)
{
    FinalRenderingProgress none(0, 0, 0, 1000);
    none.Update(0.5);
    EXPECT_EQ(none.progress, 0);
    FinalRenderingProgress p(10, 0, 2, 1000);
    p.Update(std::numeric_limits<double>::quiet_NaN());
    p.Update(std::numeric_limits<double>::infinity());
    // Half of 1000 * 1e300 is finite, yet far beyond int, so a check for NaN and infinity alone
    // would not be enough.
    p.Update(1e300);
    EXPECT_EQ(p.progress, 10);
}

TEST(RenderStageTaskProgress, HoldsWhatItIsGiven)
{
    RenderStageTaskProgress p;
    EXPECT_EQ(p.Fraction(), 0.0);
    p.Update(0.25);
    EXPECT_EQ(p.Fraction(), 0.25);
    p.Update(1.3);  // no clamping
    EXPECT_EQ(p.Fraction(), 1.3);
}

KvResult Reduce(const std::vector<int>& codes)
{
    KvResult total;
    for (int c : codes) ReduceTaskResults(total, KvResult(c));
    return total;
}

TEST(ReduceTaskResults, PrecedenceInEveryOrder)
{
    EXPECT_EQ(Reduce({}).code, 0);
    EXPECT_EQ(Reduce({0, 1, -1, 0}).code, -1);
    EXPECT_EQ(Reduce({1, 0}).code, 1);
    EXPECT_EQ(Reduce({0, 0}).code, 0);
    // Every order of {-108, -1, 1, 0} and of its subsets gives the strongest code present.
    std::vector<int> all = {-108, -1, 0, 1};
    std::sort(all.begin(), all.end());
    // Bit i of subset picks all[i], so 1 to 15 covers each non-empty choice; subset 5 picks -108
    // and 0.
    for (unsigned subset = 1; subset < 16; ++subset) {
        std::vector<int> codes;
        for (unsigned i = 0; i < 4; ++i)
            if (subset & (1u << i)) codes.push_back(all[i]);
        const auto has = [&](int c) { return std::find(codes.begin(), codes.end(), c) != codes.end(); };
        const int expected = has(-108) ? -108 : has(-1) ? -1 : has(1) ? 1 : 0;
        // next_permutation reaches every order only when it starts from the ascending one; four
        // codes give 24 rounds.
        std::sort(codes.begin(), codes.end());
        do {
            ASSERT_EQ(Reduce(codes).code, expected);
        } while (std::next_permutation(codes.begin(), codes.end()));
    }
}

TEST(ReduceTaskResults, OtherCodesLeaveTheTotal)
{
    EXPECT_EQ(Reduce({1, 7}).code, 1);
    // A negative code outside the ranked ones does not count as a failure, so the total stays 0.
    EXPECT_EQ(Reduce({-5}).code, 0);
    EXPECT_EQ(Reduce({-108, -1, 1, 0}).code, -108);
}

template <typename T>
class Throwing : public RenderStageTask<T> {
public:
    explicit Throwing(int what_) : RenderStageTask<T>(nullptr, nullptr), what(what_) {}
    void Process() override
    {
        switch (what) {
        case 1:
            throw std::bad_alloc();
        case 2:
            throw RenderAbortException();
        case 3:
            throw RenderException();
        case 4:
            throw std::runtime_error("other");
        case 5:
            throw 42;
        default:
            ran = true;
        }
    }
    int what;
    bool ran = false;
};

template <typename T>
class Functor : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(Functor, SampleTypes);

TYPED_TEST(Functor, ExceptionsBecomeCodes)
{
    using T = TypeParam;
    const ProcessTask<T> process;
    // Each pair is the value given to Throwing and the code expected: only RenderAbortException
    // becomes 1, while bad_alloc and even a thrown int become -1.
    const std::pair<int, int> cases[] = {{0, 0}, {1, -1}, {2, 1}, {3, -1}, {4, -1}, {5, -1}};
    for (const auto& c : cases) {
        auto task = boost::make_shared<Throwing<T>>(c.first);
        EXPECT_EQ(process(task).code, c.second) << c.first;
        EXPECT_EQ(task->ran, c.first == 0);
    }
}

TEST(ProcessTask, MappedReducedOverThePool)
{
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> tasks;
    for (int what : {0, 2, 0, 1, 0, 0, 2}) tasks.push_back(boost::make_shared<Throwing<unsigned char>>(what));
    // The tasks yield 0, 1, 0, -1, 0, 0, 1 and may be merged in a different order; the total is -1
    // either way because rank decides. SequentialReduce lets one thread at a time touch the total.
    const KvResult total =
        QtConcurrent::mappedReduced(tasks, ProcessTask<unsigned char>(), ReduceTaskResults,
                                    QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce)
            .result();
    EXPECT_EQ(total.code, -1);  // out of memory in a task counts as a general error here
}

// Puts the process-wide flag back to false whatever a test did.
class AbortFlag : public ::testing::Test {
protected:
    void TearDown() override { FinalRenderingAbort::Clear(); }
};

TEST_F(AbortFlag, TestThrowOnlyWithTheFlagRaised)
{
    const FinalRenderingAbort tester;
    FinalRenderingAbort::Clear();
    EXPECT_FALSE(tester.Test());
    EXPECT_NO_THROW(tester.TestThrow());
    FinalRenderingAbort::Raise();
    EXPECT_TRUE(tester.Test());
    EXPECT_TRUE(FinalRenderingAbort::rendering_aborted_flag.load());
    EXPECT_THROW(tester.TestThrow(), RenderAbortException);
    EXPECT_TRUE(tester.Test());  // testing does not clear it
    FinalRenderingAbort::Clear();
    EXPECT_NO_THROW(tester.TestThrow());
}

TEST_F(AbortFlag, EveryInstanceReadsTheSameFlag)
{
    const FinalRenderingAbort a, b;
    const AbortTester& asBase = b;
    FinalRenderingAbort::Raise();
    EXPECT_TRUE(a.Test());
    EXPECT_THROW(asBase.TestThrow(), RenderAbortException);
}

// Tasks on the pool stop once the flag is raised from the waiting thread.
class Polling : public RenderStageTask<unsigned char> {
public:
    explicit Polling(const AbortTester* t) : RenderStageTask<unsigned char>(nullptr, nullptr), tester(t) {}
    void Process() override
    {
        // The loop has no other exit than the exception, so a flag that pool threads did not see
        // would hang the test.
        for (;;) tester->TestThrow();
    }
    const AbortTester* tester;
};

TEST_F(AbortFlag, RaisingStopsRunningTasks)
{
    FinalRenderingAbort::Clear();
    const FinalRenderingAbort tester;
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(boost::make_shared<Polling>(&tester));
    QFuture<KvResult> running =
        QtConcurrent::mappedReduced(tasks, ProcessTask<unsigned char>(), ReduceTaskResults,
                                    QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    // Tasks that have not started yet meet the flag at their first check, so the result is 1
    // whether or not they were running. result() also waits, which keeps tester alive for as long
    // as the tasks point to it.
    FinalRenderingAbort::Raise();
    EXPECT_EQ(running.result().code, 1);
}

}  // namespace
