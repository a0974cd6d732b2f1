#pragma once

#include <boost/shared_ptr.hpp>
#include <vector>

#include "filters/FilmRenderPipeline.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"
#include "render/RenderStage.h"

class ColorFilm;
class FilterParameters;

// Where each step of a Color Film square reports into the square's progress: four fixed steps, the optional
// blur and sharpening, the grain and the optional dust and scratches share it equally, in running order.
struct ColorFilmStepRanges {
    struct Range {
        double start = 0.0, end = 0.0;
    };
    Range vignette, strips, curve, colorFilter, blur, sharpen, grain, dust;

    static ColorFilmStepRanges For(const FilterParameters& p);
};

// One Color Film block (or square of it): vignette, film strips, curves, colour filter, focus without halation, clamp,
// grain, output-intensity write-back, dust and scratches, mask. Works on a float copy of the square plus the
// stage's margin in the output's organisation and writes only its own square.
template <typename T>
class ColorFilmMainRenderStageTask : public TileRenderStageTask<T> {
public:
    ColorFilmMainRenderStageTask(RenderStage<T>* stage_, RenderParameters<T>* parameters_)
        : TileRenderStageTask<T>(stage_, parameters_)
    {
    }
    ~ColorFilmMainRenderStageTask() override = default;

    // Does nothing without an output view.
    void Process() override;

    FilmTaskInput<T> input;  // the stage's input, taken when the stage cuts the block

    void FilmStrip(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
    // The red, green and blue curves, then the master curve with push processing added to its contrast.
    void GammaAndCurve(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
    void ColorFilter(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
    // Colour grain seeded by the pipeline and the current file.
    void Grain(RenderParameters<T>* p, ProgressRange& range, Image<float>& work);
};

// The single stage of the Color Film pipeline: grows each block by the film margin.
template <typename T>
class ColorFilmMainRenderStage : public FilmRenderStage<T> {
public:
    explicit ColorFilmMainRenderStage(RenderPipeline<T>* pipeline_) : FilmRenderStage<T>(pipeline_) {}
    ~ColorFilmMainRenderStage() override = default;

    // One task over the whole block, whatever the number asked for: its steps spread their rows and lines over
    // the threads themselves, so the blur sees the whole block and no square's margin is worked more than once.
    // The task takes the input over from the parameters.
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int n, RenderParameters<T>* p) override
    {
        (void)n;
        return FilmBlockTask<T, ColorFilmMainRenderStage<T>, ColorFilmMainRenderStageTask<T>>(p, this);
    }
};

// The Color Film pipeline of one sample type: its one stage and blocks of 1000 to 3000 pixels.
template <typename T>
class ColorFilmRenderPipeline : public FilmRenderPipeline<T> {
public:
    static constexpr int BlockBase = 1000;

    ColorFilmRenderPipeline(ColorFilm* filter, int seed_);
    ~ColorFilmRenderPipeline() override = default;
};
