#pragma once

#include <QDialog>
#include <atomic>
#include <boost/make_shared.hpp>
#include <functional>

#include "framework/FilterDialogBase.h"
#include "framework/GeneralFilter.h"
#include "framework/SilvaneFilter.h"
#include "image/KvImageUtilsMask.h"
#include "render/RenderPipeline.h"
#include "render/RenderStage.h"

namespace TestFilters {

// What the inverting filter's tasks do besides inverting, set by a test before it renders.
struct Behaviour {
    std::function<void(int blockIndex)> onTask;  // may throw
    int margin = 0;                              // input grown by this many pixels
    std::vector<IntRect> (*blocks)(const IntRect&) = nullptr;
};
Behaviour& CurrentBehaviour();

template <typename T>
class InvertTask : public TileRenderStageTask<T> {
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    void Process() override
    {
        RenderParameters<T>* p = this->parameters;
        if (CurrentBehaviour().onTask) CurrentBehaviour().onTask(p->blockIndex);
        if (!this->output) return;
        Image<T>& out = *this->output;
        const IntRect r = out.Bounds();
        const T full = SampleTraits<T>::FullScale;
        // The output's samples are not initialised: alpha is carried over as a film filter carries it.
        const PixelOrganization oo = out.Organization();
        const PixelOrganization io = p->input->Organization();
        const bool alpha = oo.hasAlpha && io.hasAlpha;
        for (int y = r.top; y < r.bottom; ++y) {
            p->abortTester->TestThrow();
            for (int x = r.left; x < r.right; ++x) {
                T* o = out.PixelAt(x, y);
                const T* in = p->input->PixelAt(x, y);
                for (int c = 0; c < out.colorChannels; ++c) o[c] = static_cast<T>(full - in[c]);
                if (alpha) o[oo.AlphaIndex()] = in[io.AlphaIndex()];
            }
            if (this->progress) this->progress->Update(double(y - r.top + 1) / r.Height());
        }
        if (p->mask) KvImageUtils::Mask(r, *p->input, *p->mask, out);
    }
};

template <typename T>
class InvertStage : public RenderStage<T> {
public:
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int n, RenderParameters<T>* p) override
    {
        return DivideIntoSquares<T, InvertStage<T>, InvertTask<T>>(n, p, this);
    }
    void InputAreaDesired(const IntRect& out, const IntRect&, const RenderParameters<T>*, Vector2<int>&,
                          IntRect& in) override
    {
        in = out.Expanded(CurrentBehaviour().margin);
    }
};

template <typename T>
class InvertPipeline : public RenderPipeline<T> {
public:
    explicit InvertPipeline(Filter* owner) : RenderPipeline<T>(owner)
    {
        this->stages.push_back(boost::make_shared<InvertStage<T>>());
    }
    std::vector<IntRect> DivideIntoBlocks(const IntRect& area) const override
    {
        return CurrentBehaviour().blocks ? CurrentBehaviour().blocks(area) : area.DivideIntoBlocks(1000);
    }
};

// A film filter whose one stage inverts the colour samples.
class InvertFilter : public SilvaneFilter {
public:
    InvertFilter() : p8(this), p16(this) {}
    const char* GetFilterUniqueString() const override { return "Test Invert"; }
    void RegisterParameterTypes() override { SilvaneFilter::RegisterParameterTypes(); }
    QString GetInternalFilterName() const override { return QStringLiteral("InvertTest"); }
    RenderPipeline<unsigned char>& Get8BitRenderPipeline() override { return p8; }
    RenderPipeline<unsigned short>& Get16BitRenderPipeline() override { return p16; }

    InvertPipeline<unsigned char> p8;
    InvertPipeline<unsigned short> p16;
};

// An inverting filter under a film filter's internal name; with `colorSystem` it also carries the Color Film
// filter's colour-system key 'CGcs' (Int, default 'CGad').
class NamedInvertFilter : public InvertFilter {
public:
    NamedInvertFilter(const QString& name_, bool colorSystem_) : name(name_), colorSystem(colorSystem_) {}
    QString GetInternalFilterName() const override { return name; }
    void RegisterParameterTypes() override;
    void InitializeParameters(FilterParameters& p) override;

    QString name;
    bool colorSystem;
};

// A dialog whose exec() result (or exception) the test chooses.
class ScriptedDialog : public FilterDialogBase {
public:
    using FilterDialogBase::FilterDialogBase;
    void Init() override { initialised = true; }
    int exec() override;
    bool initialised = false;
};
struct DialogScript {
    int result = QDialog::Accepted;
    bool throwBadAlloc = false;
    bool throwOther = false;
    int lastFilterId = -1;
    bool sawInit = false;
};
DialogScript& CurrentDialogScript();

// Registers the inverting filter for ids 0 and 1 and the scripted dialog; resets the behaviours.
void Install();
// As Install, with id 0 named "BlackAndWhite" and id 1 named "ColorFilm" (with 'CGcs').
void InstallNamed();

}  // namespace TestFilters
