#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "effects/NoiseFields.h"
#include "image/Image.h"

namespace {

using V = Vector2<float>;

// Deterministic spread of positions, negative ones included.
template <typename F>
void ForPositions(F f)
{
    for (int i = 0; i < 1000; ++i) {
        const float x = static_cast<float>((i * 7919) % 2003) * 0.731f - 700.0f;
        const float y = static_cast<float>((i * 104729) % 1999) * 0.577f - 500.0f;
        f(V(x, y));
    }
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NoiseFields, EqualArgumentsGiveIdenticalFields)
{
    NoiseField<float> n1(V(12, 9), 0.5f, 77, 1, false, Vector2<int>(), true);
    NoiseField<float> n2(V(12, 9), 0.5f, 77, 1, false, Vector2<int>(), true);
    NoiseField<float> n3(V(12, 9), 0.5f, 78, 1, false, Vector2<int>(), true);
    FBMField<float> f1(V(3, 3), 1.0f, 5, 2, false, Vector2<int>(), false, 0.5f);
    FBMField<float> f2(V(3, 3), 1.0f, 5, 2, false, Vector2<int>(), false, 0.5f);
    FBMField<float> f3(V(3, 3), 1.0f, 6, 2, false, Vector2<int>(), false, 0.5f);
    auto fast1 = std::make_unique<FastFBMField<float>>(V(20, 20), 1.0f, 9, 0.5f, 1, 3);
    auto fast2 = std::make_unique<FastFBMField<float>>(V(20, 20), 1.0f, 9, 0.5f, 1, 3);
    auto fast3 = std::make_unique<FastFBMField<float>>(V(20, 20), 1.0f, 10, 0.5f, 1, 3);
    auto c1 = std::make_unique<ColorGrainField<float>>(V(2, 2), 0.3f, 11, 0.5f, 1, 0);
    auto c2 = std::make_unique<ColorGrainField<float>>(V(2, 2), 0.3f, 11, 0.5f, 1, 0);
    auto c3 = std::make_unique<ColorGrainField<float>>(V(2, 2), 0.3f, 12, 0.5f, 1, 0);
    int differ[4] = {0, 0, 0, 0};
    ForPositions([&](const V& p) {
        EXPECT_TRUE(SameBits(n1.Sample(p), n2.Sample(p)));
        EXPECT_TRUE(SameBits(f1.Sample(p), f2.Sample(p)));
        EXPECT_TRUE(SameBits(fast1->Sample(p), fast2->Sample(p)));
        float a[3], b[3], c[3];
        c1->Sample(p, a);
        c2->Sample(p, b);
        c3->Sample(p, c);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(SameBits(a[k], b[k]));
        differ[0] += n1.Sample(p) != n3.Sample(p);
        differ[1] += f1.Sample(p) != f3.Sample(p);
        differ[2] += fast1->Sample(p) != fast3->Sample(p);
        differ[3] += a[0] != c[0];
    });
    for (int d : differ) EXPECT_GT(d, 900);
}

TEST(NoiseFields, LatticePointHoldsHalfItsGradient)
{
    NoiseField<float> n(V(10, 10), 1.0f, 3, 1, false, Vector2<int>(), true);
    for (int x = -5; x < 5; ++x) {
        for (int y = -3; y < 3; ++y) {
            const int h = n.HashIndex(x, y);
            EXPECT_FLOAT_EQ(n.UnitSample(V(float(x), float(y)), Vector2<int>()), 0.5f * n.Gradients()[h]);
        }
    }
    // Gradients run evenly from -1.2a to 1.2a before the shuffle: the set keeps both ends.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 258; ++i) {
        lo = std::min(lo, n.Gradients()[i]);
        hi = std::max(hi, n.Gradients()[i]);
    }
    EXPECT_FLOAT_EQ(lo, -1.2f);
    EXPECT_FLOAT_EQ(hi, 1.2f);
}

TEST(NoiseFields, ClampAndPeriodicity)
{
    NoiseField<float> n(V(1, 1), 0.2f, 8, 1, false, Vector2<int>(), true);
    bool exceeded = false;
    ForPositions([&](const V& p) {
        const float s = n.Sample(p);
        EXPECT_LE(std::fabs(s), 0.2f);
        exceeded |= std::fabs(n.SampleUnbounded(p)) > 0.2f;
        // An untiled lattice repeats every 4096 cells.
        const V q(std::floor(p.x) + 4096.0f, std::floor(p.y) - 4096.0f);
        EXPECT_TRUE(SameBits(n.Sample(V(std::floor(p.x), std::floor(p.y))), n.Sample(q)));
    });
    for (int i = 0; i < 40000 && !exceeded; ++i)
        exceeded = std::fabs(n.SampleUnbounded(V(float(i % 200) * 0.37f, float(i / 200) * 0.41f))) > 0.2f;
    EXPECT_TRUE(exceeded);
    EXPECT_FLOAT_EQ(n.Sample(Vector2<int>(3, -4)), n.Sample(V(3, -4)));
}

TEST(NoiseFields, TilingCells)
{
    NoiseField<float> three(V(30, 30), 1, 1, 1, true, Vector2<int>(100, 10), true);
    EXPECT_EQ(three.CellsPerPeriod().x, 3);
    EXPECT_EQ(three.CellsPerPeriod().y, 1);
    EXPECT_FLOAT_EQ(1 / three.InverseCellSize().x, 100.0f / 3);
    EXPECT_FLOAT_EQ(1 / three.InverseCellSize().y, 10.0f);
    NoiseField<float> scaled(V(30, 30), 1, 1, 2, true, Vector2<int>(100, 100), false);
    ForPositions([&](const V& p) {
        EXPECT_NEAR(scaled.Sample(p), scaled.Sample(V(p.x + 50, p.y - 50)), 1e-3f);
    });
}

TEST(NoiseFields, OctaveWeights)
{
    struct Case {
        float roughness;
        int octaves;
        int count;
        float w0, w1;
    } cases[] = {
        {0.5f, 0, 5, 16.0f / 31 * 1.33f, 8.0f / 31 * 1.33f},
        {0.1f, 0, 2, 0.9f / 0.99f * 1.33f, 0.09f / 0.99f * 1.33f},
        {3.0f, 0, 0, 0, 0},
        {3.0f, 3, 3, 0, 0},
        {0.5f, 3, 3, 16.0f / 28 * 1.33f, 8.0f / 28 * 1.33f},
    };
    for (const Case& c : cases) {
        float w[5];
        int count = -1;
        ComputeOctaveWeights(c.roughness, c.octaves, w, count);
        EXPECT_EQ(count, c.count) << c.roughness;
        float sum = 0;
        for (int k = 0; k < count; ++k) sum += w[k];
        if (count > 0) {
            EXPECT_NEAR(sum, 1.33f, 1e-5f) << c.roughness;
        }
        if (c.w0 > 0) {
            EXPECT_NEAR(w[0], c.w0, 1e-5f) << c.roughness;
            EXPECT_NEAR(w[1], c.w1, 1e-5f) << c.roughness;
        }
    }
    auto flat = std::make_unique<FastFBMField<float>>(V(5, 5), 1.0f, 1, 3.0f, 1, 0);
    auto flatColour = std::make_unique<ColorGrainField<float>>(V(5, 5), 1.0f, 1, 3.0f, 1, 0);
    ForPositions([&](const V& p) {
        EXPECT_EQ(flat->Sample(p), 0.0f);
        float c[3];
        flatColour->Sample(p, c);
        EXPECT_EQ(c[0], 0.0f);
    });
}

TEST(NoiseFields, FbmEqualsItsOctaveSumAtIntegerPositions)
{
    FBMField<float> f(V(4, 4), 0.7f, 21, 1, false, Vector2<int>(), false, 0.5f);
    EXPECT_EQ(f.OctaveCount(), 5);
    for (int x = -20; x < 20; x += 3) {
        for (int y = -20; y < 20; y += 7) {
            const V cells(x * f.InverseCellSize().x, y * f.InverseCellSize().y);
            float sum = f.OctaveSum(cells);
            sum = sum < -0.7f ? -0.7f : std::min(sum, 0.7f);
            EXPECT_TRUE(SameBits(f.Sample(Vector2<int>(x, y)), sum));
        }
    }
    int xs[4] = {1, 2, 3, 4}, ys[4] = {-1, -2, -3, -4};
    float out[4];
    f.Sample4(xs, ys, out);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(out[i], f.Sample(Vector2<int>(xs[i], ys[i]))));
}

TEST(NoiseFields, ColourAndFastFieldsStayWithinAmplitude)
{
    auto fast = std::make_unique<FastFBMField<float>>(V(7, 7), 0.4f, 2, 0.5f, 1, 0);
    auto colour = std::make_unique<ColorGrainField<float>>(V(1.5f, 1.5f), 0.25f, 2, 0.5f, 1, 0);
    float spread = 0;
    ForPositions([&](const V& p) {
        EXPECT_LE(std::fabs(fast->Sample(p)), 0.4f);
        float c[3];
        colour->Sample(p, c);
        for (float v : c) EXPECT_LE(std::fabs(v), 0.25f);
        spread = std::max(spread, std::fabs(c[0] - c[1]));
    });
    EXPECT_GT(spread, 0.0f);  // the channels differ
}

// Every task builds its own field from the same arguments; a square filled by a fresh field must match the
// same pixels of the whole area filled by one field, bit for bit, negative positions included.
struct FieldFill {
    const char* what;
    void (*fill)(Image<float>& image);
};

template <typename Make>
void FillScalar(Image<float>& image, Make make)
{
    const auto field = make();
    const IntRect r = image.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            image.PixelAt(x, y)[0] = field->Sample(V(static_cast<float>(x), static_cast<float>(y)));
}

const FieldFill kFills[] = {
    {"lattice",
     [](Image<float>& img) {
         FillScalar(img, [] {
             return std::make_unique<NoiseField<float>>(V(13, 9), 0.5f, 41, 1.5f, false, Vector2<int>(), true);
         });
     }},
    {"lattice, tiling",
     [](Image<float>& img) {
         FillScalar(img, [] {
             return std::make_unique<NoiseField<float>>(V(10, 10), 0.5f, 41, 1, true, Vector2<int>(90, 70), false);
         });
     }},
    {"fractal",
     [](Image<float>& img) {
         FillScalar(img, [] {
             return std::make_unique<FBMField<float>>(V(3, 3), 1.0f, 7, 2, false, Vector2<int>(), false, 0.5f);
         });
     }},
    {"fast fractal",
     [](Image<float>& img) {
         FillScalar(
             img, [] { return std::make_unique<FastFBMField<float>>(V(6, 6), 0.8f, 19, 0.6f, 1.0f, 3); });
     }},
    {"colour grain",
     [](Image<float>& img) {
         const auto field = std::make_unique<ColorGrainField<float>>(V(1.7f, 1.7f), 0.3f, 23, 0.5f, 1.0f, 0);
         const IntRect r = img.Bounds();
         for (int y = r.top; y < r.bottom; ++y)
             for (int x = r.left; x < r.right; ++x)
                 field->Sample(V(static_cast<float>(x), static_cast<float>(y)), img.PixelAt(x, y));
     }},
};

TEST(NoiseFields, SquaresFilledByTheirOwnFieldsJoinWithoutSeams)
{
    const IntRect area(-120, -80, 280, 220);
    const std::vector<IntRect> squares = area.DivideIntoSquares(7);
    ASSERT_GE(squares.size(), 6u);
    for (const FieldFill& f : kFills) {
        Image<float> whole(PixelOrganization::RGB(), area);
        std::memset(whole.buffer.data, 0, static_cast<size_t>(whole.buffer.rowBytes) * area.Height());
        f.fill(whole);
        float lo = 0, hi = 0;
        for (const IntRect& sq : squares) {
            Image<float> part(PixelOrganization::RGB(), sq);
            std::memset(part.buffer.data, 0, static_cast<size_t>(part.buffer.rowBytes) * sq.Height());
            f.fill(part);
            for (int y = sq.top; y < sq.bottom; ++y)
                for (int x = sq.left; x < sq.right; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const float v = part.PixelAt(x, y)[c];
                        ASSERT_TRUE(SameBits(v, whole.PixelAt(x, y)[c])) << f.what << " at " << x << "," << y;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
        }
        EXPECT_LT(lo, 0.0f) << f.what;  // a real pattern was compared
        EXPECT_GT(hi, 0.0f) << f.what;
    }
}

TEST(NoiseFields, FloorToIntMatchesFloor)
{
    for (float v : {-1e-30f, -0.5f, -1.0f, -1.0000001f, -0.0f, 0.0f, 0.99999994f, 2.5f, -4096.25f, 1e6f + 0.5f})
        EXPECT_EQ(FloorToInt(v), static_cast<int>(std::floor(v))) << v;
    for (double v : {-1e-300, -2.5, -3.0, 7.999999999, 123456.5})
        EXPECT_EQ(FloorToInt(v), static_cast<int>(std::floor(v))) << v;
}

}  // namespace

namespace {

// Runs of pixels sampled together give what one sample at a time gives, bit for bit: along rows, along slanted
// lines (both lattice coordinates change), across cell edges, at negative and far positions, for any run length.
TEST(FastFBMField, SampleManyIsSampleAtEachPosition)
{
    struct Case {
        float cellX, cellY, amplitude, roughness;
        int seed, octaves;
    };
    const Case cases[] = {
        {0.8f, 0.8f, 1.0f, 0.4f, 7, 0}, {3.3f, 3.3f, 0.8f, 0.6f, 19, 3}, {150.0f, 40.0f, 0.5f, 0.45f, -3, 0},
        {50000.0f, 50000.0f, 0.3f, 1.0f, 12345, 0}, {2.0f, 9.0f, 0.6f, 0.6f, 1, 5},
    };
    const float slopes[] = {0.0f, 0.31f, -1.7f};
    for (int lanes : {4, 8}) {
        const int before = SetFastFieldLanes(lanes);
        for (const Case& c : cases) {
            const FastFBMField<float> field(Vector2<float>(c.cellX, c.cellY), c.amplitude, c.seed, c.roughness,
                                            1.0f, c.octaves);
            for (float slope : slopes)
                for (int n : {1, 3, 4, 5, 64, 67, 301}) {
                    std::vector<float> xs(n), ys(n), out(n, -99.0f);
                    for (int i = 0; i < n; ++i) {
                        xs[i] = -160.5f + 1.25f * static_cast<float>(i) + (n == 301 ? 3.0e6f : 0.0f);
                        ys[i] = -20.0f + slope * static_cast<float>(i);
                    }
                    field.SampleMany(xs.data(), ys.data(), n, out.data());
                    for (int i = 0; i < n; ++i) {
                        const float one = field.Sample(Vector2<float>(xs[i], ys[i]));
                        ASSERT_EQ(std::memcmp(&one, &out[i], sizeof one), 0)
                            << lanes << " lanes, cell " << c.cellX << " slope " << slope << " n " << n << " at "
                            << i << ": " << one << " vs " << out[i];
                    }
                }
        }
        SetFastFieldLanes(before);
    }
}

// The same for the gradient lattice field, with both fades.
TEST(FBMField, SampleManyIsSampleAtEachPosition)
{
    const float cells[] = {0.9f, 1.5f, 4.0f, 260.0f};
    for (int lanes : {4, 8}) {
        const int before = SetFastFieldLanes(lanes);
        for (float cell : cells)
            for (bool quintic : {false, true}) {
                const FBMField<float> field(Vector2<float>(cell, cell), 1.0f, 77, 1.0f, false, Vector2<int>(0, 0),
                                            quintic, 0.5f);
                for (int n : {1, 5, 64, 131}) {
                    std::vector<float> xs(n), ys(n), out(n, -99.0f);
                    for (int i = 0; i < n; ++i) {
                        xs[i] = -70.0f + 0.75f * static_cast<float>(i);
                        ys[i] = 12.0f - 0.4f * static_cast<float>(i);
                    }
                    field.SampleMany(xs.data(), ys.data(), n, out.data());
                    for (int i = 0; i < n; ++i) {
                        const float one = field.FBMField<float>::Sample(Vector2<float>(xs[i], ys[i]));
                        ASSERT_EQ(std::memcmp(&one, &out[i], sizeof one), 0)
                            << lanes << " lanes, cell " << cell << " quintic " << quintic << " at " << i;
                    }
                }
            }
        SetFastFieldLanes(before);
    }
}

}  // namespace

namespace {

// Restores the field sampler's switches on leaving a test.
struct FieldSwitches {
    ~FieldSwitches()
    {
        SetFastFieldLanes(lanes);
        SetFastFieldSkipping(skipping);
    }
    int lanes = SetFastFieldLanes(8);
    bool skipping = SetFastFieldSkipping(true);
};

struct AboveCase {
    float cellX, cellY, amplitude, roughness;
    int seed, octaves;
};

// Fields of every octave count, fine and coarse cells, small and large amplitudes.
const AboveCase kAboveCases[] = {
    {0.8f, 0.8f, 1.0f, 0.4f, 7, 1},      {3.3f, 3.3f, 0.8f, 0.6f, 19, 3},  {150.0f, 40.0f, 0.5f, 0.45f, -3, 0},
    {6.0f, 6.0f, 0.3f, 0.6f, 5, 2},      {2.0f, 9.0f, 0.6f, 0.6f, 1, 5},   {40.0f, 4.0f, 0.5f, 0.7f, 12, 4},
    {11.0f, 11.0f, 3.0e-5f, 0.5f, 8, 5}, {5.0f, 5.0f, 250.0f, 0.9f, 2, 5},   {7.0f, 3.0f, 0.4f, 0.01f, 4, 2},
};

// One run of positions along a slanted line, some far out.
void AbovePositions(int n, float far, std::vector<float>& xs, std::vector<float>& ys)
{
    xs.resize(n);
    ys.resize(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = -160.5f + 1.25f * static_cast<float>(i) + far;
        ys[i] = -20.0f + 0.37f * static_cast<float>(i);
    }
}

// Checks SampleManyAbove (side 1) or SampleManyBelow (side -1) over one run against Sample at each position:
// Sample bit for bit wherever Sample passes the level on that side, elsewhere Sample or -side x amplitude and not
// past the level; the same bits with 4 and 8 lanes and for a sample taken alone. Returns how many were replaced.
int CheckSide(const FastFBMField<float>& field, int side, const std::vector<float>& xs, const std::vector<float>& ys,
              const std::vector<float>& level)
{
    const int n = static_cast<int>(xs.size());
    const float bound = -static_cast<float>(side) * field.Amplitude();
    auto sample = [&](const float* x, const float* y, const float* l, int count, float* out) {
        if (side > 0)
            field.SampleManyAbove(x, y, l, count, out);
        else
            field.SampleManyBelow(x, y, l, count, out);
    };
    std::vector<float> out[2];
    for (int w = 0; w < 2; ++w) {
        SetFastFieldLanes(w == 0 ? 4 : 8);
        out[w].assign(n, 99.0f);
        sample(xs.data(), ys.data(), level.data(), n, out[w].data());
    }
    int replaced = 0;
    for (int i = 0; i < n; ++i) {
        const float e = field.Sample(V(xs[i], ys[i])), o = out[0][i];
        EXPECT_TRUE(SameBits(o, out[1][i])) << "4 and 8 lanes differ at " << i;
        if (side > 0 ? e > level[i] : e < level[i]) {
            EXPECT_TRUE(SameBits(o, e)) << "at " << i << ": " << o << " vs " << e << ", level " << level[i];
        } else {
            EXPECT_TRUE(side > 0 ? o <= level[i] : o >= level[i]) << o << " past " << level[i] << " at " << i;
            EXPECT_TRUE(SameBits(o, e) || o == bound) << "at " << i;
            replaced += !SameBits(o, e);
        }
        if (i % 37 == 0) {  // alone, with its own padding lanes
            float one = 99.0f;
            sample(&xs[i], &ys[i], &level[i], 1, &one);
            EXPECT_TRUE(SameBits(one, out[1][i])) << "alone at " << i;
        }
    }
    return replaced;
}

// Levels across the field's range, per sample, and next to each sample's own value (the bound's edge), over
// fields of every octave count, on both sides.
TEST(FastFBMField, SampleManyAboveAndBelowAreSampleWhereItCanPassTheLevel)
{
    FieldSwitches restore;
    const int n = 301;
    for (const AboveCase& c : kAboveCases) {
        const FastFBMField<float> field(V(c.cellX, c.cellY), c.amplitude, c.seed, c.roughness, 1.0f, c.octaves);
        const float a = c.amplitude;
        for (int side : {1, -1})
            for (float far : {0.0f, 3.0e6f}) {
                std::vector<float> xs, ys;
                AbovePositions(n, far, xs, ys);
                std::vector<float> exact(n);
                for (int i = 0; i < n; ++i) exact[i] = field.Sample(V(xs[i], ys[i]));
                const float s = static_cast<float>(side);
                auto levelOf = [&](int kind, int i) -> float {
                    const float fractions[] = {-1.2f, -1.0f, -0.6f, -0.2f, 0.0f, 0.2f, 0.5f, 0.8f, 1.0f, 1.3f};
                    if (kind < 10) return s * fractions[kind] * a;
                    if (kind == 10) return s * a * (-1.1f + 2.2f * static_cast<float>(i) / n);
                    if (kind == 11) return std::nextafter(exact[i], -s * HUGE_VALF);  // just short of the sample
                    if (kind == 12) return exact[i];
                    return exact[i] + s * 1e-4f * a;
                };
                int replaced = 0;
                for (int kind = 0; kind < 14; ++kind) {
                    std::vector<float> level(n);
                    for (int i = 0; i < n; ++i) level[i] = levelOf(kind, i);
                    replaced += CheckSide(field, side, xs, ys, level);
                    ASSERT_FALSE(HasFailure()) << "cell " << c.cellX << " octaves " << field.OctaveCount()
                                               << " side " << side << " far " << far << " level kind " << kind;
                }
                if (far == 0.0f) {
                    EXPECT_GT(replaced, n) << "cell " << c.cellX << " side " << side << ": nothing was skipped";
                }
            }
    }
}

// Levels that are not finite, and positions whose octaves leave the lattice's exact range, skip nothing; with the
// skipping off SampleManyAbove and SampleManyBelow are SampleMany.
TEST(FastFBMField, SampleManyAboveAndBelowSkipNothingWithoutABound)
{
    FieldSwitches restore;
    const int n = 131;
    const FastFBMField<float> field(V(3.3f, 3.3f), 0.8f, 19, 0.6f, 1.0f, 5);
    std::vector<float> xs, ys, exact(n), out(n);
    AbovePositions(n, 0.0f, xs, ys);
    field.SampleMany(xs.data(), ys.data(), n, exact.data());
    // Far positions, 2^20 to 2^30 cells out: doubled four times, some leave the range a lattice cell is found in.
    std::vector<float> farX(n), farY(ys), farExact(n);
    for (int i = 0; i < n; ++i) farX[i] = std::ldexp(3.3f, 20 + i % 11) + 7.0f * static_cast<float>(i);
    field.SampleMany(farX.data(), farY.data(), n, farExact.data());
    for (int side : {1, -1}) {
        auto sample = [&](const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& l) {
            if (side > 0)
                field.SampleManyAbove(x.data(), y.data(), l.data(), n, out.data());
            else
                field.SampleManyBelow(x.data(), y.data(), l.data(), n, out.data());
        };
        for (float bad : {std::nanf(""), HUGE_VALF, -HUGE_VALF})
            for (int lanes : {4, 8}) {
                SetFastFieldLanes(lanes);
                sample(xs, ys, std::vector<float>(n, bad));
                for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(out[i], exact[i])) << bad << " at " << i;
            }
        sample(farX, farY, std::vector<float>(n, side * 0.75f));  // inside the amplitude: only the bound could skip
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(out[i], farExact[i])) << "far at " << i << " side " << side;

        const std::vector<float> level(n, side * 0.5f);
        SetFastFieldSkipping(false);
        sample(xs, ys, level);
        for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(out[i], exact[i])) << "skipping off at " << i;
        SetFastFieldSkipping(true);
        sample(xs, ys, level);
        int skipped = 0;
        for (int i = 0; i < n; ++i) skipped += !SameBits(out[i], exact[i]);
        EXPECT_GT(skipped, 0) << side;
    }
}

// The reach left after octave k covers the largest value those octaves can take: (1 + max |g|) per unit of
// octave amplitude and weight, max |g| being 0.6 for this field's tables, plus the margin.
TEST(FastFBMField, RemainingReachBoundsTheOctavesLeft)
{
    const FastFBMField<float> field(V(4.0f, 4.0f), 0.8f, 3, 0.5f, 1.0f, 5);
    ASSERT_EQ(field.OctaveCount(), 5);
    const float* w = field.Weights();
    float tail = 0;
    for (int k = 4; k >= 0; --k) {
        tail += 1.6f * 0.75f * 0.8f * w[k];
        EXPECT_GE(field.RemainingReach(k), tail) << k;
        EXPECT_LE(field.RemainingReach(k), tail * 1.01f + 0.01f) << k;  // tight enough to skip anything
    }
    EXPECT_GT(field.RemainingReach(5), 0.0f);  // the margin alone
    EXPECT_LT(field.RemainingReach(5), 0.01f);
    const FastFBMField<float> broken(V(4.0f, 4.0f), HUGE_VALF, 3, 0.5f, 1.0f, 5);
    EXPECT_EQ(broken.RemainingReach(0), HUGE_VALF);
}

}  // namespace

namespace {

// Runs of positions for the colour grain: consecutive pixels of a row, diagonal steps, fractional and negative
// starts, and positions up to a million pixels away where the lattice coordinates no longer hold fractions.
struct GrainRun {
    float x, y, stepX, stepY;
};
const GrainRun kGrainRuns[] = {
    {0.0f, 0.0f, 1.0f, 0.0f},       {-37.0f, -11.0f, 1.0f, 0.0f},    {-3.25f, 7.6f, 0.37f, -0.91f},
    {1.0e6f, 999983.0f, 1.0f, 0.0f}, {-1.0e6f, -5.0e5f, 3.5f, 1.0f}, {4096.5f, -8191.75f, -1.0f, 0.25f},
};

}  // namespace

// SampleMany both ways gives Sample's bits, channel for channel, for whole and partial vectors of pixels.
TEST(ColorGrainField, SampleManyIsSampleAtEachPosition)
{
    struct Case {
        float cell, amplitude, roughness;
        int seed, octaves;
    };
    const Case cases[] = {
        {0.7f, 1.0f, 0.5f, 31, 0}, {1.5f, 0.3f, 0.5f, 23, 1}, {3.0f, 1.0f, 0.9f, 5, 5},
        {7.3f, 0.05f, 0.5f, 77, 3}, {40.0f, 2.5f, 0.7f, 1, 2}, {1.1f, 1.0f, 1.0f, 9, 4},
    };
    for (bool vectors : {true, false}) {
        const bool before = SetColorGrainVectors(vectors);
        for (const Case& c : cases) {
            const ColorGrainField<float> field(V(c.cell, c.cell), c.amplitude, c.seed, c.roughness, 1.0f,
                                               c.octaves);
            for (const GrainRun& run : kGrainRuns)
                for (int n = 1; n <= 40; ++n) {
                    std::vector<float> xs(n), ys(n), out(3 * n + 1, -99.0f);
                    for (int i = 0; i < n; ++i) {
                        xs[i] = run.x + run.stepX * static_cast<float>(i);
                        ys[i] = run.y + run.stepY * static_cast<float>(i);
                    }
                    field.SampleMany(xs.data(), ys.data(), n, out.data());
                    for (int i = 0; i < n; ++i) {
                        float one[3];
                        field.Sample(V(xs[i], ys[i]), one);
                        ASSERT_EQ(std::memcmp(one, &out[3 * i], sizeof one), 0)
                            << (vectors ? "vectors" : "per pixel") << " cell " << c.cell << " at " << xs[i] << "," << ys[i] << " n " << n;
                    }
                    ASSERT_EQ(out[3 * n], -99.0f) << "wrote past the run";
                }
        }
        SetColorGrainVectors(before);
    }
}

// The clamp at the amplitude on the vector path: one octave weighs 1.33 and its corners reach past the
// amplitude, so samples clip at +-amplitude, and clip as Sample does.
TEST(ColorGrainField, SampleManyClampsLikeSample)
{
    const ColorGrainField<float> field(V(8.0f, 8.0f), 0.01f, 3, 0.5f, 1.0f, 1);
    const int n = 400;
    std::vector<float> xs(n), ys(n), out(3 * n);
    for (int i = 0; i < n; ++i) {
        xs[i] = static_cast<float>(i % 40) * 2.3f - 40.0f;
        ys[i] = static_cast<float>(i / 40) * 5.1f - 20.5f;
    }
    field.SampleMany(xs.data(), ys.data(), n, out.data());
    int low = 0, high = 0;
    for (int i = 0; i < n; ++i) {
        float one[3];
        field.Sample(V(xs[i], ys[i]), one);
        EXPECT_EQ(std::memcmp(one, &out[3 * i], sizeof one), 0) << i;
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::fabs(out[3 * i + c]), 0.01f);
            low += out[3 * i + c] == -0.01f;
            high += out[3 * i + c] == 0.01f;
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
}

// Fields share the hash tables of their seed; what they hold must not depend on which fields were built before,
// on how many other seeds came between, or on threads building them at once.
TEST(HashTables, SharedTablesAreTheSeedsOwnWhateverCameBefore)
{
    auto copy = [](const HashTables<4096>& t) {
        std::vector<int32_t> v(t.permutation, t.permutation + 4096);
        v.insert(v.end(), t.index, t.index + 4096);
        return v;
    };
    const std::vector<int32_t> first = copy(*SharedHashTables<4096>(77, 256));
    // A permutation of the positions, and each index value equally often.
    std::vector<int32_t> order(first.begin(), first.begin() + 4096);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(order[i], i);
    std::vector<int> counts(256, 0);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_GE(first[4096 + i], 0);
        ASSERT_LT(first[4096 + i], 256);
        ++counts[first[4096 + i]];
    }
    for (int c : counts) EXPECT_EQ(c, 16);

    // Another range of the same seed is another table.
    EXPECT_NE(copy(*SharedHashTables<4096>(77, 512)), first);

    // Many other seeds, built from several threads at once, push the first out of the kept ones.
    std::vector<std::thread> threads;
    std::vector<std::vector<int32_t>> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen, &copy] {
            for (int s = 0; s < 100; ++s) SharedHashTables<4096>(1000 + (s * 7 + t) % 100, 256);
            seen[t] = copy(*SharedHashTables<4096>(77, 256));
        });
    for (auto& th : threads) th.join();
    for (const auto& v : seen) EXPECT_EQ(v, first);
    EXPECT_EQ(copy(*SharedHashTables<4096>(77, 256)), first);
}
