#pragma once

#include <QString>

#include "foundation/IntRect.h"
#include "framework/FilterParameters.h"
#include "render/RenderPipeline.h"

// The root class of the filters: capabilities as the hosts ask for them, parameter keys with types and defaults,
// names, render pipelines per sample type, and the framework parameters every filter carries.
class Filter {
public:
    Filter() = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    virtual ~Filter();

    virtual bool Draws_Outside() const { return false; }
    virtual bool Requires_Explicit_Selection() const { return false; }
    virtual bool Requires_Shape() const { return true; }
    virtual bool Support_AutoSelecting() const { return false; }
    virtual bool Supports_CMYK() const { return true; }
    virtual bool Supports_Grayscale() const { return true; }
    virtual bool PreviewChannelPorts() const { return true; }
    virtual int MethodToDivideThreadBlocks() { return 0; }
    virtual bool Require_PreRenderFrame_Input_Image(bool, const FilterParameters&, const FilterParameters&,
                                                    IntRect&) const
    {
        return false;
    }
    virtual bool Supports_Scripting() const { return true; }
    virtual int GetPreviewStartHint() const { return 1; }
    // Non-zero: output on a new layer is offered.
    virtual int GetOutputLayerSupport() const { return 0; }
    virtual bool OutputIntensityEnabled() const { return false; }
    virtual int GetMinimumSelectionSize() const { return 0; }
    // The framework defaults: 'SEmo', 'SEus', 'SEca', 'SEna', 'SEde' and the three localised-text maps. Neither
    // clears p nor touches its other keys.
    virtual void InitializeParameters(FilterParameters& p);
    // The output area a selection box needs: the box itself.
    virtual void OutputAreaDesired(const IntRect& in, const FilterParameters& parameters, IntRect& out);
    virtual const char* GetFilterUniqueString() const = 0;
    virtual void RegisterParameterTypes() = 0;
    // The name of the filter's settings subfolder and preference group.
    virtual QString GetInternalFilterName() const = 0;
    virtual RenderPipeline<unsigned char>& Get8BitRenderPipeline() = 0;
    virtual RenderPipeline<unsigned short>& Get16BitRenderPipeline() = 0;
    // Reads an older setting document into `out`, appending problems to `report`; true when all of it was read.
    // A document type declaration is refused as broken XML, before any entity it declares is expanded.
    virtual bool UpdateSetting(const QString& settingXml, FilterParametersMap& out, QString& report);
    virtual QString GetPreviousUserSettingPath() = 0;

    // Enters the framework keys into the registry: 'NLnl' and 'Intn' only when output on a new layer is offered
    // (and, for 'Intn', the output intensity is enabled), then the keys of the stored setting's identity.
    void RegisterFrameworkParameterTypes();

    // The parameters of the last final render that ended with 0.
    FilterParametersMap parameters;
    // 0 Black and White, 1 Color Film; set right after construction.
    int filterId = 0;
};
