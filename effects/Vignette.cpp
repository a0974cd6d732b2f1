#include "effects/Vignette.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/LaneMath.h"
#include "effects/EffectSupport.h"
#include "framework/FilterParameters.h"

namespace vignette_detail {

float TransitionHalfWidth(float feather) { return (feather > 1e-7f ? feather : 1e-7f) * 0.98f + 0.02f; }

float FeatherFor(int svvf)
{
    const float q = static_cast<float>(0.99 * (svvf * 0.01 - 1.0));
    return 0.4f + 0.4f * q;
}

float SizeDivisor(int svvs)
{
    const float v = static_cast<float>(svvs);
    return svvs > 0 ? 1.0f + 0.008f * v : 1.0f + 0.005f * v;
}

float NoiseCell(int svds, const IntRect& layerArea)
{
    const float factor = static_cast<float>(svds) * 0.01f * 0.49f + 0.01f;
    const float m = factor * static_cast<float>(layerArea.Width() + layerArea.Height());
    return m > 1.0f ? m : 1.0f;
}

}  // namespace vignette_detail

namespace {

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The colour samples of one pixel for a multiplier m (1 leaves a lightened pixel as it is).
template <bool Lighten>
inline void ShadeColours(float* px, const int* colour, int colours, float m)
{
    const float gammaIn = 1.0f / 2.2f;
    for (int i = 0; i < colours; ++i) {
        float& c = px[colour[i]];
        if (Lighten)
            c = (c - 1.0f) * m + 1.0f;
        else
            c = std::pow(Clamp01(std::pow(c, gammaIn) + m - 1.0f), 2.2f);
    }
}

// One pixel at outline distance d.
template <bool Lighten>
inline void ShadePixel(float* px, const int* colour, int colours, float d, float lo, float hi, float b, float k)
{
    float S;
    if (d < lo) {
        S = 0.0f;
    } else if (d > hi) {
        S = 1.0f;
    } else {
        const float t = (d - lo) / (2.0f * b);
        S = Clamp01(t * t * (3.0f - 2.0f * t));
    }
    const float m = 1.0f + ((1.0f - S) - 1.0f) * k;
    ShadeColours<Lighten>(px, colour, colours, m);
}

// One row of a displaced or rotated vignette. Lighten and darken are separate instances so the pixel loop carries
// no mode test.
template <bool Lighten>
void DisplacedRow(float* px, int pixelStep, const int* colour, int colours, int left, int right, int y,
                  const NoiseField<float>& fx, const NoiseField<float>& fy, const VignetteShapeParameters& shape,
                  float ex, float ey, float p, float b, float k)
{
    const float invP = 1.0f / p;
    const float lo = 1.0f - b, hi = 1.0f + b;
    for (int x = left; x < right; ++x, px += pixelStep) {
        const Vector2<int> at(x, y);
        // Qualified calls: the fields are concrete here, no dispatch per pixel.
        const float dy = fy.NoiseField<float>::Sample(at);
        const float dx = fx.NoiseField<float>::Sample(at);
        const float X = static_cast<float>(x) + dx - static_cast<float>(shape.centerX);
        const float Y = static_cast<float>(y) + dy - static_cast<float>(shape.centerY);
        const float u = shape.rotationCos * X - shape.rotationSin * Y;
        const float v = shape.rotationSin * X + shape.rotationCos * Y;
        const float d = std::pow(std::pow(std::fabs(u * ex), p) + std::pow(std::fabs(v * ey), p), invP);
        ShadePixel<Lighten>(px, colour, colours, d, lo, hi, b, k);
    }
}

// One pixel of an undisplaced, unrotated vignette. Never inlined: the pixel-by-pixel row and the vector rows'
// fallback run the same instructions, so that even where two NaNs meet (whose payload survives is the compiler's
// choice of operand order) both give the same bits.
template <bool Lighten>
__attribute__((noinline)) void SeparablePixel(float* px, const int* colour, int colours, float columnTerm,
                                              float rowTerm, float invP, float lo, float hi, float b, float k)
{
    const float d = std::pow(columnTerm + rowTerm, invP);
    ShadePixel<Lighten>(px, colour, colours, d, lo, hi, b, k);
}

// One row of an undisplaced, unrotated vignette, pixel by pixel: the reference for the vector rows.
template <bool Lighten>
void SeparableRowScalar(float* px, int pixelStep, const int* colour, int colours, int width, float p, float b,
                        float k, const float* columnTerms, float rowTerm)
{
    const float invP = 1.0f / p;
    const float lo = 1.0f - b, hi = 1.0f + b;
    for (int i = 0; i < width; ++i, px += pixelStep)
        SeparablePixel<Lighten>(px, colour, colours, columnTerms[i], rowTerm, invP, lo, hi, b, k);
}

// What a separable row needs besides its samples, with the distance terms that decide a pixel without its power.
struct SeparableShading {
    float invP, lo, hi, b, twoB, k;
    float insideBelow = 0.0f;        // terms in [0, insideBelow) give d < lo
    float outsideAbove = HUGE_VALF;  // terms above it give d > hi, and hi >= lo
};

SeparableShading ShadingFor(float p, float b, float k)
{
    SeparableShading s;
    s.invP = 1.0f / p;
    s.lo = 1.0f - b;
    s.hi = 1.0f + b;
    s.b = b;
    s.twoB = 2.0f * b;
    s.k = k;
    // powf is within a unit in the last place. Moving the term by 2^-10 of itself moves d = term^invP by at least
    // 2^-14 of itself for exponents from 1/16 to 16, hundreds of units, so no rounding can cross lo or hi.
    if (!(b >= 0.0f) || !(s.invP >= 0.0625f && s.invP <= 16.0f)) return s;
    const double e = 1.0 / static_cast<double>(s.invP);
    if (s.lo >= 1e-30f) {
        const double t = std::pow(static_cast<double>(s.lo), e) * (1.0 - 1.0 / 1024.0);
        float f = static_cast<float>(t);
        if (static_cast<double>(f) > t) f = std::nextafter(f, 0.0f);
        s.insideBelow = f;
    }
    if (std::isfinite(s.hi)) {
        const double t = std::pow(static_cast<double>(s.hi), e) * (1.0 + 1.0 / 1024.0);
        float f = static_cast<float>(t);
        if (static_cast<double>(f) < t) f = std::nextafter(f, HUGE_VALF);
        s.outsideAbove = f;
    }
    return s;
}

template <int W>
using Lanes = lanes::Of<W>;
using lanes::AllLanes;
using lanes::AnyLane;

// Clamp01 of each lane, in place: helpers both instances share take vectors by reference, which keeps eight-lane
// vectors out of the calling convention of code built without AVX.
template <int W>
inline __attribute__((always_inline)) void Clamp01Lanes(typename Lanes<W>::F& v)
{
    using F = typename Lanes<W>::F;
    const F zero{}, one = zero + 1.0f;
    v = v < zero ? zero : (v > one ? one : v);
}

// W pixels' samples as pixelStep vectors of W samples: for sample j * W + l of the group, the pixel it belongs to
// and whether it is a colour sample. Layouts with more than 8 samples a pixel, or colours outside the pixel or
// named twice, are worked pixel by pixel.
template <int W>
struct GroupSamples {
    using I = typename Lanes<W>::I;
    static constexpr int MostSamples = 8;
    I pixel[MostSamples];
    I isColour[MostSamples];
    bool whole = false;

    GroupSamples(int pixelStep, const int* colour, int colours)
    {
        if (pixelStep < 1 || pixelStep > MostSamples) return;
        int named[MostSamples] = {};
        for (int i = 0; i < colours; ++i) {
            if (colour[i] < 0 || colour[i] >= pixelStep || named[colour[i]]) return;
            named[colour[i]] = 1;
        }
        for (int j = 0; j < pixelStep; ++j)
            for (int l = 0; l < W; ++l) {
                const int sample = j * W + l;
                pixel[j][l] = sample / pixelStep;
                isColour[j][l] = named[sample % pixelStep] ? -1 : 0;
            }
        whole = true;
    }
};

// SeparableRowScalar's operations in the same order, W pixels per operation. A term the shading thresholds decide
// skips its power; the others take powf lane by lane, as do darkening's two powers. The last partial group repeats
// its last term in the spare lanes and shades its pixels one by one; a pixel whose multiplier is NaN (a NaN term or
// parameter, which may meet a NaN sample) is left to SeparablePixel.
template <int W, bool Lighten>
inline __attribute__((always_inline)) void SeparableRowLanes(float* px, int width, const SeparableShading& s,
                                                             const GroupSamples<W>& layout, int pixelStep,
                                                             const int* colour, int colours, const float* columnTerms,
                                                             float rowTerm)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    const F zero{}, one = zero + 1.0f;
    const float gammaIn = 1.0f / 2.2f;
    for (int x0 = 0; x0 < width; x0 += W) {
        const int n = width - x0 < W ? width - x0 : W;
        F term;
        if (n == W)
            std::memcpy(&term, columnTerms + x0, sizeof term);
        else
            for (int l = 0; l < W; ++l) term[l] = columnTerms[x0 + (l < n ? l : n - 1)];
        term = term + rowTerm;
        const I inside = (term >= zero) & (term < s.insideBelow);
        const I outside = term > s.outsideAbove;
        const I decided = inside | outside;
        F S;
        if (AllLanes(decided)) {
            S = inside ? zero : one;
        } else {
            F d = term;
            for (int l = 0; l < W; ++l)
                if (!decided[l]) d[l] = std::pow(term[l], s.invP);
            const F t = (d - s.lo) / s.twoB;
            F smooth = t * t * (3.0f - 2.0f * t);
            Clamp01Lanes<W>(smooth);
            S = d < s.lo ? zero : (d > s.hi ? one : smooth);
            S = inside ? zero : (outside ? one : S);
        }
        const F m = 1.0f + ((1.0f - S) - 1.0f) * s.k;

        float* group = px + static_cast<ptrdiff_t>(x0) * pixelStep;
        const I unordered = m != m;
        if (n < W || !layout.whole || AnyLane(unordered)) {
            for (int l = 0; l < n; ++l) {
                float* at = group + l * pixelStep;
                if (unordered[l])
                    SeparablePixel<Lighten>(at, colour, colours, columnTerms[x0 + l], rowTerm, s.invP, s.lo, s.hi,
                                            s.b, s.k);
                else
                    ShadeColours<Lighten>(at, colour, colours, m[l]);
            }
            continue;
        }
        for (int j = 0; j < pixelStep; ++j) {
            float* at = group + j * W;
            F c;
            std::memcpy(&c, at, sizeof c);
            const F mj = __builtin_shuffle(m, layout.pixel[j]);
            const I shaded = layout.isColour[j];
            F out;
            if (Lighten) {
                out = (c - 1.0f) * mj + 1.0f;
            } else {
                F g = c;
                out = c;
                for (int l = 0; l < W; ++l)
                    if (shaded[l]) g[l] = std::pow(c[l], gammaIn);
                F v = (g + mj) - 1.0f;
                Clamp01Lanes<W>(v);
                for (int l = 0; l < W; ++l)
                    if (shaded[l]) out[l] = std::pow(v[l], 2.2f);
            }
            c = shaded ? out : c;
            std::memcpy(at, &c, sizeof c);
        }
    }
}

// What every row of one image shares: the shading, its thresholds and the sample layouts, made once.
struct SeparableSetup {
    SeparableSetup(bool lighten_, int pixelStep_, const int* colour_, int colours_, float p_, float b_, float k_)
        : lighten(lighten_), pixelStep(pixelStep_), colour(colour_), colours(colours_), p(p_), b(b_), k(k_),
          shading(ShadingFor(p_, b_, k_)), four(pixelStep_, colour_, colours_), eight(pixelStep_, colour_, colours_)
    {
    }
    bool lighten;
    int pixelStep;
    const int* colour;
    int colours;
    float p, b, k;
    SeparableShading shading;
    GroupSamples<4> four;
    GroupSamples<8> eight;
};

template <bool Lighten>
void SeparableRowDefault(float* px, int width, const SeparableSetup& u, const float* columnTerms, float rowTerm)
{
    SeparableRowLanes<4, Lighten>(px, width, u.shading, u.four, u.pixelStep, u.colour, u.colours, columnTerms,
                                  rowTerm);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool Lighten>
__attribute__((target("avx2"))) void SeparableRowAvx2(float* px, int width, const SeparableSetup& u,
                                                      const float* columnTerms, float rowTerm)
{
    SeparableRowLanes<8, Lighten>(px, width, u.shading, u.eight, u.pixelStep, u.colour, u.colours, columnTerms,
                                  rowTerm);
}
#endif

// One row with the given lanes: 1 pixel by pixel, 8 where the processor has AVX2, else 4.
void RunSeparableRow(int lanes, const SeparableSetup& u, float* px, int width, const float* columnTerms,
                     float rowTerm)
{
    if (lanes < 4) {
        if (u.lighten)
            SeparableRowScalar<true>(px, u.pixelStep, u.colour, u.colours, width, u.p, u.b, u.k, columnTerms, rowTerm);
        else
            SeparableRowScalar<false>(px, u.pixelStep, u.colour, u.colours, width, u.p, u.b, u.k, columnTerms,
                                      rowTerm);
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    if (lanes >= 8 && ::lanes::Widest() == 8) {
        if (u.lighten)
            SeparableRowAvx2<true>(px, width, u, columnTerms, rowTerm);
        else
            SeparableRowAvx2<false>(px, width, u, columnTerms, rowTerm);
        return;
    }
#endif
    if (u.lighten)
        SeparableRowDefault<true>(px, width, u, columnTerms, rowTerm);
    else
        SeparableRowDefault<false>(px, width, u, columnTerms, rowTerm);
}

// Eight lanes where the processor has them: the same operations, so the same bits.
std::atomic<int> separableLanes{::lanes::Widest()};

}  // namespace

int SetVignetteLanes(int lanes)
{
    const int before = separableLanes.load();
    separableLanes.store(lanes >= 8 ? (lanes::Widest()) : (lanes >= 4 ? 4 : 1));
    return before;
}

namespace vignette_detail {

void SeparableRow(int lanes, bool lighten, float* px, int pixelStep, const int* colour, int colours, int width,
                  float p, float b, float k, const float* columnTerms, float rowTerm)
{
    RunSeparableRow(lanes, SeparableSetup(lighten, pixelStep, colour, colours, p, b, k), px, width, columnTerms,
                    rowTerm);
}

}  // namespace vignette_detail

void VignetteGenerator::ApplyVignette(Image<float>& image, const IntRect& vignetteArea, NoiseField<float>& displaceX,
                                      NoiseField<float>& displaceY, VignetteShapeParameters& shape, bool,
                                      ProgressRange& progress, AbortTester& abort)
{
    const float b = vignette_detail::TransitionHalfWidth(shape.feather);
    const bool lighten = shape.amount < 0.0f;
    const float k = lighten ? std::fabs(shape.amount) : std::pow(std::fabs(shape.amount), 2.2f);

    const float s = shape.squareness;
    const float W = static_cast<float>(vignetteArea.Width()), H = static_cast<float>(vignetteArea.Height());
    float p = 2.0f, hf = 1.0f, gf = 1.0f;
    if (s < 0.0f) {
        const float as = std::fabs(s);
        p = 2.0f + 6.0f * (as < 1.0f ? as : 1.0f);
    } else {
        const float mx = W > H ? W : H, mn = W > H ? H : W;
        hf = 1.0f + 0.5f * s * (mx / mn - 1.0f);
        gf = 1.0f + s * (mn / mx - 1.0f);
    }
    float ex = shape.scaleX * hf;
    if (H >= W) ex = ex * gf;
    float ey = shape.scaleY * hf;
    if (H <= W) ey = ey * gf;

    const PixelOrganization o = image.Organization();
    int colour[Pixel<float>::MaxSamples];
    const int colours = o.colorChannels < Pixel<float>::MaxSamples ? o.colorChannels : Pixel<float>::MaxSamples;
    for (int i = 0; i < colours; ++i) colour[i] = o.ColorIndex(i);

    const IntRect r = image.Bounds();
    // A field of amplitude 0 displaces by exactly 0, and without rotation u is X and v is Y: the distance terms
    // then depend on the column and the row alone and are computed once each.
    const bool separable = displaceX.Amplitude() == 0.0f && displaceY.Amplitude() == 0.0f &&
                           shape.rotationSin == 0.0f && shape.rotationCos == 1.0f;
    std::vector<float> columnTerms;
    if (separable) {
        columnTerms.resize(static_cast<size_t>(r.Width() > 0 ? r.Width() : 0));
        for (int x = r.left; x < r.right; ++x) {
            const float X = static_cast<float>(x) - static_cast<float>(shape.centerX);
            columnTerms[static_cast<size_t>(x - r.left)] = std::pow(std::fabs(X * ex), p);
        }
    }
    const double rows = static_cast<double>(r.Height());
    const int lanes = separableLanes.load(std::memory_order_relaxed);
    const SeparableSetup setup(lighten, image.pixelStep, colour, colours, p, b, k);
    for (int y = r.top; y < r.bottom; ++y) {
        abort.TestThrow();
        progress.Update(static_cast<double>(y - r.top) / rows);
        float* px = image.RowStart(y);
        if (separable) {
            const float Y = static_cast<float>(y) - static_cast<float>(shape.centerY);
            const float rowTerm = std::pow(std::fabs(Y * ey), p);
            RunSeparableRow(lanes, setup, px, r.Width(), columnTerms.data(), rowTerm);
        } else if (lighten) {
            DisplacedRow<true>(px, image.pixelStep, colour, colours, r.left, r.right, y, displaceX, displaceY, shape,
                               ex, ey, p, b, k);
        } else {
            DisplacedRow<false>(px, image.pixelStep, colour, colours, r.left, r.right, y, displaceX, displaceY,
                                shape, ex, ey, p, b, k);
        }
    }
}

template <typename T>
void Vignette(RenderParameters<T>* params, ProgressRange& progress, Image<float>& work)
{
    const FilterParameters& fp = *params->parameters;
    const float a = 0.01f * static_cast<float>(fp.GetParameter<double>(KvKey("SVva")));
    if (a > -1e-7f && a < 1e-7f) return;

    const int size = fp.GetParameter<int>(KvKey("SVvs"));
    const int feather = fp.GetParameter<int>(KvKey("SVvf"));
    const int distortionSize = fp.GetParameter<int>(KvKey("SVds"));
    const int distortion = fp.GetParameter<int>(KvKey("SVda"));
    const int squareness = fp.GetParameter<int>(KvKey("SVrn"));
    const int seed = fp.GetParameter<int>(KvKey("RndS"));

    const IntRect& R2 = params->renderArea;
    const float l = vignette_detail::SizeDivisor(size);
    const float inv = l < 1e-7f ? 1e7f : 1.0f / l;

    const float m = vignette_detail::NoiseCell(distortionSize, params->layerArea);
    const float scale = static_cast<float>(params->scale);
    const float A = m * static_cast<float>(distortion) * 0.003f / scale;
    const Vector2<int> period(params->selectionArea.Width(), params->selectionArea.Height());
    NoiseField<float> horizontal(Vector2<float>(m, m), A, seed, scale, false, period, true);
    NoiseField<float> vertical(Vector2<float>(m, m), A, effect_support::SeedPlus(seed, 1), scale, false, period,
                               true);

    VignetteShapeParameters shape;
    shape.centerX = (R2.left + R2.right) / 2;
    shape.centerY = (R2.top + R2.bottom) / 2;
    shape.scaleX = inv / (0.5f * static_cast<float>(R2.Width()));
    shape.scaleY = inv / (0.5f * static_cast<float>(R2.Height()));
    shape.rotationSin = 0.0f;
    shape.rotationCos = 1.0f;
    shape.feather = vignette_detail::FeatherFor(feather);
    shape.amount = a;
    shape.squareness = 0.01f * static_cast<float>(squareness);

    VignetteGenerator generator(R2);
    generator.ApplyVignette(work, R2, horizontal, vertical, shape, false, progress, *params->abortTester);
}

template void Vignette<unsigned char>(RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void Vignette<unsigned short>(RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
template void Vignette<float>(RenderParameters<float>*, ProgressRange&, Image<float>&);
