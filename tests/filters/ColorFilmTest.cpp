/*
 * Tests the colour film filter from its parameters up to whole renders. The first tests check
 * defaults, registration and the progress shares of the steps; others call single steps on float
 * images. RenderSquares runs the stage's tasks directly on a block, while the ColorFilmRender
 * fixture goes through the filter interface with an in-memory host and reads the results back from
 * that host. Parameters are set by four-character keys over the defaults, so a test names just the
 * settings it changes. The filter must be registered before it can be created by its number.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <memory>

#include "ColorFilmFixtures.h"
#include "filters/ColorFilm.h"
#include "filters/ColorFilmCurves.h"
#include "filters/ColorFilmGrain.h"
#include "filters/ColorFilter.h"
#include "filters/FilmStrip.h"
#include "filters/GrainResponse.h"
#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"
#include "tests/support/TestHostAdapter.h"

using namespace ColorFilmFixtures;

namespace {

QString Rgb(int r, int g, int b)
{
    // Expected colours are written by KvColor itself, so they follow its text form. Components
    // must lie in 0 to 255, as the casts would wrap 256 to 0.
    KvColor c;
    c.SetRGB(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
    return c.GetComponentsAsText();
}

TEST(ColorFilmFilter, DefaultsOverAnyEarlierMap)
{
    ColorFilm film;
    FilterParameters p;
    // One key the filter owns, with a value that is not its default, and one it does not know: the
    // first must be overwritten and the second removed.
    p.SetParameter(KvKey("CFwc"), "RGB: 1 2 3 ");
    p.SetParameter(KvKey("Zzzz"), 5);
    film.InitializeParameters(p);
    EXPECT_FALSE(p.contains(KvKey("Zzzz")));
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CFwc")), "RGB: 255 228 191 ");
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CFco")), "RGB: 191 243 255 ");
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CFfc")), Rgb(255, 230, 160));
    // The value of this integer parameter is itself a four-character key.
    EXPECT_EQ(p.GetParameter<int>(KvKey("CGcs")), KvKey("CGad"));
    EXPECT_EQ(p.GetParameter<int>(KvKey("CGgc")), 20);
    EXPECT_TRUE(p.GetParameter<bool>(KvKey("CFpb")));
    for (const char* k : {"CFfd", "CFwa", "CFsb", "CSbr", "CSbg", "CSbb"}) EXPECT_EQ(p.GetParameter<int>(KvKeyOf(k)), 0) << k;
    for (const char* k : {"CFs1", "CFs2", "CFs3"}) EXPECT_FALSE(p.GetParameter<bool>(KvKeyOf(k))) << k;
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CFd1")), Rgb(255, 0, 0));
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CFd2")), Rgb(0, 255, 0));
    EXPECT_EQ(p.GetParameter<QString>(KvKey("CFd3")), Rgb(0, 0, 255));
    // Each strip has 100 at three of its six filters and 0 at the rest: strip 1 at CFr1, CFy1 and
    // CFm1, strip 2 at CFy2, CFg2 and CFc2, strip 3 at CFc3, CFb3 and CFm3. With these values an
    // enabled strip changes nothing, which DefaultsGiveBackEverySample relies on.
    const struct {
        const char* key;
        int value;
    } filters[] = {{"CFr1", 100}, {"CFr2", 0},   {"CFr3", 0},   {"CFy1", 100}, {"CFy2", 100}, {"CFy3", 0},
                   {"CFg1", 0},   {"CFg2", 100}, {"CFg3", 0},   {"CFc1", 0},   {"CFc2", 100}, {"CFc3", 100},
                   {"CFb1", 0},   {"CFb2", 0},   {"CFb3", 100}, {"CFm1", 100}, {"CFm2", 0},   {"CFm3", 100}};
    for (const auto& f : filters) EXPECT_EQ(p.GetParameter<int>(KvKeyOf(f.key)), f.value) << f.key;
    // The shared film keys and the output keys are there too.
    EXPECT_EQ(p.GetParameter<int>(KvKey("Intn")), 100);
    EXPECT_TRUE(p.contains(KvKey("CGst")));

    // The fixed colours alone, over a map that holds others.
    FilterParameters only;
    ColorFilm::InitializeHardCodedParameters(only);
    EXPECT_EQ(only.size(), 2);
}

TEST(ColorFilmFilter, FactoryRegistryAndAnswers)
{
    // Creation by number looks the filter up among the registered ones, so this call has to come
    // first.
    RegisterColorFilmFilter();
    boost::shared_ptr<Filter> made = GeneralFilter::CreateFilter(1);
    // The pointer is borrowed from `made`, which must stay alive for the rest of the test.
    auto* film = dynamic_cast<ColorFilm*>(made.get());
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(film->filterId, 1);
    EXPECT_STREQ(film->GetFilterUniqueString(), "Kelvora Silvane 3 Color Film");
    EXPECT_EQ(film->GetInternalFilterName(), "ColorFilm");
    EXPECT_FALSE(film->Supports_Grayscale());
    EXPECT_TRUE(film->Supports_CMYK());
    EXPECT_FALSE(film->Requires_Shape());
    EXPECT_EQ(film->GetPreviewStartHint(), 3);
    EXPECT_EQ(film->GetOutputLayerSupport(), 3);
    EXPECT_TRUE(film->OutputIntensityEnabled());

    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // A selection of keys, with at least one of each stored type and two of the shared output keys
    // (Intn and NLnl).
    const struct {
        const char* key;
        QMetaType::Type type;
        const char* description;
    } keys[] = {{"CFwc", QMetaType::QString, "Warming Color"},  {"CFco", QMetaType::QString, "Cooling Color"},
                {"CFwa", QMetaType::Int, "Cooling/Warming"},   {"CFpb", QMetaType::Bool, "Preserve Brightness"},
                {"CGgc", QMetaType::Int, "Color Variation"},   {"CGcs", QMetaType::Int, "Color System"},
                {"CFs2", QMetaType::Bool, "Enable Strip 2"},   {"CFd3", QMetaType::QString, "Dye Color 3"},
                {"CFm3", QMetaType::Int, "Magenta Filter 3"},  {"CSbg", QMetaType::Int, "Green Saturation"},
                {"Intn", QMetaType::Int, "Output Intensity"}, {"NLnl", QMetaType::Bool, "Create New Layer"}};
    for (const auto& k : keys) {
        EXPECT_EQ(registry.GetTypeForKey(KvKeyOf(k.key)), k.type) << k.key;
        EXPECT_EQ(registry.GetDescriptionForKey(KvKeyOf(k.key)), k.description) << k.key;
    }

    // One stage per pipeline, blocks from 1000 pixels, and one seed for all three.
    EXPECT_EQ(film->pipeline8.stages.size(), 1u);
    EXPECT_EQ(film->pipeline16.stages.size(), 1u);
    EXPECT_EQ(film->pipelineFloat.stages.size(), 1u);
    EXPECT_EQ(film->pipeline8.blockBase, 1000);
    EXPECT_EQ(film->pipeline8.seed, film->pipeline16.seed);
    EXPECT_EQ(film->pipeline8.seed, film->pipelineFloat.seed);
    EXPECT_NE(dynamic_cast<ColorFilmMainRenderStage<unsigned short>*>(film->pipeline16.stages[0].get()), nullptr);
}

// Five steps take a share in every case: vignette, strips, curve, colour filter and grain. Blur,
// sharpen and dust add one share each when they are on, and all shares have the same size u. None
// on gives 1/5 = 0.2, one gives 1/6, all three give 1/8 = 0.125.
TEST(ColorFilmSteps, ProgressShares)
{
    ColorFilm film;
    FilterParameters off;
    film.InitializeParameters(off);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> set;
        double u;
        bool blur, sharpen, dust;
    } cases[] = {
        {"all optional steps off", {}, 0.2, false, false, false},
        {"blur only", {{"CFbo", 30}}, 1.0 / 6, true, false, false},
        {"push alone blurs", {{"BWpu", 1.0}}, 1.0 / 6, true, false, false},
        {"blur, sharpen and dust", {{"CFbo", 30}, {"CFsa", 50.0}, {"DSst", 10}}, 0.125, true, true, true},
        {"scratches count as dust", {{"DSss", 5}}, 1.0 / 6, false, false, true},
    };
    for (const Case& c : cases) {
        // Each case starts again from the defaults, so settings of an earlier case do not leak
        // into it.
        FilterParameters p = off;
        for (const auto& kv : c.set) p.SetParameter(KvKeyOf(kv.first), kv.second);
        const ColorFilmStepRanges r = ColorFilmStepRanges::For(p);
        const double u = c.u;
        // These four come first and in this order, so step i covers i * u to (i + 1) * u.
        const ColorFilmStepRanges::Range fixed[] = {r.vignette, r.strips, r.curve, r.colorFilter};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(fixed[i].start, i * u, 1e-12) << c.what;
            EXPECT_NEAR(fixed[i].end, (i + 1) * u, 1e-12) << c.what;
        }
        // A step that is off keeps an empty range instead of being left out, so its neighbours
        // still join up. The chain is fixed from its end: with blur alone, dust ends at 1 and is
        // empty, grain and blur take 1/6 each, so blur starts at 4/6, where the colour filter
        // ends.
        EXPECT_NEAR(r.blur.end - r.blur.start, c.blur ? u : 0.0, 1e-12) << c.what;
        // Neighbouring ends are compared exactly, not within a tolerance: progress must pass from
        // one step to the next without a gap or a step back.
        EXPECT_EQ(r.sharpen.start, r.blur.end) << c.what;
        EXPECT_NEAR(r.sharpen.end - r.sharpen.start, c.sharpen ? u : 0.0, 1e-12) << c.what;
        EXPECT_EQ(r.grain.start, r.sharpen.end) << c.what;
        EXPECT_NEAR(r.grain.end - r.grain.start, u, 1e-12) << c.what;
        EXPECT_EQ(r.dust.start, r.grain.end) << c.what;
        EXPECT_EQ(r.dust.end, 1.0) << c.what;
        EXPECT_NEAR(r.dust.end - r.dust.start, c.dust ? u : 0.0, 1e-12) << c.what;
    }
}

TEST(ColorFilmSteps, CurvesLeaveTheFourthSampleAndAlpha)
{
    ColorFilm film;
    FilterParameters p;
    film.InitializeParameters(p);
    // Four inks and alpha make five samples per pixel, of which the curves may change the first
    // three.
    const PixelOrganization cmyka = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true);
    const IntRect r(0, 0, 8, 6);
    std::unique_ptr<Image<float>> img(MakeFloat(cmyka, r, Pattern));
    std::unique_ptr<Image<float>> before(MakeFloat(cmyka, r, Pattern));

    // Identity curves and no push: nothing runs.
    RecordingSink sink;
    // This is the curve's share when all optional steps are off: with u = 0.2 the third step runs
    // from 0.4 to 0.6.
    ProgressRange range(&sink, 0.4, 0.6);
    ApplyColorFilmCurves(p, nullptr, range, *img);
    EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    EXPECT_TRUE(sink.values.empty());

    // Push alone raises the master contrast.
    p.SetParameter(KvKey("BWpu"), 3.0);
    NeverAbort never;
    ApplyColorFilmCurves(p, &never, range, *img);
    // The first run left the sink empty, so these six values are one per row of the second run.
    // They are reported after the row, unlike the grain's: the last one is the end of the range.
    ASSERT_EQ(sink.values.size(), 6u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 0.6);
    bool changed = false;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const float* s = img->PixelAt(x, y);
            for (int c = 0; c < 3; ++c) changed |= s[c] != Pattern(x, y, c);
            EXPECT_EQ(s[3], Pattern(x, y, 3));
            EXPECT_EQ(s[4], Pattern(x, y, 4));
        }
    EXPECT_TRUE(changed);
}

// Whole renders through the filter interface over an in-memory host.
class ColorFilmRender : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so registration is repeated within one process and has
    // to tolerate that.
    void SetUp() override { RegisterColorFilmFilter(); }

    // Renders a host of the given depth and organisation with `set` over the defaults; returns true on 0.
    static bool Render(TestHostAdapter& host, const std::vector<std::pair<const char*, QVariant>>& set)
    {
        // The filter is made and deleted within this call, through the matching pair of functions.
        // Callers therefore read results from the host, which outlives it. A failed creation
        // counts as a failed render.
        IGeneralFilter* made = CreateGeneralFilter(&host, 1);
        if (!made) return false;
        auto* general = static_cast<GeneralFilter*>(made);
        for (const auto& kv : set) general->parameters.SetParameter(KvKeyOf(kv.first), kv.second);
        const int code = general->Render();
        DeleteGeneralFilter(made);
        return code == 0;
    }
    // The depth is in bytes per sample. Full scale at 16 bits is 32768, not 65535, and the
    // comparisons below divide by the same number.
    static int Full(int depth) { return depth == 1 ? 255 : 32768; }
    static void Fill(TestHostAdapter& host, int depth)
    {
        // The cast drops the fraction: 0.5 at 8 bits is 127.5 and is stored as 127.
        host.FillLayer([depth](int x, int y, int c) {
            return static_cast<int>(Pattern(x, y, c) * static_cast<float>(Full(depth)));
        });
    }
};

TEST_F(ColorFilmRender, DefaultsGiveBackEverySample)
{
    for (int depth : {1, 2}) {
        for (const PixelOrganization& o : {PixelOrganization::RGB(), PixelOrganization::RGBA(),
                                           PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false)}) {
            TestHostAdapter host(37, 23, depth, o);
            // At 8 bits this pattern is replaced just below. There x + 37 * y numbers the pixels
            // from 0 to 850, so each channel runs through all 256 values more than three times;
            // the pattern remains in use at 16 bits.
            Fill(host, depth);
            // Every sample value of the depth somewhere in the layer.
            if (depth == 1)
                host.FillLayer([](int x, int y, int c) { return (x + 37 * y + 11 * c) % 256; });
            // The strips at their identity set-ups and the curve and grain off change nothing either.
            ASSERT_TRUE(Render(host, {{"CFs1", true}, {"CFs2", true}, {"CFs3", true}}));
            // The comparison is exact and takes in every sample, alpha and the fourth ink too.
            // Converting to the working format and back must therefore lose nothing at either
            // depth.
            long differ = 0;
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    for (int c = 0; c < o.samplesPerPixel; ++c)
                        differ += host.ResultSample(x, y, c) != host.LayerSample(x, y, c);
            EXPECT_EQ(differ, 0) << "depth " << depth << " samples " << o.samplesPerPixel;
        }
    }
}

TEST_F(ColorFilmRender, MasterSaturationDownGivesGrayAndIntensityBlends)
{
    TestHostAdapter host(20, 12, 1);
    Fill(host, 1);
    // At -100 the three channels become equal; one level of difference is allowed for rounding to
    // 8 bits.
    ASSERT_TRUE(Render(host, {{"CFsb", -100}}));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            EXPECT_NEAR(host.ResultSample(x, y, 0), host.ResultSample(x, y, 1), 1);
            EXPECT_NEAR(host.ResultSample(x, y, 1), host.ResultSample(x, y, 2), 1);
        }

    TestHostAdapter half(20, 12, 2);
    Fill(half, 2);
    ASSERT_TRUE(Render(half, {{"CFsb", -100}, {"Intn", 50}}));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // The gray that full desaturation leads to is the plain mean of the three channels,
            // and intensity 50 goes halfway there. An input of 0.9, 0.3, 0.0 has the mean 0.4 and
            // comes out as 0.65, 0.35, 0.2.
            double mean = 0;
            for (int c = 0; c < 3; ++c) mean += half.LayerSample(x, y, c) / 32768.0;
            mean /= 3;
            for (int c = 0; c < 3; ++c) {
                const double in = half.LayerSample(x, y, c) / 32768.0;
                // The tolerance is about 6.5 levels of 1/32768.
                EXPECT_NEAR(half.ResultSample(x, y, c) / 32768.0, (in + mean) / 2, 2e-4);
            }
        }

    // Into a new layer the full result is written whatever the intensity.
    TestHostAdapter layer(20, 12, 1);
    Fill(layer, 1);
    layer.answers.outputOnNewLayerAvailable = true;
    layer.answers.applyingInNewLayer = true;
    // Intensity 0 blended in place would give back the coloured input, so near-equal channels show
    // that the setting was not applied.
    ASSERT_TRUE(Render(layer, {{"CFsb", -100}, {"Intn", 0}}));
    for (int x = 0; x < 20; ++x) EXPECT_NEAR(layer.ResultSample(x, 5, 0), layer.ResultSample(x, 5, 2), 1);
}

// The stage's tasks over a block run one after another, cut into n squares.
template <typename T>
std::unique_ptr<Image<T>> RenderSquares(ColorFilm& film, RenderPipeline<T>& pipeline, const FilterParameters& p,
                                        const boost::shared_ptr<Image<T>>& input, unsigned n)
{
    // All four areas are set to the bounds of the input, so neither the layer's edge nor a
    // selection cuts anything off.
    const IntRect r = input->Bounds();
    auto output = boost::make_shared<Image<T>>(input->Organization(), r);
    RenderParameters<T> rp;
    rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = r;
    rp.input = input;
    rp.output = output;
    // The render parameters hold plain pointers to `p` and to the tester; both live until the last
    // task has run.
    rp.parameters = &p;
    NeverAbort never;
    rp.abortTester = &never;
    (void)film;
    // The tasks share one output image, and each writes its own square into it. Every task gets
    // its progress sink before it is processed.
    for (auto& task : pipeline.stages[0]->DivideIntoTasks(static_cast<int>(n), &rp)) {
        task->SetProgress(boost::make_shared<RecordingSink>());
        task->Process();
    }
    // The output is held by shared pointers, which cannot give up ownership, so the caller gets a
    // copy of its own.
    std::unique_ptr<Image<T>> copy(new Image<T>(input->Organization(), r));
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < input->SamplesPerPixel(); ++c) copy->PixelAt(x, y)[c] = output->PixelAt(x, y)[c];
    return copy;
}

TEST(ColorFilmTasks, GrainIsTheSameForAnyNumberOfSquares)
{
    ColorFilm film;
    FilterParameters p;
    film.InitializeParameters(p);
    // Full colour variation makes the grays depend on their random hue, while the saturation
    // change and strip 2 put other steps ahead of the grain.
    for (const auto& kv : std::vector<std::pair<const char*, QVariant>>{
             {"CGst", 100.0}, {"CGgc", 100}, {"CGau", false}, {"CGsa", 3.0}, {"CFsb", 30}, {"CFs2", true}})
        p.SetParameter(KvKeyOf(kv.first), kv.second);
    // The block is 80 by 65 pixels with its corner away from the origin and partly at negative
    // rows, so noise that followed a square's own corner would not match.
    const IntRect r(5, -4, 85, 61);
    auto input = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGBA(), r);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < 4; ++c)
                input->PixelAt(x, y)[c] =
                    static_cast<unsigned short>((x % 4 == 0 ? Pattern(x, y, 0) : Pattern(x, y, c)) * 32768);
    // The uncut block is the reference. The counts below make sure that it really was grained and
    // that its alpha was kept, before the cuts are compared with it.
    const auto one = RenderSquares<unsigned short>(film, film.pipeline16, p, input, 1);
    long changed = 0, alpha = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            for (int c = 0; c < 3; ++c) changed += one->PixelAt(x, y)[c] != input->PixelAt(x, y)[c];
            alpha += one->PixelAt(x, y)[3] != input->PixelAt(x, y)[3];
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(alpha, 0);
    // One differing sample is enough to fail, so the seams between squares get no tolerance.
    for (unsigned n : {4u, 15u}) {
        const auto cut = RenderSquares<unsigned short>(film, film.pipeline16, p, input, n);
        long differ = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = 0; c < 4; ++c) differ += cut->PixelAt(x, y)[c] != one->PixelAt(x, y)[c];
        EXPECT_EQ(differ, 0) << n << " squares";
    }
}

TEST(ColorFilmTasks, WithoutASquareNothingIsTestedOrReported)
{
    // The parameters get no images or areas at first, so there is nothing to divide. Still one
    // task comes back, although four were asked for, and processing it must do nothing.
    ColorFilm film;
    FilterParameters p;
    film.InitializeParameters(p);
    // A setting that does change pixels, so that the silence below cannot come from every step
    // being idle.
    p.SetParameter(KvKey("CFsb"), -100);
    RenderParameters<unsigned char> rp;
    rp.parameters = &p;
    AbortAfter abort(0);  // the first test would throw
    rp.abortTester = &abort;
    auto tasks = film.pipeline8.stages[0]->DivideIntoTasks(4, &rp);
    ASSERT_EQ(tasks.size(), 1u);
    auto sink = boost::make_shared<RecordingSink>();
    tasks[0]->SetProgress(sink);
    EXPECT_NO_THROW(tasks[0]->Process());
    EXPECT_TRUE(sink->values.empty());
    EXPECT_EQ(abort.calls, 0);

    // With a square the abort is tested before anything is done.
    const IntRect r(0, 0, 6, 4);
    // The tester is the same one, still at zero calls, so its very first test throws. The sink
    // stays empty because that test comes before the first report.
    rp.input = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), r);
    rp.output = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), r);
    for (auto& task : film.pipeline8.stages[0]->DivideIntoTasks(1, &rp)) {
        task->SetProgress(sink);
        EXPECT_THROW(task->Process(), RenderAbortException);
    }
    EXPECT_TRUE(sink->values.empty());
}

TEST_F(ColorFilmRender, OutsideTheSelectionTheLayerStays)
{
    TestHostAdapter host(30, 20, 1);
    Fill(host, 1);
    const IntRect box(8, 5, 22, 15);
    // The mask cuts the box in two: columns 8 to 14 are fully selected, while 15 to 21 lie inside
    // the box with a mask of 0. Both those columns and everything outside the box must keep the
    // layer's samples.
    host.SetSelection(box, [](int x, int) { return x < 15 ? 255 : 0; });
    ASSERT_TRUE(Render(host, {{"CFsb", -100}}));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= box.left && x < 15 && y >= box.top && y < box.bottom;
            if (inside) {
                // Selected pixels are desaturated, so the first and third channel agree within
                // rounding.
                EXPECT_NEAR(host.ResultSample(x, y, 0), host.ResultSample(x, y, 2), 1);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(host.ResultSample(x, y, c), host.LayerSample(x, y, c)) << x << "," << y;
        }
}

TEST_F(ColorFilmRender, StageMarginFollowsTheDocumentNotTheScale)
{
    TestHostAdapter host(8, 8, 1);
    // The document is far larger than the 8 by 8 layer, so a margin worked out from the layer's
    // size would come out different.
    host.answers.documentArea = IntRect(0, 0, 4000, 3000);
    IGeneralFilter* made = CreateGeneralFilter(&host, 1);
    ASSERT_NE(made, nullptr);
    auto* general = static_cast<GeneralFilter*>(made);
    // Borrowed from the general filter, so it must not be used after DeleteGeneralFilter at the
    // end.
    auto* film = dynamic_cast<ColorFilm*>(general->filter.get());
    ASSERT_NE(film, nullptr);
    // The margin is 2 with nothing on. Sharpening adds 35, which is four times its 8.75 pixels,
    // and the halation settings add 4.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> set;
        int margin;
    } cases[] = {
        {"nothing on", {}, 2},
        {"sharpening 8.75 pixels", {{"CFsa", 100.0}, {"CFsr", 100.0}}, 37},
        {"halation widens it though it is never drawn", {{"IRho", 10}, {"IRhg", 1.0}}, 6},
    };
    const IntRect block(100, 50, 300, 170);
    for (const auto& c : cases) {
        FilterParameters p = general->parameters;
        for (const auto& kv : c.set) p.SetParameter(KvKeyOf(kv.first), kv.second);
        // Both scales must give the same margin.
        for (double scale : {1.0, 4.0}) {
            RenderParameters<unsigned char> rp;
            rp.parameters = &p;
            rp.scale = scale;
            Vector2<int> layer(8, 8);
            IntRect input;
            // The block lies wholly outside the 8 by 8 layer, and the expected area is not clipped
            // to it.
            film->pipeline8.stages[0]->InputAreaDesired(block, block, &rp, layer, input);
            EXPECT_EQ(input, block.Expanded(c.margin)) << c.what << " at scale " << scale;
        }
    }
    DeleteGeneralFilter(made);
}

TEST(ColorFilmSteps, ColourStepsStayInsideOneChannelPixels)
{
    // A gray work image seen through a view of the left half of a wider image: a step that touched three samples
    // per pixel would change the right half.
    const IntRect all(0, 0, 12, 4), left(0, 0, 6, 4);
    const auto value = [](int x, int, int) { return x < 6 ? 0.3f : 0.7f; };
    // Each set of parameters gives its step real work; a step that returned early would leave the
    // right half alone without proving anything.
    FilterParameters strips = Params({{"CFs2", true}, {"CFd2", Rgb(0, 255, 0)}, {"CGcs", KvKeyOf("CGad")}});
    const FilterParameters curves = Params({{"BWpu", 3.0}});
    const FilterParameters filter = Params({{"CFfd", 100}, {"CFfc", Rgb(255, 128, 0)}, {"CFsb", 50}});
    GrainResponse grain;
    grain.cellSize = 2.0f;
    grain.shadowStrength = grain.midtoneStrength = grain.highlightStrength = 0.5f;
    grain.gain = 0.3f;
    // Has to stay in scope until the last step has run; the previous conversion function comes
    // back when the test ends.
    const IdentityColorHook hook;
    const std::function<void(ProgressRange&, Image<float>&)> steps[] = {
        [&](ProgressRange& r, Image<float>& img) { ApplyFilmStrips(strips, nullptr, r, img); },
        [&](ProgressRange& r, Image<float>& img) { ApplyColorFilmCurves(curves, nullptr, r, img); },
        [&](ProgressRange& r, Image<float>& img) { ApplyColorFilter(filter, nullptr, r, img); },
        [&](ProgressRange& r, Image<float>& img) { ApplyColorGrain(grain, 100, 7, nullptr, r, img); },
    };
    int step = 0;
    for (const auto& run : steps) {
        // The view writes into the memory of `whole`, so each step gets a fresh image. At x = 5,
        // the view's last column, a step that took three samples would reach x = 6 and 7.
        std::unique_ptr<Image<float>> whole(MakeFloat(PixelOrganization::Gray(), all, value));
        Image<float> view(*whole, left);
        ProgressRange range(nullptr, 0, 1);
        run(range, view);
        // Just the right half is checked; how a step treats the gray pixels inside the view is
        // left open.
        for (int y = all.top; y < all.bottom; ++y)
            for (int x = 6; x < all.right; ++x) EXPECT_EQ(whole->PixelAt(x, y)[0], 0.7f) << step << " " << x << "," << y;
        ++step;
    }
}

}  // namespace
