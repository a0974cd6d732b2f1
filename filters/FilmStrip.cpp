#include "filters/FilmStrip.h"

#include <algorithm>

#include "foundation/KvColor.h"

namespace film_strip {

namespace {

const char kEnableKeys[3][5] = {"CFs1", "CFs2", "CFs3"};
const char kDyeKeys[3][5] = {"CFd1", "CFd2", "CFd3"};
// Per hue (in Hue order), the first letter pair of the filter keys; the strip's digit follows.
const char kFilterPrefixes[6][4] = {"CFr", "CFy", "CFg", "CFc", "CFb", "CFm"};

int StripKey(const char* prefix, int strip)
{
    const char code[5] = {prefix[0], prefix[1], prefix[2], static_cast<char>('1' + strip), 0};
    return KvKey(code);
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

FilmStripSettings ReadSettings(const FilterParameters& p)
{
    FilmStripSettings s;
    for (int n = 0; n < 3; ++n) s.on[n] = p.GetParameter<bool>(KvKey(kEnableKeys[n]));
    for (int n = 0; n < 3; ++n)
        for (int h = 0; h < 6; ++h)
            s.pass[n][h] = 1.0f + (-0.01f) * static_cast<float>(p.GetParameter<int>(StripKey(kFilterPrefixes[h], n)));
    s.additive = p.GetParameter<int>(KvKey("CGcs")) == KvKey("CGad");
    for (int n = 0; n < 3; ++n) {
        KvColor dye;
        dye.SetComponentsFromText(p.GetParameter<QString>(KvKey(kDyeKeys[n])));
        unsigned char rgb[3];
        dye.GetRGB(&rgb[0], &rgb[1], &rgb[2]);
        for (int c = 0; c < 3; ++c) {
            const float light = static_cast<float>(rgb[c]) / 255.0f;
            s.dye[n][c] = s.additive ? light : 1.0f - light;
        }
    }
    return s;
}

SampleOrder OrderOf(float r, float g, float b)
{
    SampleOrder o;
    o.r = r;
    o.g = g;
    o.b = b;
    o.mx = std::max(r, std::max(g, b));
    o.mn = std::min(r, std::min(g, b));
    const float d = o.mx - o.mn;
    o.gray = static_cast<double>(d) <= 1e-7;
    if (o.gray) return o;
    // Every hue sector splits the pixel into an upper component (max minus middle sample) and a lower one
    // (middle minus min). The sector follows from the samples' order, ties being harmless since the component
    // that changes sides is 0 there.
    o.mid = std::max(std::min(r, g), std::min(std::max(r, g), b));
    if (r >= g && g >= b) {
        o.upper = Red, o.lower = Yellow;
    } else if (g >= r && r >= b) {
        o.upper = Green, o.lower = Yellow;
    } else if (g >= b && b >= r) {
        o.upper = Green, o.lower = Cyan;
    } else if (b >= g && g >= r) {
        o.upper = Blue, o.lower = Cyan;
    } else if (b >= r && r >= g) {
        o.upper = Blue, o.lower = Magenta;
    } else {
        o.upper = Red, o.lower = Magenta;
    }
    return o;
}

float Record(const float pass[6], const SampleOrder& o)
{
    if (o.gray) {
        // Gray: the split of the red-to-yellow sector, both of whose components vanish for an exact gray.
        const float v = o.mx - pass[Red] * (o.r - o.g) - pass[Yellow] * (o.g - o.b);
        return Clamp01(v);
    }
    // The record mx - kU*(mx - mid) - kL*(mid - mn) is evaluated as its weights on the three sorted samples: a
    // filter of 0 or 100 percent then picks a sample exactly, so the default strips and dyes give back every sample
    // bit for bit.
    const float kU = pass[o.upper], kL = pass[o.lower];
    const float v = (1.0f - kU) * o.mx + (kU - kL) * o.mid + kL * o.mn;
    return Clamp01(v);
}

float Record(const float pass[6], float r, float g, float b) { return Record(pass, OrderOf(r, g, b)); }

void ApplyToPixel(const FilmStripSettings& s, float* rgb)
{
    // The samples' order is the same for all three strips.
    const SampleOrder order = OrderOf(rgb[0], rgb[1], rgb[2]);
    float record[3];
    for (int n = 0; n < 3; ++n) record[n] = s.on[n] ? Record(s.pass[n], order) : 0.0f;
    for (int c = 0; c < 3; ++c) {
        if (s.additive) {
            rgb[c] = Clamp01(s.dye[0][c] * record[0] + s.dye[1][c] * record[1] + s.dye[2][c] * record[2]);
        } else {
            // Each layer passes 1 - D*(1 - s) of the light, written as (1 - D) + D*s so that a full or an empty
            // dye passes the record or everything exactly.
            float v = 1.0f;
            for (int n = 0; n < 3; ++n) v = v * ((1.0f - s.dye[n][c]) + s.dye[n][c] * record[n]);
            rgb[c] = v;
        }
    }
}

}  // namespace film_strip

void ApplyFilmStrips(const FilterParameters& p, const AbortTester* abort, ProgressRange& range, Image<float>& work)
{
    // Three samples per pixel are read and written; fewer colours are left alone.
    if (work.colorChannels < 3) return;
    const FilmStripSettings s = film_strip::ReadSettings(p);
    if (!s.AnyOn()) return;
    const IntRect r = work.Bounds();
    if (r.IsEmpty()) return;
    const int first = work.Organization().ColorIndex(0);
    const int step = work.pixelStep;
    const double total = static_cast<double>(r.Width()) * r.Height();
    for (int y = r.top; y < r.bottom; ++y) {
        if (abort) abort->TestThrow();
        float* px = work.RowStart(y) + first;
        for (int x = r.left; x < r.right; ++x, px += step) film_strip::ApplyToPixel(s, px);
        range.Update(static_cast<double>(y - r.top + 1) * r.Width() / total);
    }
}
