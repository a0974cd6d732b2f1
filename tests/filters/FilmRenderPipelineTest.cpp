/*
 * Tests for the helpers around the film render: block size, input margin, grain seed, sample
 * conversion, input copying and the release of a block's input. Small images with computed samples
 * go in, and results are compared with hand-worked numbers or with the same formula at the same
 * coordinates. Two pieces of state outlive a test unless put back: the speed preference in
 * QSettings, which a scope object removes, and the fixed grain seed, which its test clears before
 * drawing free ones.
 */
#include <QSettings>
#include <cmath>

#include <gtest/gtest.h>

#include "filters/FilmRenderPipeline.h"
#include "framework/FilterParameters.h"
#include "framework/PreferenceKeys.h"
#include "tests/support/ImageBuilders.h"

namespace {

// Sets (or removes, for a null value) the speed preference for one test and restores its absence after.
class SpeedFactor {
public:
    explicit SpeedFactor(const QVariant& value)
    {
        QSettings settings;
        // A null QVariant stands for an absent key, so the code under test falls back to its
        // default. QVariant(0) is not null and is stored as a real factor.
        if (value.isNull())
            settings.remove(SPEED_FAVOR_FACTOR_STR);
        else
            settings.setValue(SPEED_FAVOR_FACTOR_STR, value);
    }
    ~SpeedFactor() { QSettings().remove(SPEED_FAVOR_FACTOR_STR); }
};

struct BlockCase {
    QVariant factor;
    int base;
    int edge;
};

TEST(FilmBlockSizeTest, FollowsTheSpeedPreference)
{
    // The edge grows by 20 for each point of the factor: 1500 + 20 * 37 = 2240. Factors outside 0
    // to 100 give the edge of the nearer end, so 250 acts as 100 and -1 as 0. An absent preference
    // adds 1000, as a factor of 50 would on this line.
    const BlockCase cases[] = {
        {QVariant(), 1500, 2500}, {0, 1500, 1500},  {37, 1500, 2240},    {100, 1500, 3500},
        {250, 1500, 3500},        {-1, 1500, 1500}, {QVariant(), 1000, 2000}, {100, 1000, 3000},
    };
    for (const BlockCase& c : cases) {
        // Lives for one pass of the loop, so the key is gone again before the next case sets its
        // own.
        const SpeedFactor f(c.factor);
        EXPECT_EQ(FilmBlockSize(c.base), c.edge) << c.factor.toString().toStdString() << " base " << c.base;
    }
}

TEST(FilmInputMarginTest, CoversSharpeningAndHalationReach)
{
    const IntRect document{0, 0, 3000, 2000};
    FilterParameters p;
    // With no effect set, a margin of 2 remains; the halation sums below include the same 2.
    EXPECT_EQ(FilmInputMargin(p, document), 2);

    p.SetParameter(KvKey("CFsa"), 50.0);
    p.SetParameter(KvKey("CFsr"), 25.0);
    EXPECT_EQ(FilmInputMargin(p, document), 9);

    // A radius without an amount reaches nothing.
    p.SetParameter(KvKey("CFsa"), 0.0);
    EXPECT_EQ(FilmInputMargin(p, document), 2);

    // Halation reaches at least one pixel once it is on: 4 * 1 + 2.
    p.SetParameter(KvKey("IRho"), 10.0);
    EXPECT_EQ(FilmInputMargin(p, document), 6);
    p.SetParameter(KvKey("IRhg"), 10.0);  // 2500 * 0.1 * 0.02 = 5
    // The reach of 5 gives 4 * 5 + 2 = 22. Sharpening adds nothing here because its amount is
    // still 0.
    EXPECT_EQ(FilmInputMargin(p, document), 22);
}

TEST(FilmInputMarginTest, WithoutLiveFilterUsesAnEmptyDocument)
{
    FilterParameters p;
    p.SetParameter(KvKey("CFsa"), 50.0);
    p.SetParameter(KvKey("CFsr"), 25.0);
    // The same settings give 9 on the 3000 x 2000 document. The reach scales with the document's
    // size, so an empty one leaves just the base margin.
    EXPECT_EQ(FilmInputMargin(p), 2);
}

TEST(FilmRenderSeedTest, FixedSeedHoldsUntilCleared)
{
    // A negative seed lies outside the 0 to 999 of free draws, so getting it back proves that it
    // was the fixed one. The second Take shows that taking does not use it up.
    FilmRenderSeed::SetFixed(-7);
    EXPECT_EQ(FilmRenderSeed::Take(), -7);
    EXPECT_EQ(FilmRenderSeed::Take(), -7);
    FilmRenderSeed::ClearFixed();
    for (int i = 0; i < 20; ++i) {
        const int s = FilmRenderSeed::Take();
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 999);
    }
}

TEST(FilmSamplesTest, ScalesAndTruncates)
{
    EXPECT_FLOAT_EQ(FilmSamples<unsigned char>::ToUnit(255), 1.0f);
    // Full scale for 16-bit samples is 32768, not 65535.
    EXPECT_FLOAT_EQ(FilmSamples<unsigned short>::ToUnit(32768), 1.0f);
    EXPECT_EQ(FilmSamples<unsigned char>::FromUnit(-0.5f), 0);
    EXPECT_EQ(FilmSamples<unsigned char>::FromUnit(2.0f), 255);
    // Conversion truncates instead of rounding: 0.9999 * 255 = 254.97 gives 254, and 0.9999 *
    // 32768 = 32764.7 gives 32764.
    EXPECT_EQ(FilmSamples<unsigned char>::FromUnit(0.9999f), 254);
    EXPECT_EQ(FilmSamples<unsigned short>::FromUnit(0.9999f), 32764);
    EXPECT_EQ(FilmSamples<unsigned short>::FromUnit(7.0f), 32768);
    // C++ leaves the conversion of NaN to an integer undefined, so it needs a result of its own
    // before the cast.
    EXPECT_EQ(FilmSamples<unsigned char>::FromUnit(std::nanf("")), 0);
    // Float samples are not clamped, so values above 1 survive.
    EXPECT_FLOAT_EQ(FilmSamples<float>::FromUnit(1.5f), 1.5f);
}

TEST(FilmCopyInputTest, CopiesOnlyTheOverlap)
{
    // The largest sample is 30 + 3 + 200 = 233, which still fits a byte. Within the overlap the
    // smallest is 22, so the output's fill of 7 cannot pass for a copied sample.
    const auto in = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect{0, 0, 4, 4},
                                                    [](int x, int y, int c) { return 10 * x + y + 100 * c; });
    const auto out = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect{2, 2, 6, 6}, 7);
    FilmCopyInput(*in, *out);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            for (int c = 0; c < 3; ++c) {
                const int want = (x < 4 && y < 4) ? 10 * x + y + 100 * c : 7;
                EXPECT_EQ(out->PixelAt(x, y)[c], want) << x << "," << y << "," << c;
            }
}

TEST(FilmCopyInputTest, MovesAlphaToItsPlace)
{
    PixelOrganization first = PixelOrganization::RGBA();
    // Alpha now sits at index 0 and the colours at 1 to 3. Each sample's last digit is its source
    // index, so the checks below show where it came from.
    first.alphaLast = 0;
    const IntRect r{0, 0, 2, 1};
    const auto in = TestImages::Make<unsigned short>(first, r, [](int x, int, int c) { return 1000 * x + c; });
    const auto out = TestImages::Flat<unsigned short>(PixelOrganization::RGBA(), r, 0);
    FilmCopyInput(*in, *out);
    for (int x = 0; x < 2; ++x) {
        const unsigned short* d = out->PixelAt(x, 0);
        EXPECT_EQ(d[0], 1000 * x + 1);
        EXPECT_EQ(d[1], 1000 * x + 2);
        EXPECT_EQ(d[2], 1000 * x + 3);
        EXPECT_EQ(d[3], 1000 * x + 0);
    }
}

TEST(FilmCopyInputTest, OtherOrganisationsTakeLeadingSamplesAndKeepOutputAlpha)
{
    const IntRect r{0, 0, 1, 1};
    const auto in = TestImages::Make<unsigned char>(PixelOrganization::RGB(), r, [](int, int, int c) { return 10 + c; });
    const auto out = TestImages::Flat<unsigned char>(PixelOrganization::RGBA(), r, 99);
    FilmCopyInput(*in, *out);
    const unsigned char* d = out->PixelAt(0, 0);
    EXPECT_EQ(d[0], 10);
    EXPECT_EQ(d[1], 11);
    EXPECT_EQ(d[2], 12);
    EXPECT_EQ(d[3], 99);

    const auto gray = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), r, 1);
    // A single-channel output takes the first sample, 10, with no mixing of the three colours.
    FilmCopyInput(*in, *gray);
    EXPECT_EQ(gray->PixelAt(0, 0)[0], 10);

    // An output that keeps its alpha first gets the colours behind it.
    PixelOrganization first = PixelOrganization::RGBA();
    first.alphaLast = 0;
    const auto leading = TestImages::Flat<unsigned char>(first, r, 99);
    FilmCopyInput(*in, *leading);
    const unsigned char* l = leading->PixelAt(0, 0);
    EXPECT_EQ(l[0], 99);
    EXPECT_EQ(l[1], 10);
    EXPECT_EQ(l[2], 11);
    EXPECT_EQ(l[3], 12);
}

}  // namespace

// A block's task takes the input over; once its work image is filled, a wide input is cut down to the square, with
// the square's samples, but only where nothing else still holds it.
TEST(FilmTaskInputTest, KeepsOnlyTheSquareOfAWideInputNoOneElseHolds)
{
    const IntRect layer{0, 0, 30, 20};
    const auto sample = [](int x, int y, int c) { return (7 * x + 13 * y + 101 * c) % 251; };
    const struct {
        const char* name;
        IntRect square;
        bool shared;
        IntRect kept;
    } cases[] = {
        {"wide", IntRect{10, 5, 20, 15}, false, IntRect{10, 5, 20, 15}},
        {"square past the input's edge", IntRect{25, 15, 40, 30}, false, IntRect{25, 15, 30, 20}},
        {"held elsewhere too", IntRect{10, 5, 20, 15}, true, layer},
        {"half the input", IntRect{0, 0, 15, 20}, false, layer},
        {"outside the input", IntRect{40, 40, 50, 50}, false, layer},
    };
    for (const auto& c : cases) {
        RenderParameters<unsigned char> p;
        p.input = TestImages::Make<unsigned char>(PixelOrganization::RGBA(), layer, sample);
        // This second owner must stay alive until after KeepSquare, since Take moves the
        // parameters' own reference away and would otherwise leave the task as sole holder.
        const boost::shared_ptr<Image<unsigned char>> other = c.shared ? p.input : nullptr;
        FilmTaskInput<unsigned char> input;
        // Before Take, Get hands out the parameters' image; afterwards it returns the one the task
        // holds, although p.input is empty.
        EXPECT_EQ(input.Get(&p), p.input.get()) << c.name;
        input.Take(&p);
        EXPECT_FALSE(p.input) << c.name;
        input.KeepSquare(c.square);
        const Image<unsigned char>* kept = input.Get(&p);
        ASSERT_NE(kept, nullptr) << c.name;
        EXPECT_EQ(kept->Bounds(), c.kept) << c.name;
        EXPECT_EQ(kept->SamplesPerPixel(), 4) << c.name;
        // Samples are read at layer coordinates, so a cut image must keep its position as well as
        // its contents.
        for (int y = c.kept.top; y < c.kept.bottom; ++y)
            for (int x = c.kept.left; x < c.kept.right; ++x)
                for (int s = 0; s < 4; ++s) ASSERT_EQ(kept->PixelAt(x, y)[s], sample(x, y, s)) << c.name;
    }
}
