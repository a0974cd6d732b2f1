#include "effects/DustAndScratches.h"

#include <cmath>
#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "effects/EffectSupport.h"
#include "effects/NoiseFields.h"
#include "foundation/PseudoRandomSequence.h"
#include "framework/FilterParameters.h"
#include "foundation/Pixel.h"

namespace {

constexpr float kPi = 3.14159265358979f;

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The longer side of the full-resolution layer; an empty layer counts as one pixel.
float LongerSide(const IntRect& layerArea)
{
    const int w = layerArea.Width(), h = layerArea.Height();
    const int m = w > h ? w : h;
    return static_cast<float>(m > 1 ? m : 1);
}

// Where the colour samples of a pixel lie.
struct ColourSamples {
    explicit ColourSamples(const PixelOrganization& o)
    {
        count = o.colorChannels < Pixel<float>::MaxSamples ? o.colorChannels : Pixel<float>::MaxSamples;
        for (int i = 0; i < count; ++i) index[i] = o.ColorIndex(i);
    }
    int index[Pixel<float>::MaxSamples];
    int count;
};

// A blend of weight 0 (or -0) leaves an integer sample exactly as it is; a float one it may not (-0, infinity).
template <typename T>
constexpr bool kZeroKeeps = !std::is_floating_point<T>::value;

// Size derived from "Dust Size"; the dialog's smallest size stands in when the value would give none.
float SizeFromDustSize(int dsi, const IntRect& layerArea, double scale, float base, float growth)
{
    const float M0 = LongerSide(layerArea);
    const float s = static_cast<float>(scale);
    const float v = M0 * (base + growth * (static_cast<float>(dsi) / 100.0f)) / s;
    if (v > 0.0f) return v;
    return M0 * (base + growth * (1.0f / 100.0f)) / s;
}

dust_detail::ScratchShapes DrawScratchShapes(PseudoRandomSequence& r1, float w, float lf)
{
    dust_detail::ScratchShapes s;
    s.S[0] = r1.Random_Float(0.5f, 1.5f) * w;
    s.k[0] = r1.Random(10, 40);
    s.S[1] = r1.Random_Float(0.5f, 1.5f) * w;
    s.k[1] = r1.Random(20, 40);
    s.S[2] = r1.Random_Float(0.8f, 1.0f) * w;
    s.k[2] = r1.Random(40, 50);
    if (!(lf >= 0.0f)) lf = 0.0f;  // a negative length would make the streak cells vanish or turn over
    for (int i = 0; i < 3; ++i)
        s.L[i] = 7.0f * w + lf * (static_cast<float>(s.k[i]) * w - 7.0f * w);
    return s;
}

// A value v near top - offset from which on v + offset, as rounded, reaches top; NaN where there is none to be
// found there, so that nothing is skipped.
float LowestReaching(float top, float offset)
{
    float v = top - offset;
    for (int step = 0; step < 64 && std::isfinite(v); ++step) {
        if (v + offset >= top) return v;
        v = std::nextafter(v, HUGE_VALF);
    }
    return std::nanf("");
}

template <typename T>
void DustPass(Image<T>& output, const ColourSamples& cs, float c, float t, int seed, float D, ProgressRange& progress,
              AbortTester& abort)
{
    using effect_support::SeedPlus;
    const float d = static_cast<float>(0.3 * static_cast<double>(c));
    PseudoRandomSequence dust(seed);
    const float e = Clamp01(0.5f + dust.Random_Float(0.1f));
    const float tc = 0.04f * c;
    const auto threshold = std::make_unique<FastFBMField<float>>(Vector2<float>(tc, tc), 1.0f, SeedPlus(seed, 1),
                                                                 0.4f, 1.0f, 0);
    const auto light =
        std::make_unique<FastFBMField<float>>(Vector2<float>(d, d), 0.8f, SeedPlus(seed, 3), 0.6f, 1.0f, 3);
    const auto dark = std::make_unique<FastFBMField<float>>(Vector2<float>(d, d), e, SeedPlus(seed, 2), 0.6f, 1.0f, 3);

    const float K = (0.5f + 0.4f * t) * 3.0f * (tc < 1.0f ? tc : 1.0f);
    const float T0 = 1.0f + (0.1f - 0.2f * t);

    // Light and dark fields never pass their amplitude, so where the threshold is at or above it their weight
    // is 0 and leaves an integer sample as it is: they are sampled only where they can show. Float samples keep
    // every field, since a blend of weight -0 and one of +0 differ on a sample of -0.
    const bool skipHidden = kZeroKeeps<T> && std::isfinite(K) && K > 0.0f;
    const float lightTop = light->Amplitude(), darkTop = dark->Amplitude();
    // Likewise the threshold itself is needed only where it may fall under a top: elsewhere its last octaves are
    // left out and it is taken at its own top, which is over both.
    const float thresholdFrom = LowestReaching(lightTop > darkTop ? lightTop : darkTop, T0);

    const IntRect r = output.Bounds();
    const int width = r.Width();
    std::vector<float> xs(width), ys(width), T1(width), lightness(width), darkness(width);
    const std::vector<float> thresholdLevel(skipHidden ? width : 0, thresholdFrom);
    std::vector<float> pickedX(width), pickedY(width), pickedT1(width), picked(width);
    std::vector<int> where(width);
    for (int i = 0; i < width; ++i) xs[i] = static_cast<float>(r.left + i);
    // The weights of field `f` where the threshold is below its top `top` (everywhere without the skip), 0 elsewhere.
    // With the skip, a field value at or below the threshold gives a weight of 0 or -0 whatever it is, so the
    // field stops where its octaves left cannot lift it over the threshold.
    auto sampleVisible = [&](const FastFBMField<float>& f, float top, std::vector<float>& weightOut) {
        int n = 0;
        for (int i = 0; i < width; ++i) {
            weightOut[i] = 0.0f;
            if (!skipHidden || T1[i] < top) {
                where[n] = i;
                pickedX[n] = xs[i];
                pickedY[n] = ys[i];
                pickedT1[n] = T1[i];
                ++n;
            }
        }
        if (skipHidden)
            f.SampleManyAbove(pickedX.data(), pickedY.data(), pickedT1.data(), n, picked.data());
        else
            f.SampleMany(pickedX.data(), pickedY.data(), n, picked.data());
        for (int j = 0; j < n; ++j) weightOut[where[j]] = Clamp01((picked[j] - pickedT1[j]) * K);
    };

    const double rows = static_cast<double>(r.Height());
    for (int y = r.top; y < r.bottom; ++y) {
        abort.TestThrow();
        progress.Update(static_cast<double>(y - r.top) / rows * D);
        std::fill(ys.begin(), ys.end(), static_cast<float>(y));
        if (skipHidden)
            threshold->SampleManyBelow(xs.data(), ys.data(), thresholdLevel.data(), width, T1.data());
        else
            threshold->SampleMany(xs.data(), ys.data(), width, T1.data());
        for (int i = 0; i < width; ++i) T1[i] = T1[i] + T0;
        sampleVisible(*light, lightTop, lightness);
        sampleVisible(*dark, darkTop, darkness);
        T* px = output.RowStart(y);
        for (int i = 0; i < width; ++i, px += output.pixelStep) {
            if (!kZeroKeeps<T> || lightness[i] != 0.0f)
                for (int c = 0; c < cs.count; ++c) dust_detail::Screen<T>(px[cs.index[c]], lightness[i]);
            if (!kZeroKeeps<T> || darkness[i] != 0.0f)
                for (int c = 0; c < cs.count; ++c) dust_detail::Subtract<T>(px[cs.index[c]], darkness[i]);
        }
    }
}

// A streak value near 0.3 - b at and under which the weight (value + b - 0.3) x g, as rounded, is at most 0; NaN
// where there is none to be found there, so that nothing is skipped.
float StreakHiddenUpTo(float b)
{
    float v = 0.3f - b;
    for (int step = 0; step < 64 && std::isfinite(v); ++step) {
        if ((v + b) - 0.3f <= 0.0f) return v;
        v = std::nextafter(v, -HUGE_VALF);
    }
    return std::nanf("");
}

template <typename T>
void ScratchPass(Image<T>& output, const ColourSamples& cs, float w0, float s, float lf, int seed, float P,
                 ProgressRange& progress, AbortTester& abort)
{
    using effect_support::SeedPlus;
    const float f = Clamp01(w0 / 18.0f);
    const float w = dust_detail::ScratchWidth(w0);
    const float level = 0.3f + 0.5f * s;
    const float beta = 0.06f * s - 0.05f;

    PseudoRandomSequence r1(seed);
    const dust_detail::ScratchShapes shapes = DrawScratchShapes(r1, w, lf);
    static const float kRoughness[3] = {0.39f, 0.41f, 0.43f};
    std::unique_ptr<FastFBMField<float>> streak[3];
    for (int i = 0; i < 3; ++i)
        streak[i] = std::make_unique<FastFBMField<float>>(Vector2<float>(shapes.L[i], shapes.S[i]), 0.5f,
                                                          SeedPlus(seed, i), 0.3f + kRoughness[i] * f, 1.0f, 0);

    const float L1 = shapes.L[0];
    const float opacity = static_cast<float>(static_cast<double>(L1 < 1.0f ? L1 : 1.0f) *
                                             static_cast<double>(0.3f + 0.7f * f));
    const float b[3] = {r1.Random_Float(0.8f, 1.5f) * beta, r1.Random_Float(0.8f, 1.4f) * beta,
                        r1.Random_Float(0.8f, 1.3f) * beta};
    const float g[3] = {level * 0.46f / 0.15f, level * 0.69f / 0.15f, level * 0.91f / 0.15f};

    const dust_detail::ScratchAngles angles = dust_detail::ScratchAnglesFor(seed);
    const float Bw = w + 0.6f * (1000.0f * w - w);
    static const float kWobbleCell[3] = {1.0f, 0.9f, 0.8f};
    static const float kWobbleAmplitude[3] = {0.3f, 0.4f, 0.35f};
    std::unique_ptr<FastFBMField<float>> wobble[3];
    for (int i = 0; i < 3; ++i) {
        const float cell = kWobbleCell[i] * Bw;
        wobble[i] = std::make_unique<FastFBMField<float>>(Vector2<float>(cell, cell), kWobbleAmplitude[i],
                                                          SeedPlus(seed, 3 + i), 1.0f, 1.0f, 0);
    }
    const float a[3] = {angles.a1, angles.a2, angles.a3};
    float cs_[3], sn[3];
    for (int i = 0; i < 3; ++i) {
        cs_[i] = std::cos(a[i]);
        sn[i] = std::sin(a[i]);
    }
    const float wobbleReach = 0.1f * Bw;

    // A streak value at or below its hidden level gives a weight of 0 or -0, and with every streak at 0 or -0 the
    // blend weight is 0 or -0 too, which leaves an integer sample as it is: the streaks stop where they cannot
    // pass that level. The wobbles move the streaks and stay exact.
    bool skipStreak[3];
    for (int i = 0; i < 3; ++i) skipStreak[i] = kZeroKeeps<T> && std::isfinite(g[i]) && g[i] > 0.0f;

    const IntRect r = output.Bounds();
    const int width = r.Width();
    std::vector<float> P_(width), Q(width), field(width), A[3], hiddenUpTo[3];
    for (auto& a_ : A) a_.resize(width);
    for (int i = 0; i < 3; ++i)
        if (skipStreak[i]) hiddenUpTo[i].assign(width, StreakHiddenUpTo(b[i]));
    const double rows = static_cast<double>(r.Height());
    for (int y = r.top; y < r.bottom; ++y) {
        abort.TestThrow();
        progress.Update(P + (1.0f - P) * (static_cast<double>(y - r.top) / rows));
        const float fy = static_cast<float>(y);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < width; ++j) {
                const float fx = static_cast<float>(r.left + j);
                P_[j] = cs_[i] * fx + sn[i] * fy;
                Q[j] = cs_[i] * fy - sn[i] * fx;
            }
            wobble[i]->SampleMany(P_.data(), Q.data(), width, field.data());
            for (int j = 0; j < width; ++j) Q[j] = Q[j] + wobbleReach * field[j];
            if (skipStreak[i])
                streak[i]->SampleManyAbove(P_.data(), Q.data(), hiddenUpTo[i].data(), width, field.data());
            else
                streak[i]->SampleMany(P_.data(), Q.data(), width, field.data());
            for (int j = 0; j < width; ++j) A[i][j] = Clamp01((field[j] + b[i] - 0.3f) * g[i]);
        }
        T* px = output.RowStart(y);
        for (int j = 0; j < width; ++j, px += output.pixelStep) {
            const float A12 = A[1][j] * (1.0f - A[0][j]) + A[0][j];
            const float weight = Clamp01(A[2][j] * (1.0f - A12) + A12) * opacity;
            if (!kZeroKeeps<T> || weight != 0.0f)
                for (int c = 0; c < cs.count; ++c) dust_detail::Screen<T>(px[cs.index[c]], weight);
        }
    }
}

}  // namespace

namespace dust_detail {

float DustCell(int dsi, const IntRect& layerArea, double scale)
{
    return SizeFromDustSize(dsi, layerArea, scale, 0.05f, 0.1f);
}

float NominalScratchWidth(int dsi, const IntRect& layerArea, double scale)
{
    return SizeFromDustSize(dsi, layerArea, scale, 0.006f, 0.024f);
}

ScratchAngles ScratchAnglesFor(int seed)
{
    PseudoRandomSequence r2(seed);
    ScratchAngles a;
    a.a1 = r2.Random_Float(0.9f, 1.1f) * (0.3f * kPi);
    a.a2 = r2.Random_Float(0.9f, 1.1f) * (0.7f * kPi);
    a.a3 = r2.Random_Float(1.0f, 1.05f) * kPi;
    return a;
}

ScratchShapes ScratchShapesFor(int seed, float width, float lengthFraction)
{
    PseudoRandomSequence r1(seed);
    return DrawScratchShapes(r1, width, lengthFraction);
}

}  // namespace dust_detail

template <typename T>
void DustAndScratches(RenderParameters<T>* params, ProgressRange& progress, Image<T>& output)
{
    const FilterParameters& fp = *params->parameters;
    const int scratchAmount = fp.GetParameter<int>(KvKey("DSss"));
    const int dustAmount = fp.GetParameter<int>(KvKey("DSst"));
    const int dustSize = fp.GetParameter<int>(KvKey("DSsi"));
    const int seed = fp.GetParameter<int>(KvKey("RndS"));

    const float D = scratchAmount == 0 ? 1.0f : 0.5f;
    const float P = dustAmount != 0 ? 0.5f : 0.0f;
    const bool dust = static_cast<float>(dustAmount) > 1e-7f;
    const bool scratches = static_cast<float>(scratchAmount) > 1e-7f;
    if (!dust && !scratches) return;

    const ColourSamples cs(output.Organization());
    AbortTester& abort = *params->abortTester;
    if (dust) {
        const float c = dust_detail::DustCell(dustSize, params->layerArea, params->scale);
        DustPass(output, cs, c, static_cast<float>(dustAmount) / 100.0f, seed, D, progress, abort);
    }
    if (scratches) {
        const int length = fp.GetParameter<int>(KvKey("DSsl"));
        const float w0 = dust_detail::NominalScratchWidth(dustSize, params->layerArea, params->scale);
        ScratchPass(output, cs, w0, static_cast<float>(scratchAmount) / 100.0f, static_cast<float>(length) / 100.0f,
                    seed, P, progress, abort);
    }
}

template void DustAndScratches<unsigned char>(RenderParameters<unsigned char>*, ProgressRange&,
                                              Image<unsigned char>&);
template void DustAndScratches<unsigned short>(RenderParameters<unsigned short>*, ProgressRange&,
                                               Image<unsigned short>&);
template void DustAndScratches<float>(RenderParameters<float>*, ProgressRange&, Image<float>&);
