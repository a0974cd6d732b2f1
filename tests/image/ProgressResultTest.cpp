/*
 * Checks how nested progress ranges rescale a value on its way to the sink, and which exception
 * type a result code turns into.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "image/KvResult.h"
#include "image/Progress.h"
#include "image/RenderExceptions.h"
#include "tests/support/TestAbort.h"

namespace {

using TestSupport::RecordingSink;

TEST(Progress, RangesMapIntoTheirParent)
{
    RecordingSink sink;
    ProgressRange quarter(&sink, 0.25, 0.5);
    quarter.Update(0.5);
    ProgressRange outer(&sink, 0.0, 0.5);
    ProgressRange inner(&outer, 0.5, 1.0);
    // Each level maps linearly: 1.0 becomes 1.0 in outer and 0.5 in the sink, 0.0 becomes 0.5 and
    // then 0.25, and 2.0 becomes 1.5 and then 0.75.
    inner.Update(1.0);
    inner.Update(0.0);
    inner.Update(2.0);  // no clamping
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.375);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.5);
    EXPECT_DOUBLE_EQ(sink.values[2], 0.25);
    EXPECT_DOUBLE_EQ(sink.values[3], 0.75);
    ProgressRange orphan(nullptr, 0, 1);
    orphan.Update(0.5);  // a null parent receives nothing
}

TEST(KvResult, ThrowIfNotSucceeded)
{
    EXPECT_NO_THROW(KvResult(0).ThrowIfNotSucceeded());
    EXPECT_THROW(KvResult(1).ThrowIfNotSucceeded(), RenderAbortException);
    EXPECT_THROW(KvResult(-108).ThrowIfNotSucceeded(), std::bad_alloc);
    // Codes without a meaning of their own must give the general exception. The abort type is
    // caught first so that it cannot pass as a general one.
    for (int code : {-1, 2, 7, -2}) {
        try {
            KvResult(code).ThrowIfNotSucceeded();
            ADD_FAILURE() << code << " did not throw";
        } catch (const RenderAbortException&) {
            ADD_FAILURE() << code << " threw the abort exception";
        } catch (const RenderException&) {
        }
    }
    EXPECT_TRUE(KvResult().Succeeded());
    EXPECT_EQ(KvResult(KV_RESULT_OUT_OF_MEMORY).code, -108);
}

}  // namespace
