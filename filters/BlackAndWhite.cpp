/*
 * Sets up the black and white filter: its parameter types and defaults, its factory under index 0
 * and one render pipeline for each of three sample types. Static initialization calls Register, so
 * the factory is in place without an explicit call. Creating a filter then takes one seed, and
 * each pipeline receives it and appends its single stage while being constructed.
 */
#include "filters/BlackAndWhite.h"

#include <boost/shared_ptr.hpp>

#include "filters/ChannelMixerData.h"
#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"

namespace {

struct OwnKey {
    int key;
    QMetaType::Type type;
    const char* description;
};

const OwnKey kOwnKeys[] = {
    {KvKey("IRco"), QMetaType::Int, "Color Contrast"},   {KvKey("BWcm"), QMetaType::QString, "Channel Mixer"},
    {KvKey("BW1c"), QMetaType::QString, "Ink 1 Color"},  {KvKey("BW1s"), QMetaType::Int, "Ink 1 Strength"},
    {KvKey("BW1p"), QMetaType::Int, "Ink 1 Position"},   {KvKey("BW2c"), QMetaType::QString, "Ink 2 Color"},
    {KvKey("BW2s"), QMetaType::Int, "Ink 2 Strength"},   {KvKey("BW2p"), QMetaType::Int, "Ink 2 Position"},
};

// Any program that links this filter can create it by index.
const bool registered = (BlackAndWhite::Register(), true);

}  // namespace

// Members are initialised in declaration order, so seed must stay declared ahead of the pipelines
// that receive it.
BlackAndWhite::BlackAndWhite()
    : seed(FilmRenderSeed::Take()), pipeline8(this, seed), pipeline16(this, seed), pipelineFloat(this, seed)
{
}

BlackAndWhite::~BlackAndWhite() = default;

void BlackAndWhite::InitializeParameters(FilterParameters& p)
{
    p.Clear();
    SilvaneFilter::InitializeParameters(p);
    p.SetParameter(KvKey("IRco"), 0);
    p.SetParameter(KvKey("BWcm"), ChannelMixerData::Default().GetValueAsText());
    p.SetParameter(KvKey("BW1c"), QStringLiteral("RGB: 60 30 0 "));
    p.SetParameter(KvKey("BW1s"), 0);
    p.SetParameter(KvKey("BW1p"), 50);
    p.SetParameter(KvKey("BW2c"), QStringLiteral("RGB: 0 0 60 "));
    p.SetParameter(KvKey("BW2s"), 0);
    p.SetParameter(KvKey("BW2p"), 50);
}

void BlackAndWhite::RegisterParameterTypes()
{
    // The types here and the values InitializeParameters stores under the same keys have to change
    // together.
    for (const OwnKey& k : kOwnKeys)
        ParameterTypeRegistry::single.AddParameter(k.key, k.type, QString::fromLatin1(k.description));
    SilvaneFilter::RegisterParameterTypes();
}

void BlackAndWhite::Register()
{
    RegisterFilterFactory(0, [] { return boost::shared_ptr<Filter>(new BlackAndWhite()); });
}

template <typename T>
BlackAndWhiteRenderPipeline<T>::BlackAndWhiteRenderPipeline(BlackAndWhite* filter, int seed_)
    : FilmRenderPipeline<T>(filter, seed_, BlockBase)
{
    this->template AppendStage<BlackAndWhiteMainRenderStage<T>>();
}

// The constructor is defined in this source, so other sources can link only to the sample types
// instantiated here.
template class BlackAndWhiteRenderPipeline<unsigned char>;
template class BlackAndWhiteRenderPipeline<unsigned short>;
template class BlackAndWhiteRenderPipeline<float>;
