/*
 * Holds the flag that cancels a final render and maps progress within a block to the whole render.
 * The render loop clears the flag, then raises it when the host reports a cancel; a task that
 * calls TestThrow leaves by exception, which ProcessTask turns into a result code.
 */
#include "render/FinalRendering.h"

#include <QReadLocker>
#include <QWriteLocker>
#include <cmath>
#include <limits>

std::atomic<bool> FinalRenderingAbort::rendering_aborted_flag{false};
QReadWriteLock FinalRenderingAbort::lock;

bool FinalRenderingAbort::Test() const
{
    QReadLocker locked(&lock);
    return rendering_aborted_flag.load(std::memory_order_relaxed);
}

void FinalRenderingAbort::TestThrow() const
{
    bool aborted;
    {
        QReadLocker locked(&lock);
        aborted = rendering_aborted_flag.load(std::memory_order_relaxed);
    }
    if (aborted) throw RenderAbortException();
}

void FinalRenderingAbort::Clear() { rendering_aborted_flag.store(false, std::memory_order_relaxed); }

void FinalRenderingAbort::Raise()
{
    QWriteLocker locked(&lock);
    rendering_aborted_flag.store(true, std::memory_order_relaxed);
}

void FinalRenderingProgress::Update(double x)
{
    // With scale 1000, blockIndex 1, blockCount 4 and x 0.5 this is 1000 * 1.5 / 4 = 375.
    double v = static_cast<double>(scale) * ((static_cast<double>(blockIndex) + x) / static_cast<double>(blockCount));
    v = std::floor(v + 0.5);
    // A value no int32 holds (no blocks, a non-finite position) would be undefined to convert: keep the progress.
    if (!(v >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          v <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        return;
    const int32_t value = static_cast<int32_t>(v);
    // A later stage or a repeated poll may report a smaller position; the larger value stays.
    if (value > progress) progress = value;
}

// The pieces the renderers run, for every sample type.
template class ProcessTask<unsigned char>;
template class ProcessTask<unsigned short>;
template class ProcessTask<float>;
