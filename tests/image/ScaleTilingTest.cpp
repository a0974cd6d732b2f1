/*
 * Runs ten scaler set-ups, some through the dispatcher and some by direct call, against two
 * properties. Filling a destination tile by tile must give the same samples as one call, so a
 * pixel may depend on its absolute position but not on the bounds of the image being filled.
 * Sources of one to nine pixels a side must be read without leaving their memory, and a flat
 * source must come back flat within the scaler's tolerance. Both checks loop over the list from
 * AllScalers, so an entry added there is covered by both, in 8 and 16 bits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/KvImageUtilsScale.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

template <typename T>
struct Scaler {
    std::string name;
    std::function<void(Image<T>&, const Image<T>&, const IntRect&, const IntRect&)> run;
    // How far a flat source may come back from its value: levels plus a share of the value.
    int levels;
    // Also marks the unnormalised kernels: the sweep skips its flatness check when share is above
    // 0 and the destination is moved off the origin.
    double share;
    // With 1 level and a share of 0.05, a value of 100 may be off by 6 and 20000 by 1001.
    double Tolerance(double value) const { return levels + share * value; }
};

template <typename T>
std::vector<Scaler<T>> AllScalers()
{
    // The inner lambda captures k by value, since the parameter is gone by the time run is called.
    auto dispatched = [](Interpolation k) {
        return [k](Image<T>& d, const Image<T>& s, const IntRect& sa, const IntRect& da) { ScaleImage(d, s, sa, da, k); };
    };
    return {
        {"nearest", dispatched(SCALE_NEAREST_NEIGHBOR), 0, 0},
        // Normalised weights: at most the one level the truncation takes.
        {"tent", dispatched(SCALE_TENT), 1, 0},
        {"catmull-rom", dispatched(SCALE_CATMULL_ROM), 1, 0},
        {"sinc adaptive", dispatched(SCALE_LANCZOS_ADAPTIVE), 1, 0},
        {"sinc fixed", dispatched(SCALE_LANCZOS_FIXED), 1, 0},
        {"nearest shift", dispatched(SCALE_NEAREST_SHIFT), 0, 0},
        {"bilinear", [](Image<T>& d, const Image<T>& s, const IntRect& sa, const IntRect& da) { ScaleImageBilinear(d, s, sa, da); }, 0, 0},
        // Unnormalised: the table's quantisation for the cubic, a few per cent for the two-lobe windows.
        {"bicubic", [](Image<T>& d, const Image<T>& s, const IntRect& sa, const IntRect& da) { ScaleImageBicubic(d, s, sa, da); }, 1, 0.002},
        {"lanczos 1", [](Image<T>& d, const Image<T>& s, const IntRect& sa, const IntRect& da) { ScaleImageLanczos(d, s, sa, da, 1); }, 1, 0.05},
        {"lanczos 2", [](Image<T>& d, const Image<T>& s, const IntRect& sa, const IntRect& da) { ScaleImageLanczos(d, s, sa, da, 2); }, 1, 0.05},
    };
}

template <typename T>
boost::shared_ptr<Image<T>> Pattern(const PixelOrganization& o, const IntRect& b, int scale)
{
    // At scale 128 the largest sample is 255 * 128 = 32640, just under the 16-bit full scale of
    // 32768. As 37 is odd, columns less than 256 apart in a row never share a value, so a wrong
    // column shows.
    return TestImages::Make<T>(o, b, [scale](int x, int y, int c) { return ((x * 37 + y * 91 + c * 53) % 256) * scale; });
}

struct TileCase {
    IntRect src, srcArea, dstArea, dstBounds;
};

const TileCase kTileCases[] = {
    {IntRect(0, 0, 40, 30), IntRect(0, 0, 40, 30), IntRect(0, 0, 20, 15), IntRect(0, 0, 20, 15)},     // halve
    {IntRect(0, 0, 13, 11), IntRect(0, 0, 13, 11), IntRect(0, 0, 37, 29), IntRect(0, 0, 37, 29)},     // enlarge
    {IntRect(0, 0, 100, 70), IntRect(0, 0, 100, 70), IntRect(0, 0, 33, 23), IntRect(0, 0, 33, 23)},   // odd reduction
    {IntRect(0, 0, 24, 18), IntRect(0, 0, 24, 18), IntRect(0, 0, 24, 18), IntRect(0, 0, 24, 18)},     // unit scale
    {IntRect(0, 0, 13, 11), IntRect(0, 0, 13, 11), IntRect(0, 0, 37, 29), IntRect(10, 5, 30, 20)},    // a view of the scaled space
};

template <typename T>
void CheckTilesJoin(const PixelOrganization& o, int sampleScale)
{
    for (const Scaler<T>& s : AllScalers<T>())
        for (const TileCase& c : kTileCases) {
            auto src = Pattern<T>(o, c.src, sampleScale);
            Image<T> whole(o, c.dstBounds);
            s.run(whole, *src, c.srcArea, c.dstArea);

            Image<T> tiled(o, c.dstBounds);
            const std::vector<IntRect> tiles = c.dstBounds.DivideIntoSquares(8);
            ASSERT_EQ(tiles.size(), 8u);
            int used = 0;
            for (const IntRect& t : tiles) {
                if (t.IsEmpty()) continue;
                ++used;
                // The view writes into the memory of tiled. The areas passed on stay those of the
                // whole image; with the tile as destination area the scale would change.
                Image<T> view(tiled, t);
                s.run(view, *src, c.srcArea, c.dstArea);
            }
            // With a single tile in use, the comparison would only set one full call against
            // another.
            EXPECT_GT(used, 1);
            EXPECT_TRUE(TestImages::SameSamples(whole, tiled)) << s.name << " into " << c.dstBounds.Width() << "x"
                                                               << c.dstBounds.Height();
        }
}

TEST(ScaleTiling, EightTilesGiveTheBytesOfOneCall8Bit) { CheckTilesJoin<unsigned char>(PixelOrganization::RGB(), 1); }

TEST(ScaleTiling, EightTilesGiveTheBytesOfOneCall16Bit)
{
    CheckTilesJoin<unsigned short>(PixelOrganization::RGBA(), 128);
}

// Pixels of four samples fill their rows exactly, so any read past a row or an image is a heap overflow that
// the sanitizer build reports.
template <typename T>
void SweepSmallSources(int sampleScale, T flatValue)
{
    const PixelOrganization o = PixelOrganization::RGBA();
    for (const Scaler<T>& s : AllScalers<T>())
        for (int h = 1; h <= 9; ++h)
            for (int w = 1; w <= 9; ++w) {
                // No side may reach 0, because an empty destination area is refused: h - 1 is held
                // at 1, and (w + 1) / 2 rounds up, so a width of 1 stays 1.
                const Vector2<int> sizes[] = {{1, 1}, {(w + 1) / 2, (h + 1) / 2}, {w, h}, {2 * w, 2 * h},
                                              {w + 3, h > 1 ? h - 1 : 1}, {9 * w, 1}};
                // The source at the origin, elsewhere, and destinations far from the scaled area.
                const IntRect sources[] = {IntRect(0, 0, w, h), IntRect(7, 3, 7 + w, 3 + h)};
                for (const IntRect& sb : sources)
                    for (const Vector2<int>& size : sizes)
                        for (const Vector2<int>& offset : {Vector2<int>(0, 0), Vector2<int>(-3, 2), Vector2<int>(100000, 70000)}) {
                            const IntRect dstArea(0, 0, size.x, size.y);
                            // Only the image moves; dstArea stays at the origin. The shifted
                            // images therefore ask for pixels outside the scaled area, whose
                            // source positions must be brought back inside the source.
                            const IntRect bounds = dstArea.OffsetEx(offset);
                            auto src = Pattern<T>(o, sb, sampleScale);
                            Image<T> dst(o, bounds);
                            // This result is not compared with anything. The call is there for its
                            // memory reads, and it precedes the skip below so that unnormalised
                            // kernels make it at the far offsets too.
                            s.run(dst, *src, sb, dstArea);

                            // Unnormalised kernels gain where taps truncate toward zero at negative
                            // positions; only the normalised ones stay flat everywhere.
                            const bool away = offset != Vector2<int>(0, 0);
                            if (away && s.share > 0) continue;
                            auto flat = TestImages::Flat<T>(o, sb, flatValue);
                            s.run(dst, *flat, sb, dstArea);
                            for (int y = bounds.top; y < bounds.bottom; ++y)
                                for (int x = bounds.left; x < bounds.right; ++x)
                                    for (int c = 0; c < 4; ++c)
                                        ASSERT_LE(std::abs(int(dst.PixelAt(x, y)[c]) - int(flatValue)), s.Tolerance(flatValue))
                                            << s.name << " " << w << "x" << h << " into " << size.x << "x" << size.y;
                        }
            }
}

TEST(ScaleTiling, SourcesFromOneToNinePixelsStayInside8Bit) { SweepSmallSources<unsigned char>(1, 100); }

// The flat value leaves room on both sides: even 20000 + 1001 stays below 32768, so clamping
// cannot hide a drift.
TEST(ScaleTiling, SourcesFromOneToNinePixelsStayInside16Bit) { SweepSmallSources<unsigned short>(128, 20000); }

}  // namespace
