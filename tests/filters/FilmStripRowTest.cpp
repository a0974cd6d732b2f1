#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ColorFilmFixtures.h"
#include "filters/FilmStrip.h"
#include "tests/support/FloatBits.h"

using namespace ColorFilmFixtures;
using TestSupport::BitsOf;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Restores the row lanes however a test ends.
struct LanesScope {
    explicit LanesScope(int lanes) : before(film_strip::SetRowLanes(lanes)) {}
    ~LanesScope() { film_strip::SetRowLanes(before); }
    int before;
};

// Samples that sit on every branch: zeros of both signs, the clamp's ends and a float either side of them,
// values beyond [0, 1], NaN of either sign and the infinities.
const float kEdges[] = {0.0f, -0.0f, 1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 0.5f,
                        0.25f, 2.0f, -0.5f, kNaN, -kNaN, kInf, -kInf, 1e-7f};

// Every ordered triple of the edge samples (each ordering of r, g and b, every tie, every gray), pixels whose
// spread lies a few floats either side of the gray limit 1e-7, and random pixels, some with a channel tied to
// another or replaced by an edge sample.
std::vector<float> TestPixels()
{
    std::vector<float> px;
    auto add = [&](float r, float g, float b) {
        px.push_back(r);
        px.push_back(g);
        px.push_back(b);
    };
    for (float r : kEdges)
        for (float g : kEdges)
            for (float b : kEdges) add(r, g, b);
    for (float base : {0.0f, 0.5f, 0.75f}) {
        float d = std::nextafter(1e-7f, 0.0f);
        for (int i = 0; i < 4; ++i) d = std::nextafter(d, 0.0f);
        for (int i = 0; i < 9; ++i, d = std::nextafter(d, 1.0f)) {
            add(base + d, base, base);
            add(base, base, base + d);
            add(base + d, base + d * 0.5f, base);
        }
        // Near 0.5 the float step is 6e-8: one step is gray, two are not.
        const float up = std::nextafter(base, 1.0f);
        add(up, base, base);
        add(base, std::nextafter(up, 1.0f), base);
    }
    std::mt19937 rng(20261227);
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    std::uniform_int_distribution<int> pick(0, 9), edge(0, sizeof kEdges / sizeof kEdges[0] - 1);
    for (int i = 0; i < 4000; ++i) {
        float c[3] = {value(rng), value(rng), value(rng)};
        const int kind = pick(rng);
        if (kind == 0) c[1] = c[0];
        if (kind == 1) c[2] = c[1];
        if (kind == 2) c[pick(rng) % 3] = kEdges[edge(rng)];
        if (kind == 3) c[0] = c[1] = c[2];
        add(c[0], c[1], c[2]);
    }
    return px;
}

struct Named {
    std::string what;
    FilmStripSettings s;
};

// Each strip on or off, both systems, pass coefficients 0, 1 or a different value for every strip and hue (so
// that a wrong hue shows; one is -0), and dyes 0, 1 or between (one -0).
std::vector<Named> SettingsTable()
{
    const float between[3][6] = {{0.1f, 0.35f, -1.2f, 2.5f, 0.6f, 0.85f},
                                 {0.7f, 0.05f, 0.45f, 1.3f, -0.4f, -0.0f},
                                 {0.55f, 0.9f, 0.15f, 0.3f, 1.75f, -2.0f}};
    const float dyes[3][3][3] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 1}, {1, 1, 0}},
        {{100 / 255.0f, 200 / 255.0f, 50 / 255.0f}, {1 - 63 / 255.0f, 0.5f, 1}, {-0.0f, 17 / 255.0f, 1 - 9 / 255.0f}}};
    const char* passNames[] = {"pass 0", "pass 1", "pass between"};
    const char* dyeNames[] = {"dyes 0", "dyes 0 and 1", "dyes between"};
    std::vector<Named> table;
    for (int on = 1; on < 8; ++on)
        for (bool additive : {true, false})
            for (int ps = 0; ps < 3; ++ps)
                for (int ds = 0; ds < 3; ++ds) {
                    Named n;
                    n.what = std::string("strips ") + ((on & 1) ? "1" : "-") + ((on & 2) ? "2" : "-") +
                             ((on & 4) ? "3" : "-") + (additive ? " additive, " : " subtractive, ") + passNames[ps] +
                             ", " + dyeNames[ds];
                    for (int k = 0; k < 3; ++k) {
                        n.s.on[k] = (on >> k) & 1;
                        for (int h = 0; h < 6; ++h) n.s.pass[k][h] = ps == 0 ? 0.0f : (ps == 1 ? 1.0f : between[k][h]);
                        for (int c = 0; c < 3; ++c) n.s.dye[k][c] = dyes[ds][k][c];
                    }
                    n.s.additive = additive;
                    table.push_back(n);
                }
    return table;
}

// Rows of the test pixels, widths 1, 7, 9 and 63 in turn and 3, 4 or 5 samples per pixel, each recoloured by
// ApplyToRow at the given lanes and pixel by pixel by ApplyToPixel: every sample of the row buffer (the extra
// samples and a guard after the row included) must have the same bits.
void ExpectRowsMatchPixels(const FilmStripSettings& s, int lanes, const std::string& what)
{
    static const std::vector<float> pixels = TestPixels();
    const int count = static_cast<int>(pixels.size() / 3);
    const int widths[] = {1, 7, 9, 63};
    const int steps[] = {3, 4, 5};
    const int guard = 8;
    int bad = 0;
    for (int at = 0, row = 0; at < count; ++row) {
        const int width = std::min(widths[row % 4], count - at);
        const int step = steps[row % 3];
        const int first = step - 3;  // colour after any leading samples, as with alpha first
        std::vector<float> buffer(static_cast<size_t>(width) * step + guard);
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = -100.0f - static_cast<float>(i);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) buffer[x * step + first + c] = pixels[(at + x) * 3 + c];
        std::vector<float> expected = buffer;
        for (int x = 0; x < width; ++x) film_strip::ApplyToPixel(s, &expected[x * step + first]);
        {
            LanesScope scope(lanes);
            film_strip::ApplyToRow(s, buffer.data() + first, width, step);
        }
        for (size_t i = 0; i < buffer.size() && bad < 5; ++i)
            if (BitsOf(buffer[i]) != BitsOf(expected[i])) {
                const int x = static_cast<int>(i) / step;
                const float* in = &pixels[(at + x) * 3];
                ADD_FAILURE() << what << ", " << lanes << " lanes, width " << width << ", step " << step
                              << ": pixel (" << in[0] << ", " << in[1] << ", " << in[2] << ") sample " << i % step
                              << " gives " << buffer[i] << " (bits " << std::hex << BitsOf(buffer[i])
                              << ") for " << expected[i] << " (bits " << BitsOf(expected[i]) << std::dec << ")";
                ++bad;
            }
        at += width;
    }
}

TEST(FilmStripRowTest, RowsGiveThePixelBitsOverEverySetting)
{
    for (const Named& n : SettingsTable())
        for (int lanes : {8, 4}) ExpectRowsMatchPixels(n.s, lanes, n.what);
}

// The settings a film strip render reads from its parameters, through the whole step: the same image with the
// pixel path and with either row width, for three and four colour samples and alpha first or last.
TEST(FilmStripRowTest, StepGivesTheSameImageWithAndWithoutLanes)
{
    IdentityColorHook colors;
    const FilterParameters params[] = {
        Params({{"CFs1", true}, {"CFs2", true}, {"CFs3", true}, {"CFd1", "RGB: 250 10 30 "},
                {"CFd2", "RGB: 20 240 0 "}, {"CFd3", "RGB: 0 60 255 "}, {"CFr1", 80}, {"CFy1", 120}, {"CFm1", 40},
                {"CFg2", 95}, {"CFc2", -30}, {"CFb3", 170}, {"CGcs", KvKeyOf("CGad")}}),
        Params({{"CFs1", true}, {"CFs3", true}, {"CFd1", "RGB: 0 255 255 "}, {"CFd2", "RGB: 255 0 255 "},
                {"CFd3", "RGB: 200 200 10 "}, {"CFr1", 100}, {"CFy1", 55}, {"CFc3", 100}, {"CFb3", 70},
                {"CGcs", KvKeyOf("CGsu")}}),
    };
    const PixelOrganization orgs[] = {PixelOrganization::RGB(), PixelOrganization::RGBA(),
                                      PixelOrganization{COLOR_SPACE_RGB, 3, true, 1, 0, 4},
                                      PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true)};
    const IntRect r(5, 2, 42, 9);  // 37 pixels a row
    // Pattern's samples with some ties, grays and samples beyond [0, 1] mixed in.
    auto samples = [](int x, int y, int c) {
        if ((x + y) % 5 == 0) return Pattern(x, y, 0);
        if ((x * 3 + y) % 7 == 0 && c == 2) return Pattern(x, y, 1);
        if ((x + 2 * y) % 11 == 0) return Pattern(x, y, c) * 3.0f - 1.0f;
        return Pattern(x, y, c);
    };
    for (const FilterParameters& p : params)
        for (const PixelOrganization& o : orgs) {
            std::unique_ptr<Image<float>> reference(MakeFloat(o, r, samples));
            {
                LanesScope scope(1);
                NeverAbort never;
                ProgressRange range(nullptr, 0, 1);
                ApplyFilmStrips(p, &never, range, *reference);
            }
            std::unique_ptr<Image<float>> input(MakeFloat(o, r, samples));
            int changed = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    for (int c = 0; c < o.samplesPerPixel; ++c)
                        changed += BitsOf(input->PixelAt(x, y)[c]) != BitsOf(reference->PixelAt(x, y)[c]);
            ASSERT_GT(changed, 0);  // the settings recolour
            for (int lanes : {8, 4}) {
                std::unique_ptr<Image<float>> img(MakeFloat(o, r, samples));
                LanesScope scope(lanes);
                NeverAbort never;
                ProgressRange range(nullptr, 0, 1);
                ApplyFilmStrips(p, &never, range, *img);
                int bad = 0;
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x)
                        for (int c = 0; c < o.samplesPerPixel; ++c)
                            bad += BitsOf(img->PixelAt(x, y)[c]) != BitsOf(reference->PixelAt(x, y)[c]);
                EXPECT_EQ(bad, 0) << lanes << " lanes, " << o.samplesPerPixel << " samples a pixel";
            }
        }
}

}  // namespace
