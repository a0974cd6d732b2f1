#include "filters/ColorFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/ColorFilterWithPreserveBrightness.h"
#include "foundation/KvColor.h"
#include "foundation/KvColorUtil.h"

namespace color_filter {

namespace {

// Not a number counts as 0.
double Clamp01(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }

Pixel<float> UnitColor(const FilterParameters& p, int key)
{
    KvColor color;
    color.SetComponentsFromText(p.GetParameter<QString>(key));
    Pixel<float> pixel{PixelOrganization::RGB()};
    color.SetPixelUnit(pixel);
    return pixel;
}

// t = t*F + (t - t*F)*k per sample, the difference times k in double: the mix the filter itself applies.
void MixToward(Pixel<float>& t, const Pixel<float>& f, double k)
{
    for (int c = 0; c < 3; ++c) {
        const float filtered = t[c] * f[c];
        t[c] = static_cast<float>(filtered + static_cast<double>(t[c] - filtered) * k);
    }
}

float SmoothStep(float x) { return x * x * (3 - 2 * x); }

}  // namespace

ColorFilterSettings ReadSettings(const FilterParameters& p)
{
    ColorFilterSettings s;
    const double density = p.GetParameter<double>(KvKey("CFfd"));
    const double warmth = p.GetParameter<double>(KvKey("CFwa"));
    const double satRed = p.GetParameter<double>(KvKey("CSbr"));
    const double satGreen = p.GetParameter<double>(KvKey("CSbg"));
    const double satBlue = p.GetParameter<double>(KvKey("CSbb"));
    const double satMaster = p.GetParameter<double>(KvKey("CFsb"));
    s.preserveBrightness = p.GetParameter<bool>(KvKey("CFpb"));
    s.active = density != 0 || warmth != 0 || satRed != 0 || satGreen != 0 || satBlue != 0 || satMaster != 0;
    if (!s.active) return s;

    const Pixel<float> filter = UnitColor(p, KvKey("CFfc"));
    const Pixel<float> warmOrCool = UnitColor(p, warmth > 0 ? KvKey("CFwc") : KvKey("CFco"));
    for (int c = 0; c < 3; ++c) s.tint[c] = 1.0f;
    MixToward(s.tint, filter, Clamp01(1 - 0.01 * density));
    MixToward(s.tint, warmOrCool, Clamp01(1 - 0.01 * std::fabs(warmth)));

    s.red = 1.0f + 0.01f * static_cast<float>(satRed);
    s.green = 1.0f + 0.01f * static_cast<float>(satGreen);
    s.blue = 1.0f + 0.01f * static_cast<float>(satBlue);
    s.master = 1.0f + 0.01f * static_cast<float>(satMaster);
    return s;
}

float HueFactor(float h, float red, float green, float blue)
{
    const float third = 0.33333f, twoThirds = 0.66666f, lastThird = 0.33334f;
    if (h < third) {
        const float q = h < 0 ? 0.0f : (h > third ? 1.0f : SmoothStep(h / third));
        return red + (green - red) * q;
    }
    if (h < twoThirds) {
        const float q = h < third ? 0.0f : (h > twoThirds ? 1.0f : SmoothStep((h - third) / third));
        return green + (blue - green) * q;
    }
    const float q = h < twoThirds ? 0.0f : (h > 1 ? 1.0f : SmoothStep((h - twoThirds) / lastThird));
    return blue + (red - blue) * q;
}

void Saturate(float* c, float factor)
{
    float s = std::max(0.0f, factor);
    const float u = (c[0] + c[1] + c[2]) / 3;
    // The limits are at least 1 for samples within [0, 1]: only increases are cut.
    for (int i = 0; i < 3; ++i) {
        if (c[i] > u)
            s = std::min(s, (1 - u) / (c[i] - u));
        else if (c[i] < u)
            s = std::min(s, (0 - u) / (c[i] - u));
    }
    for (int i = 0; i < 3; ++i) {
        const float v = u + (c[i] - u) * s;
        c[i] = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
    }
}

}  // namespace color_filter

namespace {

// What every pixel of a row is filtered with.
struct RowFilter {
    ColorFilterSettings settings;
    PixelOrganization organization;
    int step = 0;   // samples from one pixel to the next
    int first = 0;  // index of the first colour sample
    // With one saturation for all hues the factor is that saturation whatever the hue of a finite sample.
    bool anyHue = false;
    float finiteFactor = 1.0f;  // the factor of a finite pixel when anyHue holds
};

// The reference: one pixel after another.
void FilterRowScalar(const RowFilter& f, float* px, int n)
{
    const ColorFilterSettings& s = f.settings;
    Pixel<float> scratch{PixelOrganization::RGB()};
    Pixel<float> pixel{f.organization};
    for (int x = 0; x < n; ++x, px += f.step) {
        pixel.data = px;
        ColorFilterWithPreserveBrightness(s.tint, s.preserveBrightness, scratch, pixel);
        float* c = px + f.first;
        float hue = 0.0f;
        if (!f.anyHue || !(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]))) {
            float hsb[3];
            KvColorUtil::RGBtoHSB(c, hsb);
            hue = hsb[0];
        }
        const float factor = color_filter::HueFactor(hue, s.red, s.green, s.blue) * s.master;
        color_filter::Saturate(c, factor);
    }
}

template <int W>
using Lanes = lanes::Of<W>;

// Vectors are handed back through references: a vector return value would change the calling convention
// between the plain and the AVX2 instances.

// Whether each lane's sample is finite, by its exponent bits.
template <int W>
inline __attribute__((always_inline)) void FiniteLanes(const typename Lanes<W>::F& v, typename Lanes<W>::I& finite)
{
    using I = typename Lanes<W>::I;
    finite = ((I)v & 0x7fffffff) < 0x7f800000;
}

// KvColorUtil::RGBtoHSB's hue lane by lane: std::max and std::min as selects in their operand order, one
// quotient of the difference each lane's branch takes.
template <int W>
inline __attribute__((always_inline)) void HueLanes(const typename Lanes<W>::F* c, typename Lanes<W>::F& hue)
{
    using F = typename Lanes<W>::F;
    const F &r = c[0], &g = c[1], &b = c[2];
    const F hiGB = g < b ? b : g;
    const F max = r < hiGB ? hiGB : r;
    const F loGB = b < g ? b : g;
    const F min = loGB < r ? loGB : r;
    const F delta = max - min;
    const auto rMax = r == max;
    const auto gMax = g == max;
    const F q = (rMax ? g - b : (gMax ? b - r : r - g)) / delta;
    const F h = rMax ? q : (gMax ? q + 2.0f : q + 4.0f);
    F zero;
    color_filter_detail::Splat(zero, 0.0f);
    hue = h / 6.0f;
    hue = hue < 0.0f ? hue + 1.0f : hue;
    hue = delta < static_cast<float>(1e-7) ? zero : hue;
}

// color_filter::HueFactor lane by lane, into factor: each lane's own third picks the numerator, divisor, ends
// and colours.
template <int W>
inline __attribute__((always_inline)) void HueFactorLanes(const typename Lanes<W>::F& h, float red, float green,
                                                          float blue, typename Lanes<W>::F& factor)
{
    using F = typename Lanes<W>::F;
    using color_filter_detail::Splat;
    const float third = 0.33333f, twoThirds = 0.66666f, lastThird = 0.33334f;
    F zero, one, thirds, last, reds, greens, blues, toGreen, toBlue, toRed;
    Splat(zero, 0.0f);
    Splat(one, 1.0f);
    Splat(thirds, third);
    Splat(last, lastThird);
    Splat(reds, red);
    Splat(greens, green);
    Splat(blues, blue);
    Splat(toGreen, green - red);
    Splat(toBlue, blue - green);
    Splat(toRed, red - blue);
    const auto first = h < third;
    const auto second = h < twoThirds;
    const F divisor = (first | second) ? thirds : last;
    const F base = first ? reds : (second ? greens : blues);
    const F span = first ? toGreen : (second ? toBlue : toRed);
    const F x = (first ? h : (second ? h - third : h - twoThirds)) / divisor;
    const F smooth = x * x * (3.0f - 2.0f * x);
    const auto low = first ? h < 0.0f : (second ? h < third : h < twoThirds);
    const auto high = first ? h > third : (second ? h > twoThirds : h > 1.0f);
    const F q = low ? zero : (high ? one : smooth);
    factor = base + span * q;
}

// color_filter::Saturate lane by lane: each limit is the quotient of the side the sample lies on, taken as
// std::min takes it.
template <int W>
inline __attribute__((always_inline)) void SaturateLanes(typename Lanes<W>::F* c, const typename Lanes<W>::F& factor)
{
    using F = typename Lanes<W>::F;
    F zero;
    color_filter_detail::Splat(zero, 0.0f);
    F s = 0.0f < factor ? factor : zero;
    const F u = (c[0] + c[1] + c[2]) / 3.0f;
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const auto above = c[i] > u;
        const auto below = c[i] < u;
        const F limit = (above ? 1.0f - u : 0.0f - u) / (c[i] - u);
        const F least = limit < s ? limit : s;
        s = (above | below) ? least : s;
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        c[i] = u + (c[i] - u) * s;
        color_filter_detail::Clamp01Lanes(c[i]);
    }
}

// FilterRowScalar's work on W pixels, one per lane: c[0..2] their first three colour samples, c[3] the fourth
// (read for CMYK only).
template <int W>
inline __attribute__((always_inline)) void FilterLanes(const RowFilter& f, typename Lanes<W>::F* c)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    using D = typename Lanes<W>::D;
    const ColorFilterSettings& s = f.settings;
    const float tint[3] = {s.tint[0], s.tint[1], s.tint[2]};
    F B;
    color_filter_detail::BrightnessLanes(f.organization.space, c, B);
    ColorFilterWithPreserveBrightnessLanes<F, D>(tint, s.preserveBrightness, B, c);

    I finite[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) FiniteLanes<W>(c[i], finite[i]);
    const I needHue = f.anyHue ? ~(finite[0] & finite[1] & finite[2]) : ~I{};
    F factor;
    if (lanes::AnyLane(needHue)) {
        F hue, zero;
        HueLanes<W>(c, hue);
        color_filter_detail::Splat(zero, 0.0f);
        hue = needHue ? hue : zero;
        HueFactorLanes<W>(hue, s.red, s.green, s.blue, factor);
        factor = factor * s.master;
    } else {
        color_filter_detail::Splat(factor, f.finiteFactor);
    }
    SaturateLanes<W>(c, factor);
}

// FilterRowScalar W pixels per operation, Step samples from one pixel to the next (0: the row filter's own step).
// The last group repeats the row's last pixel in its spare lanes and drops them on the way out.
template <int W, int Step>
inline __attribute__((always_inline)) void FilterRowLanes(const RowFilter& f, float* row, int n)
{
    using F = typename Lanes<W>::F;
    const bool fourth = f.organization.space == COLOR_SPACE_CMYK;
    const ptrdiff_t step = Step ? Step : f.step;
    float* first = row + f.first;
    const int whole = n / W * W;
    for (int x0 = 0; x0 < n; x0 += W) {
        const bool full = x0 < whole;
        const int used = full ? W : n - x0;
        float* p = first + x0 * step;
        F c[4];
        if (full) {
#pragma GCC unroll 8
            for (int l = 0; l < W; ++l) {
                c[0][l] = p[l * step];
                c[1][l] = p[l * step + 1];
                c[2][l] = p[l * step + 2];
            }
        } else {
            for (int l = 0; l < W; ++l) {
                const ptrdiff_t at = (l < used ? l : used - 1) * step;
                c[0][l] = p[at];
                c[1][l] = p[at + 1];
                c[2][l] = p[at + 2];
            }
        }
        if (fourth)
            for (int l = 0; l < W; ++l) c[3][l] = p[(l < used ? l : used - 1) * step + 3];
        FilterLanes<W>(f, c);
        if (full) {
#pragma GCC unroll 8
            for (int l = 0; l < W; ++l) {
                p[l * step] = c[0][l];
                p[l * step + 1] = c[1][l];
                p[l * step + 2] = c[2][l];
            }
        } else {
            for (int l = 0; l < used; ++l) {
                p[l * step] = c[0][l];
                p[l * step + 1] = c[1][l];
                p[l * step + 2] = c[2][l];
            }
        }
    }
}

// RGB and RGBA rows get a step the compiler knows.
template <int W>
inline __attribute__((always_inline)) void FilterRowAnyStep(const RowFilter& f, float* row, int n)
{
    const bool fourth = f.organization.space == COLOR_SPACE_CMYK;
    if (f.step == 3 && !fourth)
        FilterRowLanes<W, 3>(f, row, n);
    else if (f.step == 4 && !fourth)
        FilterRowLanes<W, 4>(f, row, n);
    else
        FilterRowLanes<W, 0>(f, row, n);
}

void FilterRowLanes4(const RowFilter& f, float* row, int n) { FilterRowAnyStep<4>(f, row, n); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void FilterRowLanes8(const RowFilter& f, float* row, int n)
{
    FilterRowAnyStep<8>(f, row, n);
}
#endif

std::atomic<int> colorFilterLanes{lanes::Widest()};

}  // namespace

int SetColorFilterLanes(int lanes)
{
    return colorFilterLanes.exchange(lanes >= 8 ? lanes::Widest() : (lanes >= 2 ? 4 : 1));
}

void ApplyColorFilter(const FilterParameters& p, const AbortTester* abort, ProgressRange& range, Image<float>& work)
{
    // Three samples per pixel are read and written; fewer colours are left alone.
    if (work.colorChannels < 3) return;
    RowFilter f;
    f.settings = color_filter::ReadSettings(p);
    const ColorFilterSettings& s = f.settings;
    if (!s.active) return;
    const IntRect r = work.Bounds();
    if (r.IsEmpty()) return;
    f.organization = work.Organization();
    f.step = work.pixelStep;
    f.first = f.organization.ColorIndex(0);
    f.anyHue = s.red == s.green && s.green == s.blue;
    f.finiteFactor = color_filter::HueFactor(0.0f, s.red, s.green, s.blue) * s.master;
    const int lanes = colorFilterLanes.load(std::memory_order_relaxed);
    const double total = static_cast<double>(r.Width()) * r.Height();
    for (int y = r.top; y < r.bottom; ++y) {
        if (abort) abort->TestThrow();
        float* px = work.RowStart(y);
        if (lanes == 8) {
#if defined(__x86_64__) || defined(__i386__)
            FilterRowLanes8(f, px, r.Width());
#endif
        } else if (lanes == 4) {
            FilterRowLanes4(f, px, r.Width());
        } else {
            FilterRowScalar(f, px, r.Width());
        }
        range.Update(static_cast<double>(y - r.top + 1) * r.Width() / total);
    }
}
