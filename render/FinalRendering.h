#pragma once

#include <QReadWriteLock>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <exception>
#include <new>

#include "image/KvResult.h"
#include "image/Progress.h"
#include "image/RenderExceptions.h"
#include "render/RenderStage.h"

// The final render's process-wide cancellation flag. Tasks read it under the read lock; the render's thread
// raises it under the write lock when the host reports cancellation and clears it, unlocked, at the start of a
// render while no task runs. It is never cleared at the end of a render.
class FinalRenderingAbort : public AbortTester {
public:
    bool Test() const override;
    // Throws RenderAbortException (after the lock is released) when the flag is raised.
    void TestThrow() const override;
    ~FinalRenderingAbort() override = default;

    // The plain clearing store at the start of a render.
    static void Clear();
    // Raises the flag under the write lock.
    static void Raise();

    // Atomic because the unlocked clearing store may meet readers; relaxed order is enough.
    static std::atomic<bool> rendering_aborted_flag;
    static QReadWriteLock lock;
};

// Turns the position inside the current block into the whole render's progress in units of 1/scale; the value
// never decreases. Updated and read on the final render's thread only.
class FinalRenderingProgress : public ProgressUpdateSink {
public:
    FinalRenderingProgress() = default;
    FinalRenderingProgress(int32_t progress_, int32_t blockIndex_, int32_t blockCount_, int32_t scale_)
        : progress(progress_), blockIndex(blockIndex_), blockCount(blockCount_), scale(scale_)
    {
    }
    // x: the position inside block `blockIndex`, 0 to 1.
    void Update(double x) override;
    ~FinalRenderingProgress() override = default;

    int32_t progress = 0;
    int32_t blockIndex = 0;
    int32_t blockCount = 0;
    int32_t scale = 1000;
};

// One task's completed fraction: written by the task's thread, read by the renderer's thread.
class RenderStageTaskProgress : public ProgressUpdateSink {
public:
    void Update(double x) override { fraction.store(x, std::memory_order_relaxed); }  // no clamping
    double Fraction() const { return fraction.load(std::memory_order_relaxed); }
    ~RenderStageTaskProgress() override = default;

    std::atomic<double> fraction{0.0};
};

// The final render's task functor: the boundary at which a task's failure becomes a code. Cancellation gives 1;
// any other exception, std::bad_alloc included, -1. No exception gets out.
template <typename T>
class ProcessTask {
public:
    using argument_type = boost::shared_ptr<RenderStageTask<T>>;
    using result_type = KvResult;

    virtual ~ProcessTask() = default;

    virtual KvResult operator()(boost::shared_ptr<RenderStageTask<T>> task) const
    {
        try {
            if (task) task->Process();
            return KvResult(KV_RESULT_SUCCESS);
        } catch (const RenderAbortException&) {
            return KvResult(KV_RESULT_ABORTED);
        } catch (...) {
            return KvResult(KV_RESULT_GENERAL_ERROR);
        }
    }
};

// Folds one task's code into a stage's total, which starts at 0: -108 over -1 over 1 over 0, in any order of
// arrival. Runs under a sequential reduction.
inline void ReduceTaskResults(KvResult& total, const KvResult& result)
{
    switch (result.code) {
    case KV_RESULT_GENERAL_ERROR:
        if (total.code == KV_RESULT_SUCCESS || total.code == KV_RESULT_ABORTED) total = result;
        break;
    case KV_RESULT_ABORTED:
        if (total.code == KV_RESULT_SUCCESS) total = result;
        break;
    case KV_RESULT_OUT_OF_MEMORY:
        total = result;
        break;
    default:
        break;
    }
}
