#pragma once

#include <boost/shared_ptr.hpp>
#include <vector>

#include "filters/FilmRenderPipeline.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"
#include "render/RenderStage.h"

class BlackAndWhite;

// One Black and White block (or square of it): channel-mixer gray, vignette, curve, focus with halation, grain,
// toning with the output intensity, dust and scratches, mask. Works on a float gray work image over the square
// plus the stage's margin and writes only its own square of the output.
template <typename T>
class BlackAndWhiteMainRenderStageTask : public TileRenderStageTask<T> {
public:
    BlackAndWhiteMainRenderStageTask(RenderStage<T>* stage_, RenderParameters<T>* parameters_)
        : TileRenderStageTask<T>(stage_, parameters_)
    {
    }
    ~BlackAndWhiteMainRenderStageTask() override = default;

    // Does nothing without an output view.
    void Process() override;

    FilmTaskInput<T> input;  // the stage's input, taken when the stage cuts the block

    // Fills the work image's gray (and alpha) from the input through the channel mixer and colour contrast.
    void ConvertToGray(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
    // The master tone curve, with push processing added to its contrast, on the gray samples.
    void ApplyCurve(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
    // Fractal film grain on the gray samples, seeded by the pipeline and the current file.
    void ApplyGrain(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
    // Tones the gray with the two inks and blends it into the output by the output intensity.
    void ApplyInkColor(RenderParameters<T>* p, ProgressRange& range, const Image<float>& work, Image<T>& output);
};

// The single stage of the Black and White pipeline: grows each block by the film margin.
template <typename T>
class BlackAndWhiteMainRenderStage : public FilmRenderStage<T> {
public:
    explicit BlackAndWhiteMainRenderStage(RenderPipeline<T>* pipeline_) : FilmRenderStage<T>(pipeline_) {}
    ~BlackAndWhiteMainRenderStage() override = default;

    // One task over the whole block, whatever the number asked for: its steps spread their rows and lines over
    // the threads themselves, so the blur sees the whole block and no square's margin is worked more than once.
    // The task takes the input over from the parameters.
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int n, RenderParameters<T>* p) override
    {
        (void)n;
        return FilmBlockTask<T, BlackAndWhiteMainRenderStage<T>, BlackAndWhiteMainRenderStageTask<T>>(p, this);
    }
};

// The Black and White pipeline of one sample type: its one stage and blocks of 1500 to 3500 pixels.
template <typename T>
class BlackAndWhiteRenderPipeline : public FilmRenderPipeline<T> {
public:
    static constexpr int BlockBase = 1500;

    BlackAndWhiteRenderPipeline(BlackAndWhite* filter, int seed_);
    ~BlackAndWhiteRenderPipeline() override = default;
};
