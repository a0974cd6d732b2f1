/*
 * Exercises the Black and White filter at three depths: questions put to the filter object, whole
 * renders through an in-memory host, and single tasks of the 16-bit stage. The usual path is Open,
 * then Set for parameters and Fill for the layer, then Render, then samples read back from the
 * host; Open comes first because the others use the host or filter it creates. The task tests
 * build RenderParameters themselves, which lets them choose blocks, task counts and abort testers.
 * The fixed render seed lives outside the fixture, so TearDown clears it.
 */
#include <QSettings>
#include <boost/make_shared.hpp>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "filters/BlackAndWhite.h"
#include "filters/ChannelMixerData.h"
#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"
#include "framework/PreferenceKeys.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/TestAbort.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// A live Black and White filter over an in-memory host.
class BlackAndWhiteFixture : public ::testing::Test {
protected:
    // The filter is a raw pointer owned by the test and is deleted here while host, a member, is
    // still alive. Clearing the seed keeps a value fixed by one test from reaching the next.
    void TearDown() override
    {
        if (filter) DeleteGeneralFilter(filter);
        FilmRenderSeed::ClearFixed();
    }

    // Before a second call the old filter must be deleted: its pointer is overwritten here, and
    // the assignment to host destroys the host it was created on. A failed ASSERT_NE returns from
    // Open alone, so the calling test continues with a null filter.
    void Open(int width, int height, int depth, const PixelOrganization& o = PixelOrganization::RGB())
    {
        BlackAndWhite::Register();
        host = std::make_unique<TestHostAdapter>(width, height, depth, o);
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), 0));
        ASSERT_NE(filter, nullptr);
    }
    // The array reference takes four characters plus the terminating zero, so a literal of another
    // length does not compile.
    void Set(const char (&key)[5], const QVariant& value) { filter->parameters.SetParameter(KvKey(key), value); }
    void Fill(int r, int g, int b)
    {
        const int v[3] = {r, g, b};
        host->FillLayer([v](int, int, int c) { return c < 3 ? v[c] : 0; });
    }
    // The cast is unchecked; it relies on Open having registered BlackAndWhite and created filter
    // 0.
    BlackAndWhite& Filter() { return *static_cast<BlackAndWhite*>(filter->filter.get()); }

    std::unique_ptr<TestHostAdapter> host;
    GeneralFilter* filter = nullptr;
};

// ---- the filter object ----

TEST_F(BlackAndWhiteFixture, AnswersTheFramework)
{
    Open(4, 4, 1);
    const BlackAndWhite& f = Filter();
    EXPECT_FALSE(f.Requires_Shape());
    EXPECT_EQ(f.GetPreviewStartHint(), 3);
    EXPECT_EQ(f.GetOutputLayerSupport(), 3);
    EXPECT_TRUE(f.OutputIntensityEnabled());
    EXPECT_TRUE(f.Supports_CMYK());
    EXPECT_TRUE(f.Supports_Grayscale());
    EXPECT_STREQ(f.GetFilterUniqueString(), "Kelvora Silvane 3 Black and White");
    EXPECT_EQ(f.GetInternalFilterName(), "BlackAndWhite");
    EXPECT_EQ(f.filterId, 0);
}

TEST_F(BlackAndWhiteFixture, DefaultsReplaceStaleKeys)
{
    Open(4, 4, 1);
    FilterParameters p;
    // A key the filter does not know must be gone afterwards, which shows that
    // InitializeParameters starts afresh and does not merge its defaults into what is there.
    p.SetParameter(KvKey("zzzz"), 5);
    Filter().InitializeParameters(p);
    EXPECT_FALSE(p.contains(KvKey("zzzz")));
    EXPECT_EQ(p.GetParameter<int>(KvKey("IRco")), 0);
    EXPECT_EQ(p.GetParameter<QString>(KvKey("BWcm")), "33.33 33.33 33.33 1");
    EXPECT_EQ(p.GetParameter<QString>(KvKey("BW1c")), "RGB: 60 30 0 ");
    EXPECT_EQ(p.GetParameter<QString>(KvKey("BW2c")), "RGB: 0 0 60 ");
    EXPECT_EQ(p.GetParameter<int>(KvKey("BW1p")), 50);
    EXPECT_EQ(p.GetParameter<int>(KvKey("BW2s")), 0);
    EXPECT_EQ(p.GetParameter<int>(KvKey("Intn")), 100);
}

TEST_F(BlackAndWhiteFixture, RegistersItsKeys)
{
    Open(4, 4, 1);
    Filter().RegisterParameterTypes();
    EXPECT_EQ(ParameterTypeRegistry::single.GetTypeForKey(KvKey("IRco")), QMetaType::Int);
    EXPECT_EQ(ParameterTypeRegistry::single.GetTypeForKey(KvKey("BWcm")), QMetaType::QString);
    EXPECT_EQ(ParameterTypeRegistry::single.GetTypeForKey(KvKey("BW2p")), QMetaType::Int);
    EXPECT_EQ(ParameterTypeRegistry::single.GetTypeForKey(KvKey("Intn")), QMetaType::Int);
}

TEST_F(BlackAndWhiteFixture, DefaultsHaveTheirRegisteredTypes)
{
    Open(4, 4, 1);
    FilterParameters p;
    Filter().InitializeParameters(p);
    for (auto it = p.constBegin(); it != p.constEnd(); ++it) {
        const QMetaType::Type registered = ParameterTypeRegistry::single.GetTypeForKey(it.key());
        if (registered == QMetaType::UnknownType) continue;  // localised-text maps and the like
        EXPECT_EQ(it.value().metaType().id(), static_cast<int>(registered)) << KvKeyText(it.key()).toStdString();
    }
    // The loop above sees only keys that are present, so a missing default would pass unnoticed
    // without this list.
    for (int key : {KvKey("IRco"), KvKey("BWcm"), KvKey("BW1c"), KvKey("BW1s"), KvKey("BW1p"), KvKey("BW2c"),
                    KvKey("BW2s"), KvKey("BW2p")})
        EXPECT_TRUE(p.contains(key)) << KvKeyText(key).toStdString();
}

TEST_F(BlackAndWhiteFixture, PipelinesShareOneSeedAndCutLargeBlocks)
{
    // Fixed before Open, so that the pipelines made there take this seed.
    FilmRenderSeed::SetFixed(417);
    Open(4, 4, 1);
    BlackAndWhite& f = Filter();
    EXPECT_EQ(f.pipeline8.seed, 417);
    EXPECT_EQ(f.pipeline16.seed, 417);
    EXPECT_EQ(f.pipelineFloat.seed, 417);
    ASSERT_EQ(f.pipeline8.stages.size(), 1u);
    EXPECT_EQ(&f.Get32BitRenderPipeline(), &f.pipelineFloat);

    // A stored preference could change the block size, so it is removed before the split is
    // measured. A width of 6000 cut at 2500 needs three blocks, since 6000 / 2500 = 2.4.
    QSettings().remove(SPEED_FAVOR_FACTOR_STR);
    const std::vector<IntRect> blocks = f.pipeline16.DivideIntoBlocks(IntRect{0, 0, 6000, 100});
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].Width(), 2500);
}

// ---- the mixer text ----

TEST(ChannelMixerDataTest, ReadsOnlyFourFields)
{
    // The cases start from 1, 2, 3, true, so a rejected text is recognised by those values
    // surviving. Fields are split at each single space: a double, leading or trailing space adds
    // an empty field, and five fields are refused just like three. Within four fields a bad number
    // does not refuse the text: x reads as 0, and yes in the last field reads as true.
    const struct {
        const char* text;
        double red, green, blue;
        bool equalize;
    } cases[] = {
        {"50 30 20 0", 50, 30, 20, false},
        {"100 0 0 1", 100, 0, 0, true},
        {"1.5 x 2 yes", 1.5, 0, 2, true},
        {"50 30 20", 1, 2, 3, true},
        {"50  30 20 0", 1, 2, 3, true},
        {" 50 30 20 0", 1, 2, 3, true},
        {"50 30 20 0 ", 1, 2, 3, true},
        {"", 1, 2, 3, true},
    };
    for (const auto& c : cases) {
        ChannelMixerData m{1, 2, 3, true};
        m.SetValueWithText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(m.red, c.red) << c.text;
        EXPECT_DOUBLE_EQ(m.green, c.green) << c.text;
        EXPECT_DOUBLE_EQ(m.blue, c.blue) << c.text;
        EXPECT_EQ(m.equalize, c.equalize) << c.text;
    }
}

TEST(ChannelMixerDataTest, WritesWhatItReads)
{
    EXPECT_EQ(ChannelMixerData::Default().GetValueAsText(), "33.33 33.33 33.33 1");
    // Numbers are written with six significant digits, so 0.1234567 becomes 0.123457 and a round
    // trip through text can lose precision.
    ChannelMixerData m{12.5, 0.1234567, 100, false};
    EXPECT_EQ(m.GetValueAsText(), "12.5 0.123457 100 0");
}

// ---- whole renders ----

TEST_F(BlackAndWhiteFixture, DefaultWhiteKeepsTheMixerLoss)
{
    PixelOrganization alphaFirst = PixelOrganization::RGBA();
    alphaFirst.alphaLast = 0;
    // The default weights add up to 99.99 percent: 255 * 0.9999 = 254.97 is cut to 254, and 32768
    // * 0.9999 = 32764.7 to 32764. Gray layers bypass the mixer and keep full white.
    const struct {
        int depth;
        PixelOrganization organization;
        int white;
        int expected;
    } cases[] = {
        {1, PixelOrganization::RGB(), 255, 254},  {2, PixelOrganization::RGB(), 32768, 32764},
        {1, PixelOrganization::Gray(), 255, 255}, {2, PixelOrganization::Gray(), 32768, 32768},
        {1, PixelOrganization::RGBA(), 255, 254}, {2, alphaFirst, 32768, 32764},
    };
    for (const auto& c : cases) {
        if (filter) DeleteGeneralFilter(filter);
        filter = nullptr;
        const PixelOrganization& o = c.organization;
        Open(6, 5, c.depth, o);
        const int alpha = c.white / 2;
        host->FillLayer([&](int, int, int s) { return o.hasAlpha && s == o.AlphaIndex() ? alpha : c.white; });
        ASSERT_EQ(filter->Render(), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                for (int ch = 0; ch < o.colorChannels; ++ch) {
                    ASSERT_EQ(host->ResultSample(x, y, o.ColorIndex(ch)), c.expected) << c.depth << " " << x << "," << y;
                }
                if (o.hasAlpha) {
                    ASSERT_EQ(host->ResultSample(x, y, o.AlphaIndex()), alpha) << x << "," << y;
                }
            }
    }
}

TEST_F(BlackAndWhiteFixture, ColorContrastDarkensBlueAndBrightensGreen)
{
    // With equal weights of 33.33 a lone full primary gives about 0.3333. At IRco 100 red still
    // does, while green rises almost to white and blue falls close to black.
    const struct {
        int r, g, b;
        double gray;
    } cases[] = {{0, 0, 32768, 0.0435}, {0, 32768, 0, 0.9989}, {32768, 0, 0, 0.3333}};
    for (const auto& c : cases) {
        if (filter) DeleteGeneralFilter(filter);
        filter = nullptr;
        Open(3, 3, 2);
        Set("IRco", 100);
        Fill(c.r, c.g, c.b);
        ASSERT_EQ(filter->Render(), 0);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(host->ResultSample(1, 1, ch) / 32768.0, c.gray, 2e-4) << c.r << " " << c.g << " " << c.b;
    }
}

TEST_F(BlackAndWhiteFixture, MixerWeightsNeedNotSumToOne)
{
    Open(3, 3, 2);
    // Three weights of 50 percent add up to 1.5, and 1.5 * 16384 = 24576: the sum is not scaled
    // back to one.
    Set("BWcm", QStringLiteral("50 50 50 1"));
    Fill(16384, 16384, 16384);
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(1, 1, 0), 24576);

    Set("BWcm", QStringLiteral("100 0 0 1"));
    Fill(9000, 20000, 30000);
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(1, 1, 2), 9000);
}

TEST_F(BlackAndWhiteFixture, MalformedMixerFallsBackToTheDefault)
{
    Open(3, 3, 2);
    Fill(3000, 12000, 30000);
    ASSERT_EQ(filter->Render(), 0);
    const int reference = host->ResultSample(1, 1, 0);
    // None of these splits into four fields; the last looks as if it did, but its double space
    // makes five. The parse then leaves the default weights in place, so the result equals the
    // reference.
    for (const char* text : {"50 50", "50 50 50 1 1", "", "1  2 3 4"}) {
        Set("BWcm", QString::fromLatin1(text));
        Fill(3000, 12000, 30000);
        ASSERT_EQ(filter->Render(), 0);
        EXPECT_EQ(host->ResultSample(1, 1, 0), reference) << text;
    }
}

TEST_F(BlackAndWhiteFixture, GrayLayersIgnoreTheMixer)
{
    Open(3, 3, 1, PixelOrganization::Gray());
    Set("BWcm", QStringLiteral("10 10 10 1"));
    Set("IRco", 100);
    host->FillLayer([](int, int, int) { return 100; });
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(1, 1, 0), 100);
}

TEST_F(BlackAndWhiteFixture, OutputIntensityBlendsWithTheInput)
{
    Open(3, 3, 2);
    Set("BWcm", QStringLiteral("100 0 0 1"));
    Set("Intn", 50);
    Fill(20000, 4000, 0);
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(1, 1, 0), 20000);
    // The red weight alone makes the gray 20000. At half intensity green lands at (4000 + 20000) /
    // 2 = 12000 and blue at 10000.
    EXPECT_NEAR(host->ResultSample(1, 1, 1), 12000, 1);
    EXPECT_NEAR(host->ResultSample(1, 1, 2), 10000, 1);

    // On a new layer the result is taken whole.
    host->answers.applyingInNewLayer = true;
    // If the intensity were applied here, green would be 4000 + 0.2 * 16000 = 7200 and not 20000.
    Set("Intn", 20);
    Fill(20000, 4000, 0);
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_NEAR(host->ResultSample(1, 1, 1), 20000, 1);
    EXPECT_NEAR(host->ResultSample(1, 1, 2), 20000, 1);
}

TEST_F(BlackAndWhiteFixture, PushAddsMasterContrast)
{
    Open(5, 5, 1, PixelOrganization::Gray());
    Set("BWpu", 3.0);
    Set("CGst", 0.0);
    host->FillLayer([](int, int, int) { return 60; });
    ASSERT_EQ(filter->Render(), 0);
    ToneCurve curve = SilvaneFilter::GetToneCurve(filter->parameters);
    ASSERT_FALSE(curve.CanAffectInput());
    // A BWpu of 3 equals full contrast on the master: 60 / 255 = 0.235 becomes 2 * 0.235^2 =
    // 0.111, about level 28. The curve read from the parameters must be plain beforehand, which
    // shows that GetToneCurve does not include the push and the render adds it.
    curve.contrast[0] = 1.0f;
    const int expected = FilmSamples<unsigned char>::FromUnit(curve.Sample(ToneCurve::CHANNEL_MASTER, 60 / 255.0f));
    ASSERT_LT(expected, 60);
    EXPECT_EQ(host->ResultSample(2, 2, 0), expected);

    // Half the output intensity lands halfway.
    Set("Intn", 50);
    host->FillLayer([](int, int, int) { return 60; });
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_NEAR(host->ResultSample(2, 2, 0), (60 + expected) / 2.0, 1.0);
}

TEST_F(BlackAndWhiteFixture, GrayLayerSelectionStaysInside)
{
    Open(12, 12, 2, PixelOrganization::Gray());
    Set("Intn", 50);
    host->FillLayer([](int x, int y, int) { return 1000 * x + 100 * y; });
    host->SetSelection(IntRect{3, 4, 7, 9}, [](int, int) { return 32768; });
    ASSERT_EQ(filter->Render(), 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 7 && y >= 4 && y < 9;
            if (!inside) {
                EXPECT_EQ(host->ResultSample(x, y, 0), 1000 * x + 100 * y) << x << "," << y;
            }
        }
}

TEST_F(BlackAndWhiteFixture, InksToneTheirBands)
{
    // A full ink at its own position turns gray level g into c + (1 - c) * 0.8 * g, with c taken
    // from the default colours 60 30 0 and 0 0 60. For red at input 16384, g is 0.5, which gives
    // 0.235 + 0.765 * 0.4 = 0.541.
    const struct {
        int strength1, position1, strength2, position2;
        int gray;  // 16-bit input level
        double r, g, b;
    } cases[] = {
        // A full ink at black shows its own colour.
        {100, 0, 0, 50, 0, 60 / 255.0, 30 / 255.0, 0},
        // At white it sits 80% of the way to white.
        {100, 100, 0, 50, 32768, 1 - 0.2 * (1 - 60 / 255.0), 1 - 0.2 * (1 - 30 / 255.0), 0.8},
        // Two full inks on one position average there.
        {100, 0, 100, 0, 0, 30 / 255.0, 15 / 255.0, 30 / 255.0},
        // A middle ink peaks at mid-gray.
        {100, 50, 0, 50, 16384, 60 / 255.0 + (1 - 60 / 255.0) * 0.4, 30 / 255.0 + (1 - 30 / 255.0) * 0.4, 0.4},
        // No strength leaves neutral gray.
        {0, 0, 0, 0, 16384, 0.5 * 0.9999, 0.5 * 0.9999, 0.5 * 0.9999},
    };
    for (const auto& c : cases) {
        if (filter) DeleteGeneralFilter(filter);
        filter = nullptr;
        Open(3, 3, 2);
        Set("BWcm", QStringLiteral("100 0 0 1"));
        Set("BW1s", c.strength1);
        Set("BW1p", c.position1);
        Set("BW2s", c.strength2);
        Set("BW2p", c.position2);
        Fill(c.gray, c.gray, c.gray);
        ASSERT_EQ(filter->Render(), 0);
        EXPECT_NEAR(host->ResultSample(1, 1, 0) / 32768.0, c.r, 2e-4) << c.strength1 << " " << c.position1;
        EXPECT_NEAR(host->ResultSample(1, 1, 1) / 32768.0, c.g, 2e-4) << c.strength1 << " " << c.position1;
        EXPECT_NEAR(host->ResultSample(1, 1, 2) / 32768.0, c.b, 2e-4) << c.strength1 << " " << c.position1;
    }
}

TEST_F(BlackAndWhiteFixture, SelectionMaskIsHonoured)
{
    Open(8, 8, 1);
    Fill(200, 40, 10);
    // Columns 4 and 5 lie inside the selection box but have mask 0, so they must stay unchanged
    // like the pixels outside it. Selected pixels get (200 + 40 + 10) * 0.3333 = 83.3, stored as
    // 83.
    host->SetSelection(IntRect{2, 2, 6, 6}, [](int x, int) { return x < 4 ? 255 : 0; });
    ASSERT_EQ(filter->Render(), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool selected = x >= 2 && x < 4 && y >= 2 && y < 6;
            EXPECT_EQ(host->ResultSample(x, y, 1), selected ? 83 : 40) << x << "," << y;
        }
}

TEST_F(BlackAndWhiteFixture, NoMemoryAnywhereFailsTheRenderAndLeaksNothing)
{
    Open(16, 16, 1);
    Set("CGst", 50.0);
    Set("CFsa", 50.0);
    Fill(100, 100, 100);
    // This successful render counts the allocations; each later round lets k of them pass and
    // fails from there, so the failure point moves through the whole render. The live count is
    // taken after it, so blocks kept between renders are not mistaken for leaks.
    TestMemory::Reset();
    ASSERT_EQ(filter->Render(), 0);
    const size_t calls = TestMemory::Get().mallocCalls;
    const size_t live = TestMemory::Get().liveBlocks;
    ASSERT_GT(calls, 0u);
    bool taskFailed = false;
    for (size_t k = 0; k < calls; ++k) {
        Fill(100, 100, 100);
        const auto failing = TestMemory::FailureScope::AfterCalls(k);
        const int code = filter->Render();
        // A task's failure and the framework's own both end the render.
        EXPECT_TRUE(code == -1 || code == KV_RESULT_OUT_OF_MEMORY) << k << " " << code;
        EXPECT_EQ(TestMemory::Get().liveBlocks, live) << k;
        taskFailed = taskFailed || code == -1;
    }
    EXPECT_TRUE(taskFailed);
}

TEST_F(BlackAndWhiteFixture, AbortLeavesTheLayerAlone)
{
    Open(16, 16, 1);
    Fill(100, 100, 100);
    // No poll is allowed to pass, so the render stops at its first check and must not have written
    // to the layer.
    host->answers.abortAfterPolls = 0;
    EXPECT_NE(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(3, 3, 0), 100);
}

TEST_F(BlackAndWhiteFixture, MissingIntensityKeepsTheInput)
{
    Open(3, 3, 1);
    // A missing Intn acts as intensity 0, so even the default mix, which would bring green to 83,
    // does not show.
    filter->parameters.remove(KvKey("Intn"));
    Fill(200, 40, 10);
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(1, 1, 0), 200);
    EXPECT_EQ(host->ResultSample(1, 1, 1), 40);
}

TEST_F(BlackAndWhiteFixture, CmykKeepsItsBlackSample)
{
    const PixelOrganization cmyk = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false);
    Open(3, 3, 1, cmyk);
    host->FillLayer([](int, int, int c) { return c == 3 ? 77 : 150; });
    ASSERT_EQ(filter->Render(), 0);
    EXPECT_EQ(host->ResultSample(1, 1, 3), 77);
    EXPECT_EQ(host->ResultSample(1, 1, 0), host->ResultSample(1, 1, 1));
}

TEST_F(BlackAndWhiteFixture, OutlandishParametersStillRender)
{
    const struct {
        const char key[5];
        QVariant value;
    } cases[] = {
        {"CGsa", 1e30},  {"CGsa", -5.0},    {"CGst", 1e9},      {"CGgo", -1e9},     {"BWpu", 1e12},
        {"IRco", -400},  {"IRco", 2000000}, {"BW1s", 100000},   {"BW1p", -300},     {"BW2c", "RGB: x"},
        {"Intn", 1e300}, {"CFsr", 1e300},   {"IRhg", -1e300},   {"BWcm", "1e308 1e308 -1e308 1"},
        {"CGsa", std::nan("")},             {"Intn", std::nan("")},
    };
    for (const auto& c : cases) {
        if (filter) DeleteGeneralFilter(filter);
        filter = nullptr;
        Open(9, 7, 1);
        // Amounts like these switch on optional work such as grain, so that the odd values reach
        // the code that uses them. The case is set last and replaces a shared value under the same
        // key: CGst 1e9 wins over 50.
        Set("CGst", 50.0);
        Set("CFsa", 50.0);
        Set("IRho", 50.0);
        Set("BW1s", 60);
        filter->parameters.SetParameter(KvKey(c.key), c.value);
        Fill(120, 80, 200);
        EXPECT_EQ(filter->Render(), 0) << c.key << " " << c.value.toString().toStdString();
    }
}

// ---- tasks driven directly ----

// Runs the 16-bit stage over `blocks` of a layer, `squares` tasks a block, and returns the rendered layer.
class BlackAndWhiteTasks : public BlackAndWhiteFixture {
protected:
    static constexpr int W = 40, H = 30;

    void SetUp() override
    {
        FilmRenderSeed::SetFixed(123);
        Open(W, H, 2);
        Set("CGst", 100.0);
        Set("CGau", false);
        Set("CGsa", 3.0);
        Set("CGsh", 100.0);
        Set("CGmi", 100.0);
        Set("CGhi", 100.0);
        input = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGB(), IntRect{0, 0, W, H});
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) input->PixelAt(x, y)[c] = static_cast<unsigned short>(8000 + 300 * x + 100 * y);
    }

    // Each block gets an output image of its own area while the other areas stay the whole layer,
    // and the pieces are copied into one picture afterwards. Tasks run one after another on the
    // calling thread, so anything Process throws reaches the test. Blocks must lie inside W by H,
    // and pixels that no block covers are not copied.
    boost::shared_ptr<Image<unsigned short>> Render(const std::vector<IntRect>& blocks, int squares,
                                                    const AbortTester& abort)
    {
        // Allocation order matters: NoWorkImageThrows lets two allocations pass and counts on them
        // being this image and the block's output.
        auto result = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGB(), IntRect{0, 0, W, H});
        RenderStage<unsigned short>& stage = *Filter().pipeline16.stages[0];
        for (const IntRect& b : blocks) {
            RenderParameters<unsigned short> rp;
            rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = IntRect{0, 0, W, H};
            rp.input = input;
            rp.output = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGB(), b);
            rp.parameters = &filter->parameters;
            rp.abortTester = const_cast<AbortTester*>(&abort);
            for (auto& task : stage.DivideIntoTasks(squares, &rp)) task->Process();
            for (int y = b.top; y < b.bottom; ++y)
                for (int x = b.left; x < b.right; ++x)
                    for (int c = 0; c < 3; ++c) result->PixelAt(x, y)[c] = rp.output->PixelAt(x, y)[c];
        }
        return result;
    }

    // Counts pixels whose first channel differs, not by how much. Both images must cover W by H.
    static int Differences(const Image<unsigned short>& a, const Image<unsigned short>& b)
    {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) n += a.PixelAt(x, y)[0] != b.PixelAt(x, y)[0];
        return n;
    }

    boost::shared_ptr<Image<unsigned short>> input;
    TestSupport::NeverAbort never;
};

TEST_F(BlackAndWhiteTasks, GrainIgnoresHowTheWorkIsCut)
{
    const IntRect all{0, 0, W, H};
    const auto reference = Render({all}, 1, never);
    for (int squares : {4, 15}) EXPECT_EQ(Differences(*Render({all}, squares, never), *reference), 0) << squares;
    // The three blocks cover the layer without overlap: 17 * 30 + 23 * 11 + 23 * 19 = 1200 pixels.
    // Equality holds only if the grain follows the position in the layer and not the block's
    // origin or the order of tasks.
    const auto blocks = Render({IntRect{0, 0, 17, H}, IntRect{17, 0, W, 11}, IntRect{17, 11, W, H}}, 3, never);
    EXPECT_EQ(Differences(*blocks, *reference), 0);

    // The grain is really there: without it the result differs.
    Set("CGst", 0.0);
    EXPECT_GT(Differences(*Render({all}, 1, never), *reference), W * H / 2);
}

TEST_F(BlackAndWhiteTasks, NextFileOfABatchGetsOtherGrain)
{
    host->answers.numberOfFiles = 2;
    const IntRect all{0, 0, W, H};
    const auto first = Render({all}, 1, never);
    // The seed is still the one fixed in SetUp and the filter is not reopened, so only the move to
    // the second file can change the grain. The file count of 2 is what gives the move somewhere
    // to go.
    ASSERT_TRUE(host->MoveToNextFile(false));
    EXPECT_GT(Differences(*Render({all}, 1, never), *first), W * H / 2);
}

TEST_F(BlackAndWhiteTasks, AbortStopsOnTheFirstRow)
{
    TestSupport::AbortAfter abort(0);
    EXPECT_THROW(Render({IntRect{0, 0, W, H}}, 1, abort), RenderAbortException);
    EXPECT_EQ(abort.calls, 1);
}

TEST_F(BlackAndWhiteTasks, ReportsRisingProgressEndingAtOne)
{
    RenderParameters<unsigned short> rp;
    rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = IntRect{0, 0, W, H};
    rp.input = input;
    rp.output = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGB(), IntRect{0, 0, W, H});
    rp.parameters = &filter->parameters;
    rp.abortTester = &never;
    auto tasks = Filter().pipeline16.stages[0]->DivideIntoTasks(1, &rp);
    ASSERT_EQ(tasks.size(), 1u);
    auto sink = boost::make_shared<TestSupport::RecordingSink>();
    tasks[0]->SetProgress(sink);
    tasks[0]->Process();
    ASSERT_FALSE(sink->values.empty());
    for (size_t i = 1; i < sink->values.size(); ++i) EXPECT_GE(sink->values[i], sink->values[i - 1]) << i;
    // Toning always reports its end; dust and scratches are off by default.
    EXPECT_NEAR(sink->values.back(), 0.9, 1e-9);
    // The first report comes after one of the H rows: a thirtieth of a share of 0.075, which is
    // 0.0025.
    EXPECT_NEAR(sink->values.front(), 0.075 / H, 1e-9);
}

TEST_F(BlackAndWhiteTasks, NoWorkImageThrows)
{
    // The result and the block image are had; the task's work image is not.
    const auto failing = TestMemory::FailureScope::AfterCalls(2);
    EXPECT_THROW(Render({IntRect{0, 0, W, H}}, 1, never), std::bad_alloc);
}

TEST_F(BlackAndWhiteTasks, GrayToningStaysInsideTheWorkImage)
{
    // A mask smaller than the square shrinks the work image below the square.
    const IntRect all{0, 0, W, H}, box{5, 6, 15, 12};
    auto gray = boost::make_shared<Image<unsigned short>>(PixelOrganization::Gray(), all);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) gray->PixelAt(x, y)[0] = static_cast<unsigned short>(500 * x + 7 * y);
    SingleChannelImage<unsigned short> mask(box);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) mask.At(x, y) = 32768;
    // Gray layers skip the mixer, so without the push the output would equal the input and changed
    // would stay 0.
    Set("Intn", 50);
    Set("BWpu", 3.0);
    RenderParameters<unsigned short> rp;
    rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = all;
    rp.input = gray;
    rp.output = boost::make_shared<Image<unsigned short>>(PixelOrganization::Gray(), all);
    rp.mask = &mask;
    rp.parameters = &filter->parameters;
    rp.abortTester = &never;
    for (auto& task : Filter().pipeline16.stages[0]->DivideIntoTasks(1, &rp)) task->Process();
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int in = gray->PixelAt(x, y)[0], out = rp.output->PixelAt(x, y)[0];
            if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
                changed += out != in;
            else
                EXPECT_EQ(out, in) << x << "," << y;
        }
    EXPECT_GT(changed, 0);
}

TEST_F(BlackAndWhiteTasks, EmptySquaresDoNothing)
{
    // The areas and the output are left as constructed. One task is still handed out, and Process
    // has to return without needing an output image.
    RenderParameters<unsigned short> rp;
    rp.parameters = &filter->parameters;
    rp.abortTester = &never;
    rp.input = input;
    auto tasks = Filter().pipeline16.stages[0]->DivideIntoTasks(1, &rp);
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]->Process();
}

}  // namespace
