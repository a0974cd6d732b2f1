/*
 * Proves that toning a row several pixels at a time gives the same bytes as toning it pixel by
 * pixel. The weight of a single ink is first checked against hand-worked values. Then
 * ToneRowOneByOne and ToneRow run on copies of the same random samples, over many ink pairs, pixel
 * layouts and gray levels. Last, whole Black and White squares are rendered with 1, 4 and 8 lanes
 * and compared. The lane count is a shared setting, so the tests that change it put the old value
 * back.
 */
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/BlackAndWhite.h"
#include "filters/InkToning.h"
#include "framework/GeneralFilter.h"
#include "tests/support/TestAbort.h"
#include "tests/support/TestHostAdapter.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The nearest float on either side of a value, to test a threshold just below, at and just above
// it.
float Below(float v) { return std::nextafter(v, -kInf); }
float Above(float v) { return std::nextafter(v, kInf); }

Ink MakeInk(float r, float g, float b, float strength, float position)
{
    Ink ink;
    // The pixel is given its RGB organization before its samples are written.
    ink.color = Pixel<float>(PixelOrganization::RGB());
    ink.color[0] = r;
    ink.color[1] = g;
    ink.color[2] = b;
    ink.strength = strength;
    ink.position = position;
    return ink;
}

// Sets the lanes of ToneRow for one scope.
struct LanesScope {
    // SetInkToningLanes returns the count that was in force, which the destructor sets again. This
    // also holds when a failed ASSERT leaves the scope early.
    explicit LanesScope(int lanes) : before(SetInkToningLanes(lanes)) {}
    ~LanesScope() { SetInkToningLanes(before); }
    int before;
};

// ---- the weight of one ink, by hand ----

TEST(InkWeight, RisesToItsPositionAndFallsAfter)
{
    // SmoothStep(t) = t * t * (3 - 2t): 0.5 at t = 0.5, 0.15625 at t = 0.25.
    const struct {
        // An ink rises from p - 0.5 to its position p. It then falls to 1 when p is below 0.5, or
        // to p + 0.5 when p is above. For p = 0.8 and gray 0.425, t = (0.425 - 0.3) / 0.5 = 0.25
        // and the weight is 0.0625 * 2.5 = 0.15625.
        float position, gray, weight;
    } cases[] = {
        {0.5f, -0.1f, 0.0f},     // below the band
        {0.5f, 0.0f, 0.0f},      // the band's foot: SmoothStep(0)
        {0.5f, 0.25f, 0.5f},     // halfway up
        {0.5f, 0.5f, 1.0f},      // at the position: up, not yet down
        {0.5f, 0.75f, 0.5f},     // halfway down
        {0.5f, 1.0f, 0.0f},      // the top of a middle ink
        {0.5f, 1.5f, 0.0f},      // past it
        {0.2f, 0.6f, 0.5f},      // a shadow ink falls over (1 - p): (0.6 - 0.2) / 0.8 = 0.5
        {0.2f, 1.2f, 0.0f},      // above white
        {0.8f, 0.425f, 0.15625f},  // a highlight ink rises over 0.5: (0.425 - 0.3) / 0.5 = 0.25
        {0.8f, 1.4f, 0.0f},      // past p + 0.5
    };
    for (const auto& c : cases) {
        const Ink ink = MakeInk(0, 0, 0, 0.5f, c.position);
        // The strength of 0.5 scales the curve, so the table holds weights for full strength.
        EXPECT_NEAR(ink.Weight(c.gray), 0.5f * c.weight, 1e-6f) << c.position << " " << c.gray;
    }
    // A gray that is not a number must come through as such and not turn into a weight of 0.
    EXPECT_TRUE(std::isnan(MakeInk(0, 0, 0, 1, 0.5f).Weight(kNaN)));
}

// ---- the row several pixels at a time against one by one ----

struct Layout {
    // Where the toned samples sit in a pixel: pixelStep samples from one pixel to the next, the
    // first toned one at firstColor, and channels of them toned. The samples left over, such as
    // alpha or the fourth CMYK sample, must come out the same from both rows as well.
    const char* name;
    int pixelStep;
    int firstColor;
    int channels;
};

const Layout kLayouts[] = {
    {"rgb", 3, 0, 3}, {"alpha first", 4, 1, 3}, {"rgba or cmyk", 4, 0, 3}, {"cmyk with alpha", 5, 0, 3},
    {"one colour", 2, 0, 1},
};

struct InkPair {
    const char* name;
    Ink first, second;
};

std::vector<InkPair> InkPairs()
{
    // The second ink of the three faint pairs has no strength, so at gray 0.5, where the first
    // ink's curve is 1, the total weight is exactly the first ink's strength. This puts the total
    // one float below, at and one float above the limit.
    const float faint = static_cast<float>(0.0001);
    // The cancelling pair has strengths 1 and -1 at one position, so its weights sum to zero at
    // every gray. The over full pair peaks at 0.45 and 0.55, so around gray 0.5 its weights sum to
    // nearly 2.
    std::vector<InkPair> pairs = {
        {"default colours", MakeInk(60 / 255.0f, 30 / 255.0f, 0, 0.4f, 0.5f), MakeInk(0, 0, 60 / 255.0f, 0.3f, 0.5f)},
        {"shadow and highlight", MakeInk(0.9f, 0.1f, 0.3f, 1.0f, 0.2f), MakeInk(0.1f, 0.7f, 0.4f, 1.0f, 0.8f)},
        {"equal colours", MakeInk(0.3f, 0.3f, 0.3f, 0.7f, 0.3f), MakeInk(0.3f, 0.3f, 0.3f, 0.6f, 0.7f)},
        {"at black and white", MakeInk(1, 0, 0, 1, 0), MakeInk(0, 1, 1, 1, 1)},
        {"no strength", MakeInk(0.5f, 0.2f, 0.1f, 0, 0.4f), MakeInk(0.2f, 0.5f, 0.9f, 0, 0.6f)},
        {"just below the faint limit", MakeInk(0.8f, 0.2f, 0.1f, Below(faint), 0.5f), MakeInk(0, 0, 1, 0, 0.5f)},
        {"at the faint limit", MakeInk(0.8f, 0.2f, 0.1f, faint, 0.5f), MakeInk(0, 0, 1, 0, 0.5f)},
        {"just above the faint limit", MakeInk(0.8f, 0.2f, 0.1f, Above(faint), 0.5f), MakeInk(0, 0, 1, 0, 0.5f)},
        {"cancelling", MakeInk(0.8f, 0.2f, 0.1f, 1, 0.5f), MakeInk(0.1f, 0.9f, 0.5f, -1, 0.5f)},
        {"over full", MakeInk(0.2f, 0.4f, 0.6f, 1, 0.45f), MakeInk(0.6f, 0.4f, 0.2f, 1, 0.55f)},
        {"positions outside", MakeInk(0.2f, 0.4f, 0.6f, 0.5f, -0.3f), MakeInk(0.6f, 0.4f, 0.2f, 0.5f, 1.4f)},
    };
    return pairs;
}

// Gray levels at and around every threshold of both inks' weights, the faint limit's gray (the position) and
// the values outside the unit range, then random levels.
std::vector<float> GrayLevels(const InkPair& pair)
{
    std::vector<float> levels = {0.0f, -0.0f, 1.0f, 1.2f, -0.3f, 0.5f, 2.0f, kNaN, -kNaN, kInf, -kInf};
    for (const Ink* ink : {&pair.first, &pair.second}) {
        const float p = ink->position;
        // p - 0.5 is the foot of the rise, p the peak, and 1.0 or p + 0.5 the end of the fall. The
        // other offsets lie on the slopes or outside the band.
        for (float t : {p - 0.5f, p, p + 0.5f, 1.0f, p - 0.6f, p + 0.25f, p - 0.25f, p + 0.7f}) {
            levels.push_back(Below(t));
            levels.push_back(t);
            levels.push_back(Above(t));
        }
    }
    // The fixed seed repeats the same levels in each run, so a failure can be reproduced. The
    // chosen levels come first in the list, which the shorter row walks rely on.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-0.2f, 1.2f);
    while (levels.size() < 3000) levels.push_back(spread(random));
    return levels;
}

// Declared without a general body: a sample type that has no specialization below fails to link.
template <typename T>
T RandomSample(std::mt19937& random);
template <>
unsigned char RandomSample<unsigned char>(std::mt19937& random)
{
    return static_cast<unsigned char>(random() % 256);
}
// The rare branch spans 32769 to 65535 (32769 + 32766), the usual one 0 to 32768 inclusive.
template <>
unsigned short RandomSample<unsigned short>(std::mt19937& random)
{
    // Now and then above the 16-bit scale, as a host may hand over.
    return static_cast<unsigned short>(random() % 8 == 0 ? 32769 + random() % 32767 : random() % 32769);
}
template <>
float RandomSample<float>(std::mt19937& random)
{
    // One sample in eight is a special value, so that existing NaN, infinite, negative zero and
    // out-of-range samples pass through both rows.
    const float odd[] = {kNaN, kInf, -kInf, -0.0f, 0.0f, 1.0f, -0.25f, 1.5f};
    if (random() % 8 == 0) return odd[random() % 8];
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
}

// Runs both rows over `count` pixels of gray taken from `levels` at `offset`; the buffers reach two pixels past
// the row so that a lane written past its end shows. Returns a description of the first difference, or "".
template <typename T>
std::string CompareRow(const InkToning& toning, const Layout& layout, int grayStep, const std::vector<float>& levels,
                       size_t offset, int count, std::mt19937& random, int lanes)
{
    // With a gray step of 2 the slots in between keep the filler 0.5, so a row that reads gray at
    // the wrong step gets other levels and differs.
    std::vector<float> gray(static_cast<size_t>(count + 2) * grayStep, 0.5f);
    for (int i = 0; i < count + 2; ++i) gray[static_cast<size_t>(i) * grayStep] = levels[(offset + i) % levels.size()];
    std::vector<T> reference(static_cast<size_t>(count + 2) * layout.pixelStep);
    for (T& s : reference) s = RandomSample<T>(random);
    // Both rows start from identical samples, because the result can depend on what was there: at
    // a blend below 1, and for samples that are not toned.
    std::vector<T> fast = reference;
    const std::vector<T> before = reference;
    ToneRowOneByOne(toning, gray.data(), grayStep, reference.data() + layout.firstColor, layout.pixelStep, count);
    {
        // The inner block ends the scope before the comparison, so the lane setting is back in
        // place on every return below.
        LanesScope scope(lanes);
        ToneRow(toning, gray.data(), grayStep, fast.data() + layout.firstColor, layout.pixelStep, count);
    }
    // Bytes are compared, not values: a NaN then equals the same NaN, while 0.0 and -0.0 count as
    // different.
    if (std::memcmp(reference.data(), fast.data(), reference.size() * sizeof(T)) == 0) return "";
    for (size_t i = 0; i < reference.size(); ++i)
        if (std::memcmp(&reference[i], &fast[i], sizeof(T)) != 0) {
            const size_t pixel = i / layout.pixelStep;
            // std::to_string prints six decimals, so two floats that differ only in their last
            // bits can look equal in this message.
            return "sample " + std::to_string(i) + " (pixel " + std::to_string(pixel) + ", gray " +
                   std::to_string(gray[pixel * grayStep]) + ", was " + std::to_string(before[i]) + "): " +
                   std::to_string(reference[i]) + " one by one, " + std::to_string(fast[i]) + " in lanes";
        }
    return "";
}

template <typename T>
void ExpectRowsMatch(int lanes)
{
    std::mt19937 random(11);
    int rows = 0;
    for (const InkPair& pair : InkPairs()) {
        const std::vector<float> levels = GrayLevels(pair);
        for (const Layout& layout : kLayouts)
            for (float blend : {1.0f, 0.37f, 0.0f})
                for (int grayStep : {1, 2})
                    for (int width : {1, 7, 9, 63}) {
                        // The widths leave remainders for both lane counts: 7 is less than one
                        // group of 8, 9 is one more, and 63 is 7 groups of 8 plus 7, or 15 groups
                        // of 4 plus 3.
                        InkToning toning;
                        toning.first = pair.first;
                        toning.second = pair.second;
                        toning.channels = layout.channels;
                        toning.blend = blend;
                        // The rows walk along the levels, so that each meets several lane positions.
                        for (size_t offset = 0; offset < levels.size(); offset += width, ++rows) {
                            const std::string difference =
                                CompareRow<T>(toning, layout, grayStep, levels, offset, width, random, lanes);
                            // ASSERT_EQ leaves this function at the first difference, so one fault
                            // does not print thousands of rows.
                            ASSERT_EQ(difference, "") << pair.name << ", " << layout.name << ", blend " << blend
                                                      << ", gray step " << grayStep << ", width " << width;
                            // Only the widest rows walk through all 3000 levels. The narrow ones
                            // stop soon after level 200, by which time they have met the 59 chosen
                            // levels at the front.
                            if (width != 63 && offset > 200) break;
                        }
                    }
    }
    // Fails if the loops above ever shrink to almost nothing and would pass without testing.
    EXPECT_GT(rows, 1000);
}

// The parameter is the lane count asked for.
class InkToningRows : public ::testing::TestWithParam<int> {};

TEST_P(InkToningRows, EightBitMatchesOneByOne) { ExpectRowsMatch<unsigned char>(GetParam()); }
TEST_P(InkToningRows, SixteenBitMatchesOneByOne) { ExpectRowsMatch<unsigned short>(GetParam()); }
TEST_P(InkToningRows, FloatMatchesOneByOne) { ExpectRowsMatch<float>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lanes, InkToningRows, ::testing::Values(4, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(InkToningLanes, SwitchReportsWhatWasInForce)
{
    // Each call returns the count set before it, so the expected values trail the arguments by one
    // call.
    const int start = SetInkToningLanes(1);
    EXPECT_EQ(SetInkToningLanes(4), 1);
    EXPECT_EQ(SetInkToningLanes(8), 4);
    // Asking for 8 may leave 4 in force on a processor without the wider lanes, so both are
    // accepted. This call also restores the starting count.
    const int most = SetInkToningLanes(start);
    EXPECT_TRUE(most == 8 || most == 4) << most;
    EXPECT_EQ(start, most);  // the widest the processor has, from the start
}

// ---- the whole Black and White square with and without lanes ----

class InkToningSquares : public ::testing::Test {
protected:
    // 37 pixels are 4 groups of 8 plus 5, or 9 groups of 4 plus 1, so rows end in a partial group
    // at both lane counts.
    static constexpr int W = 37, H = 23;

    void SetUp() override
    {
        // The renders that are compared must draw the same random numbers; with a free seed they
        // could differ for reasons other than the lanes.
        FilmRenderSeed::SetFixed(321);
        BlackAndWhite::Register();
        host = std::make_unique<TestHostAdapter>(W, H, 2);
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), 0));
        ASSERT_NE(filter, nullptr);
        Set("BW1s", 80);
        Set("BW1p", 30);
        Set("BW2s", 60);
        Set("BW2p", 75);
        Set("BW2c", QStringLiteral("RGB: 20 90 200 "));
        Set("CGst", 60.0);
        Set("Intn", 70);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so the filter may still
        // be null. It is deleted here while the host it was created with is alive.
        if (filter) DeleteGeneralFilter(filter);
        FilmRenderSeed::ClearFixed();
    }
    // The array reference takes keys of exactly four characters plus the terminator; another
    // length does not compile.
    void Set(const char (&key)[5], const QVariant& value) { filter->parameters.SetParameter(KvKey(key), value); }
    BlackAndWhite& Filter() { return *static_cast<BlackAndWhite*>(filter->filter.get()); }

    // The unnamed second argument only selects the overload: Render passes T() to get the pipeline
    // of its sample type.
    static RenderPipeline<unsigned char>& Pipeline(BlackAndWhite& f, unsigned char) { return f.pipeline8; }
    static RenderPipeline<unsigned short>& Pipeline(BlackAndWhite& f, unsigned short) { return f.pipeline16; }
    static RenderPipeline<float>& Pipeline(BlackAndWhite& f, float) { return f.pipelineFloat; }

    // The square rendered over a colour ramp in `o`, with ToneRow at `lanes`.
    template <typename T>
    boost::shared_ptr<Image<T>> Render(const PixelOrganization& o, int lanes)
    {
        const IntRect all{0, 0, W, H};
        auto input = boost::make_shared<Image<T>>(o, all);
        const float full = static_cast<float>(SampleTraits<T>::FullScale);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int s = 0; s < o.samplesPerPixel; ++s) {
                    // Neutral colours, so that only the inks make the colour samples differ.
                    const int level = s == o.AlphaIndex() && o.hasAlpha ? 60 + x : (x * 29 + y * 31) % 101;
                    input->PixelAt(x, y)[s] = static_cast<T>(full * static_cast<float>(level) / 100.0f);
                }
        RenderParameters<T> rp;
        rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = all;
        rp.input = input;
        rp.output = boost::make_shared<Image<T>>(o, all);
        rp.parameters = &filter->parameters;
        rp.abortTester = &never;
        LanesScope scope(lanes);
        // The tasks run here on the calling thread, while the lane scope and the parameters they
        // point to are still alive.
        for (auto& task : Pipeline(Filter(), T()).stages[0]->DivideIntoTasks(1, &rp)) task->Process();
        return rp.output;
    }

    template <typename T>
    void ExpectSameWithAndWithoutLanes()
    {
        const PixelOrganization layouts[] = {
            PixelOrganization::RGB(), PixelOrganization::RGBA(), PixelOrganization{COLOR_SPACE_RGB, 3, true, 1, 0, 4},
            PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false), PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true)};
        for (const PixelOrganization& o : layouts) {
            const auto single = Render<T>(o, 1);
            // Counts pixels whose first three colour samples differ. Without this check the
            // comparison below could pass on an untoned image. More than half of the 851 pixels
            // must be toned.
            int toned = 0;
            for (int y = 0; y < H; ++y) {
                const T* s = single->PixelAt(0, y);
                for (int x = 0; x < W; ++x, s += o.samplesPerPixel)
                    toned += s[o.ColorIndex(0)] != s[o.ColorIndex(1)] || s[o.ColorIndex(1)] != s[o.ColorIndex(2)];
            }
            // (Without a host's colour conversion the inks have no CMYK colour of their own.)
            if (o.space == COLOR_SPACE_RGB) {
                EXPECT_GT(toned, W * H / 2) << "the inks tone, " << o.samplesPerPixel;
            }
            for (int lanes : {4, 8}) {
                const auto fast = Render<T>(o, lanes);
                // Going row by row compares only the pixels and assumes nothing about how rows
                // follow each other in memory.
                for (int y = 0; y < H; ++y)
                    ASSERT_EQ(std::memcmp(single->PixelAt(0, y), fast->PixelAt(0, y), sizeof(T) * W * o.samplesPerPixel),
                              0)
                        << "row " << y << ", " << lanes << " lanes, " << o.samplesPerPixel << " samples";
            }
        }
    }

    std::unique_ptr<TestHostAdapter> host;
    GeneralFilter* filter = nullptr;
    TestSupport::NeverAbort never;
};

TEST_F(InkToningSquares, EightBitSameWithAndWithoutLanes) { ExpectSameWithAndWithoutLanes<unsigned char>(); }
TEST_F(InkToningSquares, SixteenBitSameWithAndWithoutLanes) { ExpectSameWithAndWithoutLanes<unsigned short>(); }
TEST_F(InkToningSquares, FloatSameWithAndWithoutLanes) { ExpectSameWithAndWithoutLanes<float>(); }

}  // namespace
