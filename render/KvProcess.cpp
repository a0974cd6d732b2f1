#include "render/KvProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstring>
#include <new>

#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "image/KvImageBuffer.h"
#include "image/ParallelFor.h"
#include "render/FinalRendering.h"

namespace KvProcess {

namespace {

// A block's image and its first stage's input, read and copied in before the block's turn; a failed read leaves
// its code and no input.
template <typename T>
struct StagedBlock {
    boost::shared_ptr<Image<T>> image;
    boost::shared_ptr<Image<T>> input;
    KvResult code = KV_RESULT_SUCCESS;
};

// Fresh pixel memory faulted in from all threads: left to the host's read on the render's thread, the first touch
// of a block's pages costs more than the copy itself, with every worker waiting.
template <typename T>
void FaultIn(Image<T>& image)
{
    const IntRect r = image.Bounds();
    if (r.IsEmpty()) return;
    const size_t rowBytes = static_cast<size_t>(image.buffer.rowBytes);
    ParallelFor(r.Height(), ParallelRunFor(static_cast<long long>(rowBytes / sizeof(T))),
                [&](int y) { std::memset(image.RowStart(r.top + y), 0, rowBytes); });
}

// Pixel memory kept from block to block: each image handed out is a view of a kept image at least as large,
// placed over the asked rectangle, so that a render touches fresh pages about once rather than once per block. A
// kept image is free again once no view of it is held.
template <typename T>
class BlockMemory {
public:
    BlockMemory(const PixelOrganization& o, int width, int height) : organization(o), capacity(width, height) {}

    boost::shared_ptr<Image<T>> Take(const IntRect& r)
    {
        for (const boost::shared_ptr<Image<T>>& kept : images) {
            if (kept.use_count() != 1 || kept->Width() < r.Width() || kept->Height() < r.Height()) continue;
            kept->Offset(Vector2<int>(r.left - kept->Bounds().left, r.top - kept->Bounds().top));
            return MakeSquareView(kept, r);
        }
        // Nothing free fits: the free ones go before a new one is had, so no more is held than is in use.
        std::vector<boost::shared_ptr<Image<T>>> inUse;
        for (const boost::shared_ptr<Image<T>>& kept : images)
            if (kept.use_count() != 1) inUse.push_back(kept);
        images.swap(inUse);
        inUse.clear();
        const int w = r.Width() > capacity.x ? r.Width() : capacity.x;
        const int h = r.Height() > capacity.y ? r.Height() : capacity.y;
        images.push_back(
            boost::make_shared<Image<T>>(organization, IntRect(r.left, r.top, r.left + w, r.top + h)));
        FaultIn(*images.back());
        return MakeSquareView(images.back(), r);
    }

private:
    const PixelOrganization organization;
    const Vector2<int> capacity;
    std::vector<boost::shared_ptr<Image<T>>> images;
};


// Raises the abort flag and waits for the stage's tasks when the driver leaves while they still run, so that
// nothing they use is destroyed under them.
class RunningStage {
public:
    explicit RunningStage(QFuture<KvResult>& f) : future(f) {}
    ~RunningStage()
    {
        if (!future.isFinished()) {
            FinalRenderingAbort::Raise();
            future.waitForFinished();
        }
    }

private:
    QFuture<KvResult>& future;
};

template <typename T>
KvResult Render(IHostAdapter* host, GeneralFilter* generalFilter, RenderPipeline<T>& pipeline)
{
    const boost::shared_ptr<Filter> F = generalFilter->filter;
    const PixelOrganization organization = host->GetInputOrganization();
    const IntRect layer = host->GetLayerArea();
    const IntRect selection = host->GetSelectionBoundingBox();
    const FilterParametersMap snapshot = (pGenFilter ? pGenFilter : generalFilter)->parameters;

    IntRect outputArea;
    F->OutputAreaDesired(selection, snapshot, outputArea);
    outputArea.Intersect(layer);
    const std::vector<IntRect> blocks = outputArea.IsEmpty() ? std::vector<IntRect>() : pipeline.DivideIntoBlocks(outputArea);

    FinalRenderingProgress progress(0, 0, static_cast<int32_t>(blocks.size()), 1000);
    FinalRenderingAbort abortTester;
    FinalRenderingAbort::Clear();

    boost::shared_ptr<SingleChannelImage<T>> mask;
    if (host->MaskExists()) {
        mask = boost::make_shared<SingleChannelImage<T>>(selection, T(0));
        const KvResult code = host->ReadMaskPixels(mask->Bounds(), mask->buffer);
        if (code.code != KV_RESULT_SUCCESS) return code;
    }

    RenderParameters<T> parameters;
    parameters.layerArea = layer;
    parameters.selectionArea = selection;
    parameters.renderArea = layer;
    parameters.renderSelectionArea = selection;
    parameters.mask = mask.get();
    parameters.fullResolutionMask = mask.get();
    parameters.parameters = &snapshot;
    parameters.abortTester = &abortTester;
    parameters.scale = 1.0;
    parameters.autoSelecting = generalFilter->host->AutoSelecting();
    parameters.preview = false;
    parameters.blockIndex = 0;
    parameters.blockCount = static_cast<int32_t>(blocks.size());

    Vector2<int> layerSize(layer.right - layer.left, layer.bottom - layer.top);
    const IntRect layerBox(Vector2<int>(0, 0), layerSize);
    const int threads = QThread::idealThreadCount();
    const boost::shared_ptr<RenderStage<T>> first = pipeline.stages.empty() ? nullptr : pipeline.stages.front();

    // Each block's first input, asked before any task runs; the largest block and narrow input size the kept
    // memory. An input more than twice its block is wide: wide margins cost more memory than time, so a wide input
    // is had afresh for its block (its stage may let it go early) and is not read ahead, and the block before it is
    // written before its own image is taken.
    std::vector<IntRect> firstInputs(blocks.size(), IntRect(0, 0, 0, 0));
    std::vector<bool> wide(blocks.size(), false);
    int blockWidth = 0, blockHeight = 0, inputWidth = 0, inputHeight = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        blockWidth = std::max(blockWidth, blocks[i].Width());
        blockHeight = std::max(blockHeight, blocks[i].Height());
        if (!first) continue;
        parameters.blockIndex = static_cast<int32_t>(i);
        first->InputAreaDesired(blocks[i], selection, &parameters, layerSize, firstInputs[i]);
        firstInputs[i].Intersect(layerBox);
        wide[i] = firstInputs[i].Area() > 2 * blocks[i].Area();
        if (firstInputs[i].IsEmpty() || wide[i]) continue;
        inputWidth = std::max(inputWidth, firstInputs[i].Width());
        inputHeight = std::max(inputHeight, firstInputs[i].Height());
    }
    parameters.blockIndex = 0;
    // The stages' work images come and go with every block, at the same few sizes.
    const KvImageBuffer::KeepLargeBuffers keepWorkMemory;
    BlockMemory<T> blockMemory(organization, blockWidth, blockHeight);
    BlockMemory<T> inputMemory(organization, inputWidth, inputHeight);

    // Reads block i's first input and fills its block image from it; called while the previous block's tasks run.
    auto stageBlock = [&](size_t i) {
        StagedBlock<T> staged;
        staged.image = blockMemory.Take(blocks[i]);
        if (firstInputs[i].IsEmpty()) return staged;
        if (wide[i]) {
            staged.input = boost::make_shared<Image<T>>(organization, firstInputs[i]);
            FaultIn(*staged.input);
        } else {
            staged.input = inputMemory.Take(firstInputs[i]);
        }
        staged.code = host->ReadInputPixels(staged.input->buffer);
        if (staged.code.code != KV_RESULT_SUCCESS) {
            staged.input.reset();
            return staged;
        }
        // The block starts as the unprocessed pixels.
        ParallelCopyOverlap(*staged.input, *staged.image);
        return staged;
    };

    // The last finished block; it goes to the host while the next block's tasks run.
    boost::shared_ptr<Image<T>> finished;
    auto writeFinished = [&]() -> KvResult {
        if (!finished) return KV_RESULT_SUCCESS;
        const KvResult code = host->WriteOutputPixels(finished->buffer);
        finished.reset();
        return code;
    };

    // Host calls stay on this thread, in their order per block (read, then write); each block's read and the
    // previous block's write happen while the workers render, but for wide inputs.
    StagedBlock<T> next;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (wide[i]) {
            const KvResult written = writeFinished();
            if (written.code != KV_RESULT_SUCCESS) return written;
        }
        StagedBlock<T> current = next.image ? next : stageBlock(i);
        next = StagedBlock<T>();
        if (current.code.code != KV_RESULT_SUCCESS) {
            const KvResult written = writeFinished();
            return written.code != KV_RESULT_SUCCESS ? written : current.code;
        }
        parameters.blockIndex = static_cast<int32_t>(i);
        boost::shared_ptr<Image<T>> blockImage = current.image;

        double total = 0;
        for (const auto& stage : pipeline.stages) total += stage->StageProgress(&parameters);
        double position = 0;

        for (size_t s = 0; s < pipeline.stages.size(); ++s) {
            const boost::shared_ptr<RenderStage<T>>& stage = pipeline.stages[s];
            ProgressRange range(&progress, position, position + stage->StageProgress(&parameters) / total);

            if (s == 0) {
                parameters.input = current.input;
                current.input.reset();
            } else {
                IntRect inputArea(0, 0, 0, 0);
                stage->InputAreaDesired(blocks[i], selection, &parameters, layerSize, inputArea);
                inputArea.Intersect(layerBox);
                if (!inputArea.IsEmpty()) {
                    boost::shared_ptr<Image<T>> input = boost::make_shared<Image<T>>(organization, inputArea);
                    const KvResult code = host->ReadInputPixels(input->buffer);
                    if (code.code != KV_RESULT_SUCCESS) return code;
                    parameters.input = input;
                    ParallelCopyOverlap(*input, *blockImage);
                }
            }
            parameters.output = blockImage;

            std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks = stage->DivideIntoTasks(threads, &parameters);
            std::vector<boost::shared_ptr<RenderStageTaskProgress>> fractions;
            fractions.reserve(tasks.size());
            for (auto& task : tasks) {
                fractions.push_back(boost::make_shared<RenderStageTaskProgress>());
                task->SetProgress(fractions.back());
            }

            QFuture<KvResult> future = QtConcurrent::mappedReduced<KvResult>(
                QThreadPool::globalInstance(), tasks, ProcessTask<T>(), ReduceTaskResults,
                QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
            RunningStage guard(future);
            if (s == 0) {
                const KvResult written = writeFinished();
                if (written.code != KV_RESULT_SUCCESS) return written;
            }
            if (s + 1 == pipeline.stages.size() && i + 1 < blocks.size() && !wide[i] && !wide[i + 1])
                next = stageBlock(i + 1);
            for (;;) {
                const bool done = future.isFinished();
                if (host->isStandAlone())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
                else
                    QCoreApplication::sendPostedEvents(nullptr, 0);
                if (host->CheckAbort()) FinalRenderingAbort::Raise();
                double m = 1.0;
                for (auto& task : tasks) {
                    const boost::shared_ptr<ProgressUpdateSink> sink = task->Progress();
                    if (auto* cell = dynamic_cast<RenderStageTaskProgress*>(sink.get()))
                        m = std::min(m, cell->Fraction());
                }
                range.Update(m);
                host->UpdateProgress(static_cast<double>(progress.progress) / progress.scale);
                if (done) break;
                // Let the workers run instead of spinning a core; each turn still polls and reports.
                QThread::msleep(2);
            }
            const KvResult code = future.result();
            if (code.code != KV_RESULT_SUCCESS) return code;
            // A cancel seen on the poll after the tasks ended still cancels: the block is not written.
            if (FinalRenderingAbort::rendering_aborted_flag.load(std::memory_order_relaxed)) return KV_RESULT_ABORTED;
            // Only `finished` holds the block once its stages are done, so that writing it lets its image go.
            parameters.input.reset();
            parameters.output.reset();
            position = range.end;
        }

        progress.blockIndex = static_cast<int32_t>(i + 1);
        finished = blockImage;
        if (pipeline.stages.empty()) {
            const KvResult written = writeFinished();
            if (written.code != KV_RESULT_SUCCESS) return written;
        }
    }
    {
        const KvResult written = writeFinished();
        if (written.code != KV_RESULT_SUCCESS) return written;
    }

    F->parameters = snapshot;
    return KV_RESULT_SUCCESS;
}

}  // namespace

template <typename T>
KvResult RenderLayer(IHostAdapter* host, GeneralFilter* generalFilter, RenderPipeline<T>& pipeline)
{
    try {
        return Render(host, generalFilter, pipeline);
    } catch (const std::bad_alloc&) {
        return KV_RESULT_OUT_OF_MEMORY;
    } catch (...) {
        return KV_RESULT_GENERAL_ERROR;
    }
}

KvResult ProcessImage(IHostAdapter* host, GeneralFilter* generalFilter)
{
    if (!host || !generalFilter || !generalFilter->filter) return KV_RESULT_GENERAL_ERROR;
    const boost::shared_ptr<Filter> held = generalFilter->filter;
    switch (host->GetBytesPerChannel()) {
    case 1:
        return RenderLayer<unsigned char>(host, generalFilter, held->Get8BitRenderPipeline());
    case 2:
        return RenderLayer<unsigned short>(host, generalFilter, held->Get16BitRenderPipeline());
    default:
        return KV_RESULT_GENERAL_ERROR;
    }
}

template KvResult RenderLayer<unsigned char>(IHostAdapter*, GeneralFilter*, RenderPipeline<unsigned char>&);
template KvResult RenderLayer<unsigned short>(IHostAdapter*, GeneralFilter*, RenderPipeline<unsigned short>&);

}  // namespace KvProcess
