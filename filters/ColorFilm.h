#pragma once

#include <QString>

#include "filters/ColorFilmRenderPipeline.h"
#include "framework/SilvaneFilter.h"

// The Color Film filter (filter id 1): its own parameters on top of the shared film parameters, its capability
// answers and its three pipelines, whose grain seed is taken once when the filter is made.
class ColorFilm : public SilvaneFilter {
public:
    ColorFilm();
    ~ColorFilm() override = default;

    bool Requires_Shape() const override { return false; }
    bool Supports_Grayscale() const override { return false; }
    int GetPreviewStartHint() const override { return 3; }
    int GetOutputLayerSupport() const override { return 3; }
    bool OutputIntensityEnabled() const override { return true; }
    // Clears p, then the shared defaults, the two fixed colours and the Color Film defaults.
    void InitializeParameters(FilterParameters& p) override;
    const char* GetFilterUniqueString() const override { return "Kelvora Silvane 3 Color Film"; }
    void RegisterParameterTypes() override;
    QString GetInternalFilterName() const override { return QStringLiteral("ColorFilm"); }
    RenderPipeline<unsigned char>& Get8BitRenderPipeline() override { return pipeline8; }
    RenderPipeline<unsigned short>& Get16BitRenderPipeline() override { return pipeline16; }
    RenderPipeline<float>& Get32BitRenderPipeline() { return pipelineFloat; }

    // The warming and cooling colours, which no control edits: fixed HSB hues at a quarter saturation.
    static void InitializeHardCodedParameters(FilterParameters& p);

    ColorFilmRenderPipeline<unsigned char> pipeline8;
    ColorFilmRenderPipeline<unsigned short> pipeline16;
    ColorFilmRenderPipeline<float> pipelineFloat;

private:
    // The three pipelines share one seed.
    explicit ColorFilm(int seed);
};

// Makes the filter factory build a ColorFilm for filter id 1.
void RegisterColorFilmFilter();
