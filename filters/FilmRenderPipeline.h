#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/ParallelFor.h"
#include "image/Progress.h"
#include "render/RenderPipeline.h"
#include "render/RenderStage.h"

class FilterParameters;

// What both film filters' pipelines, stages and tasks share: the block size, the grain seed, the input margin,
// the sample scale of the float work image and the copy of the input into an output square.

// The grain seed a filter's pipelines are built with. Read once per filter object, so its three pipelines
// agree: the preview (8-bit pipeline) then shows the grain the final render of a 16-bit image gives.
namespace FilmRenderSeed {
// The millisecond of the time of day, or the fixed seed while one is set.
int Take();
// Makes Take() answer `seed` until ClearFixed(); for renders that must be compared.
void SetFixed(int seed);
void ClearFixed();
}  // namespace FilmRenderSeed

// Edge of the blocks a final render cuts: base + 20 per point of "Favor Speed Factor" (read anew on every call,
// 50 when absent), at most base + 2000, just base for a negative factor.
int FilmBlockSize(int base);

// The document rectangle the live filter's host reports; empty without a live filter.
IntRect FilmDocumentArea();

// Pixels a block's input must reach beyond its output for the blur, sharpening and halation of `p` on a
// document of `document`'s size; never below 2 and independent of the render scale.
int FilmInputMargin(const FilterParameters& p, const IntRect& document);
int FilmInputMargin(const FilterParameters& p);

// A film filter's pipeline: one stage, the grain seed and the block base size.
template <typename T>
class FilmRenderPipeline : public RenderPipeline<T> {
public:
    FilmRenderPipeline(Filter* owner_, int seed_, int blockBase_)
        : RenderPipeline<T>(owner_), seed(seed_), blockBase(blockBase_)
    {
    }
    ~FilmRenderPipeline() override = default;

    std::vector<IntRect> DivideIntoBlocks(const IntRect& area) const override
    {
        return area.DivideIntoBlocks(FilmBlockSize(blockBase));
    }

    const int seed;
    const int blockBase;

protected:
    // Appends a Stage made for this pipeline; nothing stays behind when allocation fails.
    template <typename Stage>
    void AppendStage()
    {
        std::unique_ptr<Stage> made(new Stage(this));
        boost::shared_ptr<RenderStage<T>> held(made.get());
        made.release();
        this->stages.push_back(held);
    }
};

// A film filter's stage: keeps its pipeline and asks for the film input margin around each block.
template <typename T>
class FilmRenderStage : public RenderStage<T> {
public:
    explicit FilmRenderStage(RenderPipeline<T>* pipeline_) : pipeline(pipeline_) {}
    ~FilmRenderStage() override = default;

    void InputAreaDesired(const IntRect& outputArea, const IntRect& selection, const RenderParameters<T>* parameters,
                          Vector2<int>& layerSize, IntRect& inputArea) override
    {
        (void)selection;
        (void)layerSize;
        const int margin = parameters && parameters->parameters ? FilmInputMargin(*parameters->parameters) : 2;
        inputArea = outputArea.Expanded(margin);
    }

    RenderPipeline<T>* pipeline;  // not owned; outlives the stage
};

// The input a film task reads. The block's one task takes it over from the render parameters when its stage cuts
// the block, so that where the input reaches far beyond the square (wide blur and halation margins) the task can let
// the margin go once its work image is filled, rather than hold it through the focus step.
template <typename T>
class FilmTaskInput {
public:
    // Takes the parameters' input; they keep none.
    void Take(RenderParameters<T>* p)
    {
        if (!p) return;
        held = p->input;
        p->input.reset();
    }

    // The input to read: the one taken, else the parameters' (null when neither has one).
    const Image<T>* Get(const RenderParameters<T>* p) const
    {
        if (held) return held.get();
        return p ? p->input.get() : nullptr;
    }

    // Keeps only a copy over `square` where the taken input covers more than twice the part of it over `square` and
    // nothing else holds it, so that its memory goes now; otherwise keeps it all.
    void KeepSquare(const IntRect& square)
    {
        if (!held || held.use_count() != 1) return;
        const IntRect kept = square.Intersection(held->Bounds());
        if (kept.IsEmpty() || held->Bounds().Area() <= 2 * kept.Area()) return;
        const boost::shared_ptr<Image<T>> copy = boost::make_shared<Image<T>>(held->Organization(), kept);
        ParallelCopyOverlap(*held, *copy);
        held = copy;
    }

private:
    boost::shared_ptr<Image<T>> held;
};

// The film stages' cut: one task over the whole block, which takes the stage's input.
template <typename T, typename Stage, typename Task>
std::vector<boost::shared_ptr<RenderStageTask<T>>> FilmBlockTask(RenderParameters<T>* p, Stage* stage)
{
    std::vector<boost::shared_ptr<RenderStageTask<T>>> tasks = DivideIntoSquares<T, Stage, Task>(1, p, stage);
    static_cast<Task*>(tasks.front().get())->input.Take(p);
    return tasks;
}

// The seed of the film pipeline that owns the task's stage (0 when the task belongs to none).
template <typename T>
int FilmPipelineSeed(const RenderStageTask<T>& task)
{
    const auto* stage = dynamic_cast<const FilmRenderStage<T>*>(task.stage);
    if (!stage) return 0;
    const auto* pipeline = dynamic_cast<const FilmRenderPipeline<T>*>(stage->pipeline);
    return pipeline ? pipeline->seed : 0;
}

// The grain seed of a task: its pipeline's seed plus the position of the current file of a batch.
template <typename T>
int FilmGrainSeed(const RenderStageTask<T>& task);

// The float work image's scale: 8-bit v is v / 255, 16-bit v / 32768, float unchanged.
template <typename T>
struct FilmSamples;
template <>
struct FilmSamples<unsigned char> {
    static float ToUnit(unsigned char v) { return static_cast<float>(v) / 255.0f; }
    // 0 below 0 (and for NaN), else min(1, x) on the sample scale truncated.
    static unsigned char FromUnit(float x)
    {
        return !(x >= 0.0f) ? 0 : static_cast<unsigned char>((x < 1.0f ? x : 1.0f) * 255.0f);
    }
};
template <>
struct FilmSamples<unsigned short> {
    static float ToUnit(unsigned short v) { return static_cast<float>(v) / 32768.0f; }
    static unsigned short FromUnit(float x)
    {
        return !(x >= 0.0f) ? 0 : static_cast<unsigned short>((x < 1.0f ? x : 1.0f) * 32768.0f);
    }
};
template <>
struct FilmSamples<float> {
    static float ToUnit(float v) { return v; }
    static float FromUnit(float x) { return x; }
};

// Copies input into output over their overlap: whole pixels when the organisations match; the colour samples and
// the alpha each to their place when only the alpha position differs; otherwise the output's colour samples from
// the start of each input pixel, the output's alpha left as it is.
template <typename T>
void FilmCopyInput(const Image<T>& input, Image<T>& output)
{
    const IntRect r = input.Bounds().Intersection(output.Bounds());
    if (r.IsEmpty()) return;
    const PixelOrganization in = input.Organization();
    const PixelOrganization out = output.Organization();
    const bool matching = in.Matches(out);
    if (matching && (!in.hasAlpha || in.alphaLast == out.alphaLast) && in.samplesPerPixel == out.samplesPerPixel) {
        const size_t count = static_cast<size_t>(r.Width()) * static_cast<size_t>(out.samplesPerPixel);
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(output.PixelAt(r.left, y), input.PixelAt(r.left, y), count * sizeof(T));
        return;
    }
    const bool movedAlpha = matching && in.hasAlpha;
    const int colors = out.colorChannels < in.samplesPerPixel ? out.colorChannels : in.samplesPerPixel;
    for (int y = r.top; y < r.bottom; ++y) {
        const T* s = input.PixelAt(r.left, y);
        T* d = output.PixelAt(r.left, y);
        for (int x = r.left; x < r.right; ++x, s += input.pixelStep, d += output.pixelStep) {
            if (movedAlpha) {
                for (int c = 0; c < out.colorChannels; ++c) d[out.ColorIndex(c)] = s[in.ColorIndex(c)];
                d[out.AlphaIndex()] = s[in.AlphaIndex()];
            } else {
                for (int c = 0; c < colors; ++c) d[out.ColorIndex(c)] = s[c];
            }
        }
    }
}

// One step of a run over bands: it works on the rows of `band` (whole rows of the run's area) and reports fractions
// of them into the range it is given. `range` is the step's share of the task's progress; null for a step that
// reports nothing. The ranges of one run share their parent.
struct FilmBandStep {
    ProgressRange* range;
    std::function<void(const IntRect& band, ProgressRange& bandRange)> run;
};

// Runs the steps over `area` band by band, bands side by side: each band goes through every step in order while its
// pixels are still in the cache. `rowSamples` sizes the bands. Progress, from the calling thread: the first range's
// start, plus for each step begun the gap before its range and its range's share of the rows it has reported
// done; on one band these are the values the steps would report run one after another.
void FilmRunInBands(const IntRect& area, long long rowSamples, const std::vector<FilmBandStep>& steps);
