#include "effects/Vignette.h"

#include <cmath>
#include <vector>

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

// One row of the vignette. Lighten and darken are separate instances so the pixel loop carries no mode test.
template <bool Lighten>
void VignetteRow(float* px, int pixelStep, const int* colour, int colours, int left, int right, int y,
                 const NoiseField<float>& fx, const NoiseField<float>& fy, const VignetteShapeParameters& shape,
                 float ex, float ey, float p, float b, float k, const float* columnTerms, float rowTerm)
{
    const float invP = 1.0f / p;
    const float gammaIn = 1.0f / 2.2f;
    const float lo = 1.0f - b, hi = 1.0f + b;
    for (int x = left; x < right; ++x, px += pixelStep) {
        float d;
        if (columnTerms) {
            d = std::pow(columnTerms[x - left] + rowTerm, invP);
        } else {
            const Vector2<int> at(x, y);
            // Qualified calls: the fields are concrete here, no dispatch per pixel.
            const float dy = fy.NoiseField<float>::Sample(at);
            const float dx = fx.NoiseField<float>::Sample(at);
            const float X = static_cast<float>(x) + dx - static_cast<float>(shape.centerX);
            const float Y = static_cast<float>(y) + dy - static_cast<float>(shape.centerY);
            const float u = shape.rotationCos * X - shape.rotationSin * Y;
            const float v = shape.rotationSin * X + shape.rotationCos * Y;
            d = std::pow(std::pow(std::fabs(u * ex), p) + std::pow(std::fabs(v * ey), p), invP);
        }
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
        for (int i = 0; i < colours; ++i) {
            float& c = px[colour[i]];
            if (Lighten)
                c = (c - 1.0f) * m + 1.0f;
            else
                c = std::pow(Clamp01(std::pow(c, gammaIn) + m - 1.0f), 2.2f);
        }
    }
}

}  // namespace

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
    for (int y = r.top; y < r.bottom; ++y) {
        abort.TestThrow();
        progress.Update(static_cast<double>(y - r.top) / rows);
        float* px = image.RowStart(y);
        const float* terms = separable ? columnTerms.data() : nullptr;
        const float rowTerm =
            separable ? std::pow(std::fabs((static_cast<float>(y) - static_cast<float>(shape.centerY)) * ey), p) : 0;
        if (lighten)
            VignetteRow<true>(px, image.pixelStep, colour, colours, r.left, r.right, y, displaceX, displaceY, shape,
                              ex, ey, p, b, k, terms, rowTerm);
        else
            VignetteRow<false>(px, image.pixelStep, colour, colours, r.left, r.right, y, displaceX, displaceY,
                               shape, ex, ey, p, b, k, terms, rowTerm);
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
