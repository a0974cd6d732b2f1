/*
 * Supplies the framework's own parameter defaults and enters the matching value types in the
 * shared type registry. The eight setting keys appear in both lists and must keep the same type in
 * each, while 'NLnl' and 'Intn' are registered here without a default.
 */
#include "framework/Filter.h"

#include "framework/ParameterTypeRegistry.h"

Filter::~Filter() = default;

// UpdateSetting converts stored text by the type of the default set here, so giving a key another
// type also changes how older settings are read.
void Filter::InitializeParameters(FilterParameters& p)
{
    p.SetParameter(KvKey("SEmo"), false);
    p.SetParameter(KvKey("SEus"), false);
    p.SetParameter(KvKey("SEca"), QString(""));
    p.SetParameter(KvKey("SEna"), QString(""));
    p.SetParameter(KvKey("SEde"), QString(""));
    p.SetParameter(KvKey("SEls"), QVariantMap());
    p.SetParameter(KvKey("SElc"), QVariantMap());
    p.SetParameter(KvKey("SEld"), QVariantMap());
}

void Filter::OutputAreaDesired(const IntRect& in, const FilterParameters&, IntRect& out) { out = in; }

void Filter::RegisterFrameworkParameterTypes()
{
    ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    if (GetOutputLayerSupport() != 0) {
        registry.AddParameter(KvKey("NLnl"), QMetaType::Bool, QStringLiteral("Create New Layer"));
        if (OutputIntensityEnabled())
            registry.AddParameter(KvKey("Intn"), QMetaType::Int, QStringLiteral("Output Intensity"));
    }
    for (int key : {KvKey("SEna"), KvKey("SEca"), KvKey("SEde")}) registry.AddParameter(key, QMetaType::QString, "");
    for (int key : {KvKey("SEus"), KvKey("SEmo")}) registry.AddParameter(key, QMetaType::Bool, "");
    for (int key : {KvKey("SEls"), KvKey("SElc"), KvKey("SEld")})
        registry.AddParameter(key, QMetaType::QVariantMap, "");
}
