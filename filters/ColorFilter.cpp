#include "filters/ColorFilter.h"

#include <algorithm>
#include <cmath>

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

void ApplyColorFilter(const FilterParameters& p, const AbortTester* abort, ProgressRange& range, Image<float>& work)
{
    // Three samples per pixel are read and written; fewer colours are left alone.
    if (work.colorChannels < 3) return;
    const ColorFilterSettings s = color_filter::ReadSettings(p);
    if (!s.active) return;
    const IntRect r = work.Bounds();
    if (r.IsEmpty()) return;
    const PixelOrganization organization = work.Organization();
    const int first = organization.ColorIndex(0);
    Pixel<float> scratch{PixelOrganization::RGB()};
    Pixel<float> pixel{organization};
    const double total = static_cast<double>(r.Width()) * r.Height();
    // With one saturation for all hues the factor is that saturation whatever the hue of a finite sample.
    const bool anyHue = s.red == s.green && s.green == s.blue;
    for (int y = r.top; y < r.bottom; ++y) {
        if (abort) abort->TestThrow();
        float* px = work.RowStart(y);
        for (int x = r.left; x < r.right; ++x, px += work.pixelStep) {
            pixel.data = px;
            ColorFilterWithPreserveBrightness(s.tint, s.preserveBrightness, scratch, pixel);
            float* c = px + first;
            float hue = 0.0f;
            if (!anyHue || !(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]))) {
                float hsb[3];
                KvColorUtil::RGBtoHSB(c, hsb);
                hue = hsb[0];
            }
            const float factor = color_filter::HueFactor(hue, s.red, s.green, s.blue) * s.master;
            color_filter::Saturate(c, factor);
        }
        range.Update(static_cast<double>(y - r.top + 1) * r.Width() / total);
    }
}
