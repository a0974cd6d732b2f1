#include <gtest/gtest.h>

#include <memory>

#include "ColorFilmFixtures.h"
#include "filters/FilmStrip.h"

using namespace ColorFilmFixtures;

namespace {

// All three strips on with the default filters: strip 1 records reds, yellows and magentas, strip 2 yellows,
// greens and cyans, strip 3 cyans, blues and magentas.
FilterParameters DefaultStrips(const char* dye1, const char* dye2, const char* dye3, const char* system)
{
    return Params({{"CFs1", true}, {"CFs2", true}, {"CFs3", true},
                   {"CFd1", dye1}, {"CFd2", dye2}, {"CFd3", dye3},
                   {"CFr1", 100}, {"CFy1", 100}, {"CFg1", 0}, {"CFc1", 0}, {"CFb1", 0}, {"CFm1", 100},
                   {"CFr2", 0}, {"CFy2", 100}, {"CFg2", 100}, {"CFc2", 100}, {"CFb2", 0}, {"CFm2", 0},
                   {"CFr3", 0}, {"CFy3", 0}, {"CFg3", 0}, {"CFc3", 100}, {"CFb3", 100}, {"CFm3", 100},
                   {"CGcs", KvKeyOf(system)}});
}

void RunStrips(const FilterParameters& p, Image<float>& img)
{
    NeverAbort never;
    ProgressRange range(nullptr, 0, 1);
    ApplyFilmStrips(p, &never, range, img);
}

class FilmStripTest : public ::testing::Test {
protected:
    IdentityColorHook colors;
};

TEST_F(FilmStripTest, NoStripOnLeavesTheImage)
{
    FilterParameters p = DefaultStrips("RGB: 10 20 30 ", "RGB: 200 0 9 ", "junk", "CGsu");
    p.SetParameter(KvKey("CFs1"), false);
    p.SetParameter(KvKey("CFs2"), false);
    p.SetParameter(KvKey("CFs3"), false);
    const IntRect r(0, 0, 9, 7);
    std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, Pattern));
    std::unique_ptr<Image<float>> before(MakeFloat(PixelOrganization::RGB(), r, Pattern));
    RecordingSink sink;
    ProgressRange range(&sink, 0, 1);
    ApplyFilmStrips(p, nullptr, range, *img);
    EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    EXPECT_TRUE(sink.values.empty());
}

// The default filters with red, green and blue dyes added, or cyan, magenta and yellow dyes stacked, give back
// every 8-bit and 16-bit sample bit for bit, so a strip set-up that should change nothing changes nothing.
TEST_F(FilmStripTest, DefaultStripsAreTheIdentity)
{
    struct Case {
        const char* what;
        FilterParameters p;
    } cases[] = {
        {"additive RGB", DefaultStrips("RGB: 255 0 0 ", "RGB: 0 255 0 ", "RGB: 0 0 255 ", "CGad")},
        {"subtractive CMY", DefaultStrips("RGB: 0 255 255 ", "RGB: 255 0 255 ", "RGB: 255 255 0 ", "CGsu")},
    };
    for (const Case& c : cases) {
        const FilmStripSettings s = film_strip::ReadSettings(c.p);
        long bad = 0;
        for (int r = 0; r < 256; r += 3)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; b += 5) {
                    const float in[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
                    float v[3] = {in[0], in[1], in[2]};
                    film_strip::ApplyToPixel(s, v);
                    bad += v[0] != in[0] || v[1] != in[1] || v[2] != in[2];
                }
        for (long long i = 0; i < 300000; ++i) {
            const long long r = (i * 7919) % 32769, g = (i * 104729) % 32769, b = (i * 1299709) % 32769;
            const float in[3] = {r / 32768.0f, g / 32768.0f, b / 32768.0f};
            float v[3] = {in[0], in[1], in[2]};
            film_strip::ApplyToPixel(s, v);
            bad += v[0] != in[0] || v[1] != in[1] || v[2] != in[2];
        }
        EXPECT_EQ(bad, 0) << c.what;
    }
}

TEST_F(FilmStripTest, HandComputedRecordsAndDyes)
{
    // (0.8, 0.5, 0.2) lies in the red-to-yellow sector: red 0.3, yellow 0.3.
    const float px[3] = {0.8f, 0.5f, 0.2f};
    struct Case {
        const char* what;
        FilterParameters p;
        float expected[3];
    } cases[] = {
        // Subtractive with red, green and blue dyes: red = s2 * s3 = 0.5 * 0.2, green s1 * s3, blue s1 * s2.
        {"subtractive RGB dyes",
         DefaultStrips("RGB: 255 0 0 ", "RGB: 0 255 0 ", "RGB: 0 0 255 ", "CGsu"),
         {0.1f, 0.16f, 0.4f}},
        // Strip 2 alone, additive: its record (0.5) in its dye's colour.
        {"strip 2 alone",
         Params({{"CFs2", true}, {"CFd2", "RGB: 100 200 50 "}, {"CFr2", 0}, {"CFy2", 100}, {"CGcs", KvKey("CGad")}}),
         {100 / 255.0f * 0.5f, 200 / 255.0f * 0.5f, 50 / 255.0f * 0.5f}},
        // Half the reds and none of the rest: mn + 0.5 * 0.3 = 0.35, in a white dye.
        {"half the reds",
         Params({{"CFs1", true}, {"CFd1", "RGB: 255 255 255 "}, {"CFr1", 50}, {"CGcs", KvKey("CGad")}}),
         {0.35f, 0.35f, 0.35f}},
        // Filters above 100 push the record beyond 1; it is clamped.
        {"record clamped",
         Params({{"CFs1", true}, {"CFd1", "RGB: 255 255 255 "}, {"CFr1", 200}, {"CFy1", 200},
                 {"CFg1", 100}, {"CFc1", 100}, {"CFb1", 100}, {"CFm1", 100}, {"CGcs", KvKey("CGad")}}),
         {1, 1, 1}},
        // An unreadable dye is light gray; a subtractive strip that is off still filters by its dye.
        {"unreadable dye, strip off",
         Params({{"CFs1", true}, {"CFd1", "not a colour"}, {"CFr1", 100}, {"CFy1", 100},
                 {"CFd2", "RGB: 0 255 255 "}, {"CFd3", "RGB: 255 255 255 "}, {"CGcs", KvKey("CGsu")}}),
         {(1 - 63 / 255.0f * 0.2f) * 0.0f, (1 - 63 / 255.0f * 0.2f), (1 - 63 / 255.0f * 0.2f)}},
    };
    for (const Case& c : cases) {
        const FilmStripSettings s = film_strip::ReadSettings(c.p);
        float v[3] = {px[0], px[1], px[2]};
        film_strip::ApplyToPixel(s, v);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.expected[i], 2e-6) << c.what << " channel " << i;
    }
}

TEST_F(FilmStripTest, GrayAndSectorBorders)
{
    // A gray pixel records its value whatever the filters.
    const float odd[6] = {0.37f, -1.2f, 2.5f, 0.9f, 0.01f, -0.4f};
    for (float g : {0.0f, 0.25f, 0.6f, 1.0f}) EXPECT_EQ(film_strip::Record(odd, g, g, g), g);
    // On a border the component that changes sides is 0, so either sector gives mn + yellow * (1 - k_yellow).
    float pass[6] = {0.3f, 0.25f, 0.7f, 1, 1, 1};
    EXPECT_NEAR(film_strip::Record(pass, 0.6f, 0.6f, 0.2f), 0.6f - 0.25f * 0.4f, 1e-6);
    pass[film_strip::Red] = 0.9f;
    pass[film_strip::Green] = 0.1f;
    EXPECT_NEAR(film_strip::Record(pass, 0.6f, 0.6f, 0.2f), 0.6f - 0.25f * 0.4f, 1e-6);
    // Each sector's two components, with pass coefficients that tell them apart.
    const float k[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    struct Sector {
        float r, g, b;
        int upper, lower;
    } sectors[] = {{0.9f, 0.5f, 0.1f, 0, 1}, {0.5f, 0.9f, 0.1f, 2, 1}, {0.1f, 0.9f, 0.5f, 2, 3},
                   {0.1f, 0.5f, 0.9f, 4, 3}, {0.5f, 0.1f, 0.9f, 4, 5}, {0.9f, 0.1f, 0.5f, 0, 5}};
    for (const Sector& s : sectors)
        EXPECT_NEAR(film_strip::Record(k, s.r, s.g, s.b), 0.9f - k[s.upper] * 0.4f - k[s.lower] * 0.4f, 1e-6)
            << s.r << " " << s.g << " " << s.b;
}

TEST_F(FilmStripTest, OnlyTheFirstThreeColourSamplesChange)
{
    const FilterParameters p = Params({{"CFs2", true}, {"CFd2", "RGB: 0 255 0 "}, {"CFy2", 100},
                                       {"CGcs", KvKey("CGad")}});
    const IntRect r(3, 4, 8, 7);
    const PixelOrganization orgs[] = {PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true),
                                      PixelOrganization::RGBA(),
                                      PixelOrganization{COLOR_SPACE_RGB, 3, true, 1, 0, 4}};
    for (const PixelOrganization& o : orgs) {
        std::unique_ptr<Image<float>> img(MakeFloat(o, r, Pattern));
        RunStrips(p, *img);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const float* s = img->PixelAt(x, y);
                const int first = o.ColorIndex(0);
                EXPECT_EQ(s[first], 0.0f);  // the green dye puts nothing into red
                if (o.colorChannels == 4) {
                    EXPECT_EQ(s[3], Pattern(x, y, 3));
                }
                EXPECT_EQ(s[o.AlphaIndex()], Pattern(x, y, o.AlphaIndex()));
            }
    }
}

TEST_F(FilmStripTest, ProgressPerRowAndAbortAtARowStart)
{
    const FilterParameters p = DefaultStrips("RGB: 255 0 0 ", "RGB: 0 255 0 ", "RGB: 0 0 255 ", "CGad");
    const IntRect r(0, 10, 6, 14);
    std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, Pattern));
    RecordingSink sink;
    ProgressRange range(&sink, 0.2, 0.4);
    NeverAbort never;
    ApplyFilmStrips(p, &never, range, *img);
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.25);
    EXPECT_DOUBLE_EQ(sink.values[3], 0.4);

    AbortAfter abort(2);
    EXPECT_THROW(ApplyFilmStrips(p, &abort, range, *img), RenderAbortException);
}

}  // namespace
