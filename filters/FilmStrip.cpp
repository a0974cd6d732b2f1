#include "filters/FilmStrip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/LaneMath.h"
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

namespace {

template <int W>
struct Lanes;
// Gather: the first three samples of W pixels, step samples apart, built in registers (lanes written one by one
// in memory would be read back whole, stalling the load).
template <>
struct Lanes<4> : lanes::Of<4> {
    static inline __attribute__((always_inline)) void Gather(const float* p, std::ptrdiff_t step, F* r, F* g, F* b)
    {
        const float *p1 = p + step, *p2 = p1 + step, *p3 = p2 + step;
        *r = F{p[0], p1[0], p2[0], p3[0]};
        *g = F{p[1], p1[1], p2[1], p3[1]};
        *b = F{p[2], p1[2], p2[2], p3[2]};
    }
};
template <>
struct Lanes<8> : lanes::Of<8> {
    static inline __attribute__((always_inline)) void Gather(const float* p, std::ptrdiff_t step, F* r, F* g, F* b)
    {
        const float *p1 = p + step, *p2 = p1 + step, *p3 = p2 + step, *p4 = p3 + step, *p5 = p4 + step,
                    *p6 = p5 + step, *p7 = p6 + step;
        *r = F{p[0], p1[0], p2[0], p3[0], p4[0], p5[0], p6[0], p7[0]};
        *g = F{p[1], p1[1], p2[1], p3[1], p4[1], p5[1], p6[1], p7[1]};
        *b = F{p[2], p1[2], p2[2], p3[2], p4[2], p5[2], p6[2], p7[2]};
    }
};

// The largest float whose double is at most 1e-7: d <= it is OrderOf's gray test in double, for every float d.
float GrayLimit()
{
    float t = static_cast<float>(1e-7);
    if (static_cast<double>(t) > 1e-7) t = std::nextafter(t, 0.0f);
    return t;
}

// Clamp01 on every lane (taken by reference: vectors wider than the portable target's are not passed by value).
template <typename F>
inline __attribute__((always_inline)) void Clamp01Lanes(F& v)
{
    F one;
    lanes::Splat(one, 1.0f);
    v = v < 0.0f ? F{} : (v > 1.0f ? one : v);
}

// The settings spread over the lanes once per row; 1 - D is the pixel path's own float.
template <typename F>
struct SpreadSettings {
    F pass[3][6];
    F dye[3][3], clear[3][3];
    float grayLimit;
    inline __attribute__((always_inline)) explicit SpreadSettings(const FilmStripSettings& s) : grayLimit(GrayLimit())
    {
        for (int k = 0; k < 3; ++k) {
            for (int h = 0; h < 6; ++h) lanes::Splat(pass[k][h], s.pass[k][h]);
            for (int c = 0; c < 3; ++c) {
                lanes::Splat(dye[k][c], s.dye[k][c]);
                lanes::Splat(clear[k][c], 1.0f - s.dye[k][c]);
            }
        }
    }
};

// ApplyToPixel's operations in the same order, W pixels per operation: std::max and std::min as their
// comparisons, OrderOf's sector chain and the pass lookups as selects, the gray lanes taking the gray record.
template <int W>
inline __attribute__((always_inline)) void Recolor(const FilmStripSettings& s, const SpreadSettings<typename Lanes<W>::F>& v,
                                                   typename Lanes<W>::F& r, typename Lanes<W>::F& g,
                                                   typename Lanes<W>::F& b)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    const F gbMax = g < b ? b : g;
    const F mx = r < gbMax ? gbMax : r;
    const F gbMin = b < g ? b : g;
    const F mn = gbMin < r ? gbMin : r;
    const I gray = (mx - mn) <= v.grayLimit;
    const F rgMin = g < r ? g : r;
    const F rgMax = r < g ? g : r;
    const F low = b < rgMax ? b : rgMax;
    const F mid = rgMin < low ? low : rgMin;
    // The first sector whose order holds, as in OrderOf; a NaN fails them all and lands in the last one.
    const I c1 = (r >= g) & (g >= b), c2 = (g >= r) & (r >= b), c3 = (g >= b) & (b >= r);
    const I c4 = (b >= g) & (g >= r), c5 = (b >= r) & (r >= g);
    const I upperGreen = ~c1 & (c2 | c3);
    const I upperBlue = ~c1 & ~c2 & ~c3 & (c4 | c5);
    const I lowerCyan = ~c1 & ~c2 & (c3 | c4);
    const I lowerMagenta = ~c1 & ~c2 & ~c3 & ~c4;
    const F rg = r - g, gb = g - b;
    F record[3];
    for (int k = 0; k < 3; ++k) {
        if (!s.on[k]) {
            record[k] = F{};
            continue;
        }
        const F* pass = v.pass[k];
        const F kU = upperGreen ? pass[Green] : (upperBlue ? pass[Blue] : pass[Red]);
        const F kL = lowerCyan ? pass[Cyan] : (lowerMagenta ? pass[Magenta] : pass[Yellow]);
        const F sorted = (1.0f - kU) * mx + (kU - kL) * mid + kL * mn;
        const F even = mx - pass[Red] * rg - pass[Yellow] * gb;
        record[k] = gray ? even : sorted;
        Clamp01Lanes(record[k]);
    }
    F out[3];
    for (int c = 0; c < 3; ++c) {
        if (s.additive) {
            out[c] = v.dye[0][c] * record[0] + v.dye[1][c] * record[1] + v.dye[2][c] * record[2];
            Clamp01Lanes(out[c]);
        } else {
            F t;
            lanes::Splat(t, 1.0f);
            for (int k = 0; k < 3; ++k) t = t * (v.clear[k][c] + v.dye[k][c] * record[k]);
            out[c] = t;
        }
    }
    r = out[0];
    g = out[1];
    b = out[2];
}

// Rows W pixels at a time; lanes past the end repeat the last pixel and are not written back.
template <int W>
inline __attribute__((always_inline)) void RowLanes(const FilmStripSettings& s, float* first, int count, int step)
{
    using F = typename Lanes<W>::F;
    const SpreadSettings<F> spread(s);
    int x0 = 0;
    if (step == 3) {
        for (; x0 + W <= count; x0 += W) {
            float* px = first + static_cast<std::ptrdiff_t>(x0) * 3;
            F r, g, b;
            lanes::Packed<W>::Split3(px, r, g, b);
            Recolor<W>(s, spread, r, g, b);
            lanes::Packed<W>::Join3(r, g, b, px);
        }
    }
    // The fourth float read may belong to the next pixel (alpha first): the row's last group is left to the
    // gather, so that nothing past the row is touched.
    if (step == 4) {
        for (; x0 + W < count; x0 += W) {
            float* px = first + static_cast<std::ptrdiff_t>(x0) * 4;
            F r, g, b, a;
            lanes::Packed<W>::Split4(px, r, g, b, a);
            Recolor<W>(s, spread, r, g, b);
            lanes::Packed<W>::Join4(r, g, b, a, px);
        }
    }
    for (; x0 < count; x0 += W) {
        const int n = count - x0 < W ? count - x0 : W;
        float* px = first + static_cast<std::ptrdiff_t>(x0) * step;
        F r, g, b;
        if (n == W) {
            Lanes<W>::Gather(px, step, &r, &g, &b);
        } else {
            for (int l = 0; l < W; ++l) {
                const float* p = px + static_cast<std::ptrdiff_t>(l < n ? l : n - 1) * step;
                r[l] = p[0];
                g[l] = p[1];
                b[l] = p[2];
            }
        }
        Recolor<W>(s, spread, r, g, b);
        for (int l = 0; l < n; ++l) {
            float* p = px + static_cast<std::ptrdiff_t>(l) * step;
            p[0] = r[l];
            p[1] = g[l];
            p[2] = b[l];
        }
    }
}

void RowLanesDefault(const FilmStripSettings& s, float* first, int count, int step)
{
    RowLanes<4>(s, first, count, step);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void RowLanesAvx2(const FilmStripSettings& s, float* first, int count, int step)
{
    RowLanes<8>(s, first, count, step);
}
#endif

std::atomic<int> rowLanes{::lanes::Widest()};

}  // namespace

void ApplyToRow(const FilmStripSettings& s, float* first, int count, int step)
{
    const int lanes = rowLanes.load(std::memory_order_relaxed);
    if (lanes == 1) {
        for (int x = 0; x < count; ++x) ApplyToPixel(s, first + static_cast<std::ptrdiff_t>(x) * step);
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    if (lanes == 8) {
        RowLanesAvx2(s, first, count, step);
        return;
    }
#endif
    RowLanesDefault(s, first, count, step);
}

int SetRowLanes(int lanes)
{
    return rowLanes.exchange(lanes >= 8 ? ::lanes::Widest() : (lanes > 1 ? 4 : 1));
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
        film_strip::ApplyToRow(s, work.RowStart(y) + first, r.Width(), step);
        range.Update(static_cast<double>(y - r.top + 1) * r.Width() / total);
    }
}
