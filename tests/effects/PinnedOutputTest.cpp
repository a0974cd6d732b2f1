// Seeded effects pinned sample for sample: each case renders a small seeded image and compares a hash of every
// sample byte with the one the straightforward per-pixel loops gave. A faster loop must keep these hashes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/DustAndScratches.h"
#include "effects/NoiseFields.h"
#include "effects/Vignette.h"
#include "tests/effects/EffectFixtures.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace EffectFixtures;

// FNV-1a over the samples of an image, row by row.
template <typename T>
uint64_t SampleHash(const Image<T>& img)
{
    // The pinned tables depend on this start value and on the order in which the loops feed bytes,
    // so changing either invalidates them all. The product overflows constantly, and unsigned
    // arithmetic wraps it modulo 2^64.
    uint64_t h = 1469598103934665603ull;
    const IntRect r = img.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // Fetching each pixel through PixelAt keeps row padding out of the hash. Hashing bytes
            // rather than values makes the comparison exact: a float that differs in its last bit,
            // or -0 in place of 0, changes the result. For 16-bit and float samples the hash also
            // follows the byte order of the machine.
            const T* p = img.PixelAt(x, y);
            const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
            for (size_t i = 0; i < sizeof(T) * static_cast<size_t>(img.SamplesPerPixel()); ++i) {
                h ^= b[i];
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Maps a Pattern value p to 0.1 + 0.8 p of full scale, so 0.5 lands mid-range and values from 0 to
// 1 stay clear of both ends. For integer sample types the cast drops the fraction.
template <typename T>
boost::shared_ptr<Image<T>> Photo(const IntRect& area)
{
    constexpr float M = static_cast<float>(SampleTraits<T>::FullScale);
    return TestImages::Make<T>(PixelOrganization::RGB(), area, [M](int x, int y, int c) {
        return static_cast<T>(0.1f * M + 0.8f * M * Pattern(x, y, c));
    });
}

// One group of settings with a hash per sample type, since the same picture has different bytes in
// 8-bit, 16-bit and float.
struct DustCase {
    int dust, scratches, size, length, seed;
    uint64_t hash8, hash16, hashFloat;
};

// A 1200 x 900 layer rendered at scale 2 (600 x 450), pinned on a square away from the origin.
template <typename T>
uint64_t DustHash(const DustCase& c)
{
    Render<T> r(1200, 900, 2.0);
    // The settings must be in place before the effect runs, because it receives them only through
    // r.rp. It then works on img directly, which is why the same image is hashed afterwards.
    r.Set("DSst", c.dust).Set("DSss", c.scratches).Set("DSsi", c.size).Set("DSsl", c.length).Set("RndS", c.seed);
    auto img = Photo<T>(IntRect(37, 21, 337, 221));
    ProgressRange progress(nullptr, 0, 1);
    DustAndScratches(&r.rp, progress, *img);
    return SampleHash(*img);
}

TEST(PinnedOutput, DustAndScratches)
{
    // The second row sets scratches to 0 and the third sets dust to 0, so each kind of defect is
    // also pinned without the other. The third row also covers a negative seed.
    const DustCase cases[] = {
        {30, 30, 33, 59, 17, 11137930811593041541ull, 12651909921958858181ull, 1724388894611730888ull},
        {100, 0, 1, 59, 4321, 4196264668621760753ull, 15900204699126500989ull, 6794371344058482109ull},
        {0, 100, 100, 100, -5, 17041499219469310449ull, 6454874452680429215ull, 590659419765915404ull},
        {70, 45, 10, 0, 99999, 9270815188580818435ull, 15740947527671259397ull, 11793247349163243707ull},
    };
    for (int lanes : {4, 8}) {  // both widths of the field sampler
        // The lane count is state that outlives this test, so the former value is kept and put
        // back below. The checks use EXPECT rather than ASSERT so that a mismatch cannot skip that
        // restoring call. Both widths are held to the same hashes, so the lane count may not
        // change even one byte.
        const int before = SetFastFieldLanes(lanes);
        for (const DustCase& c : cases) {
            EXPECT_EQ(DustHash<unsigned char>(c), c.hash8) << c.seed << " " << lanes;
            EXPECT_EQ(DustHash<unsigned short>(c), c.hash16) << c.seed << " " << lanes;
            EXPECT_EQ(DustHash<float>(c), c.hashFloat) << c.seed << " " << lanes;
        }
        SetFastFieldLanes(before);
    }
}

struct VignetteCase {
    int amount, feather, squareness, size, distortion, distortionSize, seed;
    uint64_t hash;
};

TEST(PinnedOutput, Vignette)
{
    // Three rows leave distortion at 0 and vary amount, feather, squareness and size with both
    // signs; the last two add distortion with their own sizes and seeds.
    const VignetteCase cases[] = {
        {-40, 20, 0, 0, 0, 8, 5, 3535286014156454207ull},
        {60, 50, 30, -20, 0, 8, 5, 8412976094786104684ull},
        {-70, 10, -60, 40, 0, 8, 5, 973651869939774943ull},
        {45, 30, 0, 0, 100, 3, 1234, 17188405038531637652ull},
        {-30, 80, 50, 10, 40, 20, 7, 7544714847763212289ull},
    };
    for (const VignetteCase& c : cases) {
        Render<unsigned char> r(600, 400);
        r.Set("SVva", c.amount).Set("SVvf", c.feather).Set("SVrn", c.squareness).Set("SVvs", c.size);
        r.Set("SVda", c.distortion).Set("SVds", c.distortionSize).Set("RndS", c.seed);
        // Pattern fills the float image unscaled, and the area starts at (13, 7), so a loop that
        // confuses image coordinates with offsets from the corner changes the hash.
        auto img = TestImages::Make<float>(PixelOrganization::RGB(), IntRect(13, 7, 613, 407), Pattern);
        ProgressRange progress(nullptr, 0, 1);
        Vignette(&r.rp, progress, *img);
        EXPECT_EQ(SampleHash(*img), c.hash) << c.amount << " " << c.distortion;
    }
}

// FNV-1a over the bytes of floats.
uint64_t FloatHash(const std::vector<float>& v)
{
    uint64_t h = 1469598103934665603ull;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t i = 0; i < v.size() * sizeof(float); ++i) {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Grain fields on a grid straddling the origin, at cells from below a pixel to several.
TEST(PinnedOutput, GrainFields)
{
    struct Case {
        float cell;
        int seed;
        uint64_t colour, gray;
    };
    const Case cases[] = {
        {0.7f, 3, 15298403000604550975ull, 14249765291953455434ull},
        {1.5f, 44, 4932914890396449928ull, 24992254763706564ull},
        {3.0f, 4711, 7552669064450411841ull, 17756783290780112018ull},
        {7.3f, -9, 8782685990867774923ull, 5807854083460865509ull},
    };
    for (const Case& c : cases) {
        // Both fields get the same cell and seed but have separate hashes, because the colour
        // field yields three floats per point and the gray field one.
        const ColorGrainField<float> colour(Vector2<float>(c.cell, c.cell), 1.0f, c.seed, 0.5f, 1.0f, 0);
        const FBMField<float> gray(Vector2<float>(c.cell, c.cell), 1.0f, c.seed, 1.0f, false, Vector2<int>(0, 0),
                                   false, 0.5f);
        std::vector<float> colourSamples, graySamples;
        // The grid has 200 x 120 points, so 72000 colour floats and 24000 gray ones are hashed in
        // row order. Negative coordinates matter because rounding toward zero and rounding down
        // differ there.
        for (int y = -37; y < 83; ++y)
            for (int x = -51; x < 149; ++x) {
                float u[3];
                colour.Sample(Vector2<float>(static_cast<float>(x), static_cast<float>(y)), u);
                colourSamples.insert(colourSamples.end(), u, u + 3);
                // The qualified name calls FBMField's own Sample directly, without virtual
                // dispatch.
                graySamples.push_back(gray.FBMField<float>::Sample(Vector2<int>(x, y)));
            }
        EXPECT_EQ(FloatHash(colourSamples), c.colour) << c.cell;
        EXPECT_EQ(FloatHash(graySamples), c.gray) << c.cell;
    }
}

}  // namespace
