#pragma once

#include <boost/shared_ptr.hpp>
#include <vector>

#include "foundation/IntRect.h"
#include "foundation/Vector2.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"

template <typename T>
class RenderStageTask;

// One step of a pipeline: says which input it needs for an output area and cuts the work into tasks.
template <typename T>
class RenderStage {
public:
    virtual ~RenderStage() = default;

    // The tasks that render parameters->output; taskCount is the number of pieces wanted.
    virtual std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int taskCount,
                                                                               RenderParameters<T>* parameters) = 0;

    // Writes the input area needed for outputArea; the base leaves inputArea as the renderer preset it (empty),
    // so such a stage gets no input image.
    virtual void InputAreaDesired(const IntRect& outputArea, const IntRect& selection,
                                  const RenderParameters<T>* parameters, Vector2<int>& layerSize, IntRect& inputArea)
    {
        (void)outputArea;
        (void)selection;
        (void)parameters;
        (void)layerSize;
        (void)inputArea;
    }

    // The stage's weight in the progress of one block.
    virtual double StageProgress(RenderParameters<T>* parameters) const
    {
        (void)parameters;
        return 1.0;
    }
};

// One piece of a stage's work, run once on a worker thread. Process() reads the record, writes only through the
// task's own output, reports 0..1 through `progress` and polls the abort tester at least once per row; it fails
// only by exceptions.
template <typename T>
class RenderStageTask {
public:
    RenderStageTask(RenderStage<T>* stage_, RenderParameters<T>* parameters_) : stage(stage_), parameters(parameters_)
    {
    }
    RenderStageTask(const RenderStageTask&) = delete;
    RenderStageTask& operator=(const RenderStageTask&) = delete;

    virtual void Process() {}
    virtual boost::shared_ptr<ProgressUpdateSink> Progress() { return progress; }
    // Set before the task starts; releases the previous sink.
    virtual void SetProgress(boost::shared_ptr<ProgressUpdateSink> sink) { progress = sink; }
    virtual ~RenderStageTask() = default;

    RenderStage<T>* stage;            // not owned
    RenderParameters<T>* parameters;  // not owned; valid while the task runs
    boost::shared_ptr<ProgressUpdateSink> progress;
};

// A task that renders one square of the output through a view of it (null when the task has no square).
template <typename T>
class TileRenderStageTask : public RenderStageTask<T> {
public:
    TileRenderStageTask(RenderStage<T>* stage_, RenderParameters<T>* parameters_)
        : RenderStageTask<T>(stage_, parameters_)
    {
    }
    ~TileRenderStageTask() override = default;

    boost::shared_ptr<Image<T>> output;
};

// A view of `square` over `image`: no pixels are copied; writing a pixel of the view writes the pixel of the same
// coordinates in the image. The view also holds the image, so its memory outlives every view of it.
template <typename T>
boost::shared_ptr<Image<T>> MakeSquareView(const boost::shared_ptr<Image<T>>& image, const IntRect& square)
{
    Image<T>* view = new Image<T>(*image, square);
    view->channelsUsed = view->colorChannels + (view->hasAlpha ? 1 : 0);
    boost::shared_ptr<Image<T>> keep = image;
    return boost::shared_ptr<Image<T>>(view, [keep](Image<T>* p) { delete p; });
}

// Cuts parameters->output into n near-square pieces, one Task(stage, parameters) per piece, in the tiling's order.
// Without an output image: one task without a view. An empty piece still yields a task, without a view.
template <typename T, typename Stage, typename Task>
std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoSquares(int n, RenderParameters<T>* parameters,
                                                                     Stage* stage)
{
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks;
    if (!parameters || !parameters->output) {
        tasks.push_back(boost::shared_ptr<RenderStageTask<T>>(new Task(stage, parameters)));
        return tasks;
    }
    // At least one piece: no tasks at all would leave the output unrendered.
    const unsigned count = n < 1 ? 1u : static_cast<unsigned>(n);
    const boost::shared_ptr<Image<T>> image = parameters->output;
    const std::vector<IntRect> squares = image->buffer.bounds.DivideIntoSquares(count);
    tasks.reserve(squares.size());
    for (const IntRect& q : squares) {
        Task* task = new Task(stage, parameters);
        boost::shared_ptr<RenderStageTask<T>> held(task);
        if (!q.IsEmpty()) task->output = MakeSquareView(image, q);
        tasks.push_back(held);
    }
    return tasks;
}
