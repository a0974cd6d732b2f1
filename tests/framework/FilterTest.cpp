/*
 * Checks what the Filter base class supplies to a concrete filter: default answers, registered
 * parameter types, initial parameter values and its link to the render pipelines. A small probe
 * subclass answers the required operations and lets a test choose the two output answers that
 * decide which optional keys are registered. The type registry is one global object, so the tests
 * that fill it use a fixture that restores it.
 */
#include <gtest/gtest.h>

#include <QVariantMap>

#include "framework/Filter.h"
#include "framework/ParameterTypeRegistry.h"

namespace {

// A filter with every must-give operation answered and both output answers settable.
class ProbeFilter : public Filter {
public:
    // Each pipeline receives this filter's address while the filter is still under construction
    // and keeps it as its owner, so a pipeline belongs to exactly this object.
    ProbeFilter(int outputLayerSupport = 0, bool intensity = false)
        : support(outputLayerSupport), intensityEnabled(intensity), pipeline8(this), pipeline16(this), pipeline32(this)
    {
    }
    int GetOutputLayerSupport() const override { return support; }
    bool OutputIntensityEnabled() const override { return intensityEnabled; }
    const char* GetFilterUniqueString() const override { return "Probe"; }
    // Adds no types of its own, so the registry holds just the framework's keys and their number
    // can be checked exactly.
    void RegisterParameterTypes() override { RegisterFrameworkParameterTypes(); }
    QString GetInternalFilterName() const override { return "Probe"; }
    RenderPipeline<unsigned char>& Get8BitRenderPipeline() override { return pipeline8; }
    RenderPipeline<unsigned short>& Get16BitRenderPipeline() override { return pipeline16; }
    RenderPipeline<float>& Get32BitRenderPipeline() { return pipeline32; }
    QString GetPreviousUserSettingPath() override { return QString(); }

    int support;
    bool intensityEnabled;
    RenderPipeline<unsigned char> pipeline8;
    RenderPipeline<unsigned short> pipeline16;
    RenderPipeline<float> pipeline32;
};

// Each test starts from an empty registry and leaves it as it found it.
class FilterRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QMap shares its data until one copy changes, so this copy is cheap and the clear below
        // does not touch it.
        saved = ParameterTypeRegistry::single.entries;
        ParameterTypeRegistry::single.entries.clear();
    }
    void TearDown() override { ParameterTypeRegistry::single.entries = saved; }
    QMap<int, ParameterTypeRegistry::myData> saved;
};

TEST_F(FilterRegistry, NewLayerAndIntensityOnlyUnderTheirConditions)
{
    struct Case {
        int support;
        bool intensity;
        bool newLayer;
        bool outputIntensity;
    };
    // Output intensity needs both the flag and a non-zero layer support: the flag alone, as in the
    // second case, registers nothing extra.
    const Case cases[] = {
        {0, false, false, false},
        {0, true, false, false},
        {3, false, true, false},
        {3, true, true, true},
        {1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "support " << c.support << " intensity " << c.intensity);
        // Keys left by the previous case would otherwise satisfy or spoil the checks of the next.
        ParameterTypeRegistry::single.entries.clear();
        ProbeFilter f(c.support, c.intensity);
        f.RegisterParameterTypes();
        const ParameterTypeRegistry& r = ParameterTypeRegistry::single;
        EXPECT_EQ(r.entries.contains(KvKey("NLnl")), c.newLayer);
        EXPECT_EQ(r.entries.contains(KvKey("Intn")), c.outputIntensity);
        // Eight keys are registered in every case: three strings, two flags and three maps. With
        // layer support and intensity the total is 10.
        EXPECT_EQ(r.entries.size(), 8 + (c.newLayer ? 1 : 0) + (c.outputIntensity ? 1 : 0));
    }
}

TEST_F(FilterRegistry, FrameworkKeysTypesAndDescriptions)
{
    // Layer support and intensity are both on, so the two optional keys are present as well.
    ProbeFilter f(3, true);
    f.RegisterParameterTypes();
    const ParameterTypeRegistry& r = ParameterTypeRegistry::single;
    struct Case {
        int key;
        QMetaType::Type type;
        const char* description;
    };
    const Case cases[] = {
        {KvKey("NLnl"), QMetaType::Bool, "Create New Layer"},
        {KvKey("Intn"), QMetaType::Int, "Output Intensity"},
        {KvKey("SEna"), QMetaType::QString, ""},
        {KvKey("SEca"), QMetaType::QString, ""},
        {KvKey("SEde"), QMetaType::QString, ""},
        {KvKey("SEus"), QMetaType::Bool, ""},
        {KvKey("SEmo"), QMetaType::Bool, ""},
        {KvKey("SEls"), QMetaType::QVariantMap, ""},
        {KvKey("SElc"), QMetaType::QVariantMap, ""},
        {KvKey("SEld"), QMetaType::QVariantMap, ""},
    };
    for (const Case& c : cases) {
        // The integer key is turned back into text so that a failure names the key.
        SCOPED_TRACE(KvKeyText(c.key).toStdString());
        EXPECT_EQ(r.GetTypeForKey(c.key), c.type);
        EXPECT_EQ(r.GetDescriptionForKey(c.key), QString(c.description));
    }
}

TEST(Filter, BaseAnswers)
{
    ProbeFilter f;
    EXPECT_FALSE(f.Draws_Outside());
    EXPECT_FALSE(f.Requires_Explicit_Selection());
    EXPECT_TRUE(f.Requires_Shape());
    EXPECT_FALSE(f.Support_AutoSelecting());
    EXPECT_TRUE(f.Supports_CMYK());
    EXPECT_TRUE(f.Supports_Grayscale());
    EXPECT_TRUE(f.PreviewChannelPorts());
    EXPECT_EQ(f.MethodToDivideThreadBlocks(), 0);
    FilterParameters a, b;
    // Distinct non-zero edges reveal any write to the rectangle when the answer is false.
    IntRect untouched(1, 2, 3, 4);
    EXPECT_FALSE(f.Require_PreRenderFrame_Input_Image(true, a, b, untouched));
    EXPECT_EQ(untouched, IntRect(1, 2, 3, 4));
    EXPECT_TRUE(f.Supports_Scripting());
    EXPECT_EQ(f.GetPreviewStartHint(), 1);
    // The qualified call bypasses the probe's override and asks the base class itself.
    EXPECT_EQ(f.Filter::GetOutputLayerSupport(), 0);
    EXPECT_FALSE(f.Filter::OutputIntensityEnabled());
    EXPECT_EQ(f.GetMinimumSelectionSize(), 0);

    IntRect out;
    f.OutputAreaDesired(IntRect(-5, 10, 300, 400), a, out);
    // The output area is the given one unchanged, including its negative left edge.
    EXPECT_EQ(out, IntRect(-5, 10, 300, 400));
}

TEST(Filter, StartsWithTheLocalisedTextMapsAndOwnsItsPipelines)
{
    ProbeFilter f;
    // A new filter already holds three parameters before InitializeParameters is called.
    EXPECT_EQ(f.parameters.size(), 3);
    EXPECT_EQ(&f.Get8BitRenderPipeline(), &f.pipeline8);
    EXPECT_EQ(f.Get8BitRenderPipeline().owner, &f);
    EXPECT_EQ(f.Get16BitRenderPipeline().owner, &f);
    EXPECT_EQ(f.Get32BitRenderPipeline().owner, &f);
    EXPECT_TRUE(f.Get8BitRenderPipeline().stages.empty());
}

TEST(Filter, InitializeParametersSetsOnlyTheFrameworkDefaults)
{
    ProbeFilter f(3, true);
    FilterParameters p;
    // One foreign key and two framework keys are set beforehand. The foreign one must survive,
    // while the others must return to their defaults, SEna even changing from a number to a
    // string.
    p.SetParameter(KvKey("CGst"), 25);
    p.SetParameter(KvKey("SEna"), 7);
    p.SetParameter(KvKey("SEus"), true);
    f.InitializeParameters(p);
    // Eight framework keys plus the foreign CGst make nine. The two optional keys stay absent
    // although this filter supports both.
    EXPECT_EQ(p.size(), 9);
    EXPECT_EQ(p.GetParameter<int>(KvKey("CGst")), 25);
    EXPECT_FALSE(p.contains(KvKey("NLnl")));
    EXPECT_FALSE(p.contains(KvKey("Intn")));
    for (int key : {KvKey("SEna"), KvKey("SEca"), KvKey("SEde")}) {
        // The type is checked as well as the value, because a missing entry would also read as an
        // empty string.
        EXPECT_EQ(p.value(key).metaType(), QMetaType::fromType<QString>());
        EXPECT_EQ(p.value(key).toString(), QString());
    }
    for (int key : {KvKey("SEus"), KvKey("SEmo")}) {
        EXPECT_EQ(p.value(key).metaType(), QMetaType::fromType<bool>());
        EXPECT_FALSE(p.value(key).toBool());
    }
    for (int key : {KvKey("SEls"), KvKey("SElc"), KvKey("SEld")}) {
        EXPECT_EQ(p.value(key).metaType(), QMetaType::fromType<QVariantMap>());
        EXPECT_TRUE(p.value(key).toMap().isEmpty());
    }
}

}  // namespace
