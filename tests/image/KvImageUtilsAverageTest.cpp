/*
 * Checks two ways of averaging the colour of an area: a plain one that must stay inside the image,
 * and a tile one that repeats a part of the image endlessly in both directions. Colours are
 * weighted by alpha, and the two forms round differently. Each result pixel is filled with junk
 * beforehand, so a sample that was not written shows up in the comparison.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "image/KvImageUtilsAverage.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

const PixelOrganization kRGBA = PixelOrganization::RGBA();
const PixelOrganization kRGB = PixelOrganization::RGB();

// A result pre-filled with junk, so that every sample written can be seen.
Pixel<unsigned char> Junk(const PixelOrganization& o)
{
    Pixel<unsigned char> p(o);
    // Fills the whole storage and not only the samples that the organization uses.
    for (int i = 0; i < Pixel<unsigned char>::MaxSamples; ++i) p.storage[i] = 99;
    return p;
}

struct Px {
    int r, g, b, a;
};

// Builds an image one pixel high. For RGB the lambda is not asked for a fourth sample, so the
// alpha in the list is dropped.
boost::shared_ptr<Image<unsigned char>> Row(const PixelOrganization& o, std::initializer_list<Px> pixels, int left = 0)
{
    std::vector<Px> v(pixels);
    return TestImages::Make<unsigned char>(o, IntRect(left, 0, left + static_cast<int>(v.size()), 1), [&](int x, int, int c) {
        // Coordinates are absolute, so the left edge is taken off to get the list index.
        const Px& p = v[static_cast<size_t>(x - left)];
        return c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a;
    });
}

void ExpectPixel(const Pixel<unsigned char>& p, Px want, bool alpha)
{
    EXPECT_EQ(p[0], want.r);
    EXPECT_EQ(p[1], want.g);
    EXPECT_EQ(p[2], want.b);
    // Without alpha there is no fourth sample to compare, and the value given for it is ignored.
    if (alpha) {
        EXPECT_EQ(p[3], want.a);
    }
}

TEST(AverageColor, TwoRoundings)
{
    // Red 0 and 255: the plain form rounds 127.5 up, the tile form drops the fraction.
    for (const PixelOrganization& o : {kRGBA, kRGB}) {
        // The averages are 127.5, 10.5 and 3.5. The plain form gives 11 for 10.5, so halves go up
        // and not to the nearest even number.
        auto img = Row(o, {{0, 10, 3, 255}, {255, 11, 4, 255}});
        auto plain = Junk(o);
        auto tiled = Junk(o);
        GetAverageColor(*img, img->Bounds(), plain);
        GetAverageColorTile(*img, img->Bounds(), img->Bounds(), tiled);
        ExpectPixel(plain, {128, 11, 4, 255}, o.hasAlpha);
        ExpectPixel(tiled, {127, 10, 3, 255}, o.hasAlpha);
    }
}

TEST(AverageColor, AlphaWeightsTheColours)
{
    // In the first case alpha is 127.5 and becomes 128 in both forms: the tile form drops the
    // fraction of colours but rounds alpha. The third case shows both at once, with 116.67 giving
    // 117 or 116.
    const struct {
        Px a, b;
        Px plain, tiled;
    } cases[] = {
        // Opaque red and transparent blue: pure red at half alpha, for both.
        {{255, 0, 0, 255}, {0, 0, 255, 0}, {255, 0, 0, 128}, {255, 0, 0, 128}},
        // Everything transparent: alpha 0, colours 0.
        {{200, 100, 50, 0}, {10, 20, 30, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Weights 255 and 51: 35700 / 306 = 116.67; alpha 153.
        {{100, 0, 0, 255}, {200, 0, 0, 51}, {117, 0, 0, 153}, {116, 0, 0, 153}},
    };
    for (const auto& c : cases) {
        auto img = Row(kRGBA, {c.a, c.b});
        auto plain = Junk(kRGBA);
        auto tiled = Junk(kRGBA);
        GetAverageColor(*img, img->Bounds(), plain);
        GetAverageColorTile(*img, img->Bounds(), img->Bounds(), tiled);
        ExpectPixel(plain, c.plain, true);
        ExpectPixel(tiled, c.tiled, true);
    }
}

TEST(AverageColor, EmptyAreaGivesZeros)
{
    auto img = Row(kRGBA, {{1, 2, 3, 4}});
    for (const PixelOrganization& o : {kRGBA, kRGB}) {
        auto imgO = Row(o, {{1, 2, 3, 4}});
        auto plain = Junk(o);
        // The area has no width and also lies outside the image. Being empty comes first, so the
        // result is zeros and not an exception.
        GetAverageColor(*imgO, IntRect(5, 5, 5, 9), plain);
        ExpectPixel(plain, {0, 0, 0, 0}, o.hasAlpha);
    }
    auto tiled = Junk(kRGBA);
    GetAverageColorTile(*img, img->Bounds(), IntRect(0, 0, 0, 3), tiled);
    ExpectPixel(tiled, {0, 0, 0, 0}, true);
}

TEST(AverageColor, TileWrapsInEveryDirection)
{
    // A 3 x 2 tile inside a larger image; areas that are whole tile periods away read the same pixels.
    auto img = TestImages::Make<unsigned char>(kRGB, IntRect(-4, -3, 8, 6), [](int x, int y, int c) {
        // Everything outside the tile is 250, so a single read beyond it would raise the average.
        return (x >= 1 && x < 4 && y >= 0 && y < 2) ? 10 * (x - 1) + 100 * y + c : 250;
    });
    const IntRect tile(1, 0, 4, 2);
    auto base = Junk(kRGB);
    GetAverageColorTile(*img, tile, tile, base);
    // Sums over the tile: red 0+10+20+100+110+120 = 360, / 6 = 60; green 366 / 6 = 61; blue 372 / 6 = 62.
    ExpectPixel(base, {60, 61, 62, 0}, false);
    // The offsets are multiples of the tile's 3 columns and 2 rows, for example 300 = 100 x 3 and
    // -200 = -100 x 2. Negative ones matter because the % operator gives negative remainders for
    // them.
    const IntRect shifted[] = {tile.OffsetEx({3, 0}), tile.OffsetEx({-3, 0}), tile.OffsetEx({0, 2}),
                               tile.OffsetEx({-6, -4}), tile.OffsetEx({300, -200})};
    for (const IntRect& r : shifted) {
        auto p = Junk(kRGB);
        GetAverageColorTile(*img, tile, r, p);
        ExpectPixel(p, {60, 61, 62, 0}, false);
    }
    // One column left of the tile wraps to its right column (x = 3): red (20 + 120) / 2.
    auto col = Junk(kRGB);
    GetAverageColorTile(*img, tile, IntRect(0, 0, 1, 2), col);
    ExpectPixel(col, {70, 71, 72, 0}, false);
}

TEST(AverageColor, Errors)
{
    auto img = Row(kRGBA, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    auto rgbImg = Row(kRGB, {{1, 2, 3, 0}});
    auto p = Junk(kRGBA);
    auto q = Junk(kRGB);
    // The area is one column wider than the image; the plain form throws here and does not wrap.
    EXPECT_THROW(GetAverageColor(*img, IntRect(0, 0, 3, 1), p), std::invalid_argument);
    EXPECT_THROW(GetAverageColor(*img, img->Bounds(), q), std::invalid_argument) << "result without alpha";
    // A tile without width has no period to repeat by.
    EXPECT_THROW(GetAverageColorTile(*img, IntRect(0, 0, 0, 1), img->Bounds(), p), std::invalid_argument);
    EXPECT_THROW(GetAverageColorTile(*img, IntRect(0, 0, 3, 1), img->Bounds(), p), std::invalid_argument);
    // An empty area is refused by the tile form when the image has no alpha, whereas with alpha it
    // gives zeros.
    EXPECT_THROW(GetAverageColorTile(*rgbImg, rgbImg->Bounds(), IntRect(), q), std::invalid_argument);
}

}  // namespace
