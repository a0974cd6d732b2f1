#pragma once

#include "filters/BlackAndWhiteRenderPipeline.h"
#include "framework/SilvaneFilter.h"

// The Black and White film filter (filter index 0): a channel-mixer gray with colour contrast, the film effects,
// two toning inks, on RGB, CMYK and gray layers.
class BlackAndWhite : public SilvaneFilter {
public:
    BlackAndWhite();
    ~BlackAndWhite() override;

    bool Requires_Shape() const override { return false; }
    int GetPreviewStartHint() const override { return 3; }
    int GetOutputLayerSupport() const override { return 3; }
    bool OutputIntensityEnabled() const override { return true; }

    // Clears p, then the shared defaults and this filter's own.
    void InitializeParameters(FilterParameters& p) override;
    const char* GetFilterUniqueString() const override { return "Kelvora Silvane 3 Black and White"; }
    // This filter's keys, then the shared and framework keys.
    void RegisterParameterTypes() override;
    QString GetInternalFilterName() const override { return QStringLiteral("BlackAndWhite"); }

    RenderPipeline<unsigned char>& Get8BitRenderPipeline() override { return pipeline8; }
    RenderPipeline<unsigned short>& Get16BitRenderPipeline() override { return pipeline16; }
    virtual RenderPipeline<float>& Get32BitRenderPipeline() { return pipelineFloat; }

    // Makes CreateGeneralFilter build this filter for index 0.
    static void Register();

private:
    // Read once, before the pipelines: all three draw the same grain.
    const int seed;

public:
    BlackAndWhiteRenderPipeline<unsigned char> pipeline8;
    BlackAndWhiteRenderPipeline<unsigned short> pipeline16;
    BlackAndWhiteRenderPipeline<float> pipelineFloat;
};
