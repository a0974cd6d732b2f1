/*
 * Converts single colours between RGB, HSB, HSL, XYZ, Lab, Luv, LCH and CMYK as floating-point
 * arrays, and adjusts pixels in place or from one to another. XYZ is the hub: Lab is reached from
 * encoded sRGB through sRGBtoXYZ, Luv from RGB through RGBtoXYZ without decoding, and each way
 * back uses the matching inverse. The array versions read their input before they write, so input
 * and output may be the same array.
 */
#include "foundation/KvColorUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/KvMath.h"

namespace {
template <typename T>
inline T Clamp01(T v)
{
    return v < T(0) ? T(0) : (v > T(1) ? T(1) : v);
}

template <typename T>
inline T Max3(T a, T b, T c)
{
    return std::max(a, std::max(b, c));
}

template <typename T>
inline T Min3(T a, T b, T c)
{
    return std::min(a, std::min(b, c));
}

// Hue in [0, 1) from the channel that holds the maximum (r tested first, then g); delta >= 1e-7.
template <typename T>
inline T HueFromMax(T r, T g, T b, T max, T delta)
{
    T h;
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = (b - r) / delta + T(2);
    else
        h = (r - g) / delta + T(4);
    T hue = h / T(6);
    // Only the red branch can go below 0: (1, 0, 0.5) gives -0.5 / 6 = -0.083, which wraps to
    // 0.917.
    if (hue < T(0)) hue += T(1);
    return hue;
}

// Undoes the sRGB transfer curve: 0.5 becomes about 0.214. Small and negative values take the
// straight segment, so pow gets a positive base.
template <typename T>
inline T DecodeSRGB(T v)
{
    if (v <= T(0.04045)) return v / T(12.92);
    return std::pow((v + T(0.055)) / T(1.055), T(2.4));
}

// Inverse of DecodeSRGB. Negative input stays on the straight segment, where pow would give NaN;
// XYZtosRGB relies on this and clamps afterwards.
template <typename T>
inline T EncodeSRGB(T v)
{
    if (v < T(0.0031308)) return T(12.92) * v;
    return T(1.055) * std::pow(v, static_cast<T>(1.0 / 2.4)) - T(0.055);
}

// Cube root with a straight line near zero. Both meet at 0.008856 with about 0.2069, and 0 gives
// 16/116, which makes L come out as 0 in XYZtoLab.
template <typename T>
inline T LabF(T t)
{
    if (t > T(0.008856)) return std::pow(t, static_cast<T>(1.0 / 3.0));
    return (T(903.3) * t + T(16)) / T(116);
}

template <typename T>
struct ReferenceWhite {
    static constexpr T Xn = static_cast<T>(0.9504492182751);
    static constexpr T Yn = T(1);
    static constexpr T Zn = static_cast<T>(1.08891664843047);
};
}  // namespace

// ---- HSB ----

template <typename T>
void KvColorUtil::HSBtoRGB(const T* hsb, T* rgb)
{
    const T h = hsb[0], s = hsb[1], v = hsb[2];
    int sector;
    T fraction;
    // A full turn is the same as hue 0. Without this case h6 would be 6, which no sector handles,
    // and rgb would stay unwritten.
    if (h == T(1)) {
        sector = 0;
        fraction = T(0);
    } else {
        const T h6 = h * T(6);
        // Hues outside (-1/6, 1) and NaN fall in no sector; the range test keeps the cast defined.
        if (!(h6 > T(-2) && h6 < T(7))) return;
        // Picks one of six hue sectors and the position in it. With s = v = 1, hue 0.25 gives h6 =
        // 1.5, sector 1, fraction 0.5, q = 0.5 and so (0.5, 1, 0).
        sector = static_cast<int>(h6);
        fraction = h6 - static_cast<T>(sector);
    }
    const T p = (T(1) - s) * v;
    const T q = (T(1) - s * fraction) * v;
    const T t = (T(1) - s * (T(1) - fraction)) * v;
    switch (sector) {
    case 0: rgb[0] = v; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = v; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = v; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = v; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = v; break;
    case 5: rgb[0] = v; rgb[1] = p; rgb[2] = q; break;
    default: break;  // the output keeps its previous values
    }
}

template <typename T>
void KvColorUtil::HSBtoRGB(const T* h, const T* s, const T* b, T* r, T* g, T* bl)
{
    const T in[3] = {*h, *s, *b};
    // Starts from the current outputs because the array version writes nothing for a hue in no
    // sector; uninitialized values would be copied out otherwise.
    T out[3] = {*r, *g, *bl};
    HSBtoRGB(in, out);
    *r = out[0];
    *g = out[1];
    *bl = out[2];
}

template <typename T>
void KvColorUtil::RGBtoHSB(const T* rgb, T* hsb)
{
    const T r = rgb[0], g = rgb[1], b = rgb[2];
    const T max = Max3(r, g, b);
    const T min = Min3(r, g, b);
    const T delta = max - min;
    // The thresholds keep black and gray from dividing by zero or nearly zero; both fall back to
    // 0. For (1, 0.5, 0) saturation is 1 and hue 0.5 / 6 = 0.083.
    const T saturation = max > T(1e-7) ? delta / max : T(0);
    const T hue = delta < T(1e-7) ? T(0) : HueFromMax(r, g, b, max, delta);
    hsb[0] = hue;
    hsb[1] = saturation;
    hsb[2] = max;
}

template <typename T>
void KvColorUtil::RGBtoHSB(const T* r, const T* g, const T* b, T* h, T* s, T* br)
{
    const T in[3] = {*r, *g, *b};
    T out[3];
    RGBtoHSB(in, out);
    *h = out[0];
    *s = out[1];
    *br = out[2];
}

// ---- HSL ----

template <typename T>
void KvColorUtil::RGBtoHSL(const T* rgb, T* hsl)
{
    const T r = rgb[0], g = rgb[1], b = rgb[2];
    const T max = Max3(r, g, b);
    const T min = Min3(r, g, b);
    const T delta = max - min;
    const T lightness = Clamp01((max + min) * T(0.5));
    if (delta < T(1e-7)) {
        hsl[0] = T(0);
        hsl[1] = T(0);
        hsl[2] = lightness;
        return;
    }
    // The divisor is the largest spread possible at this lightness. (1, 0.5, 0.5) has lightness
    // 0.75 and delta 0.5, so saturation is 0.5 / (2 - 1.5) = 1.
    const T saturation = lightness < T(0.5) ? delta / (max + min) : delta / (T(2) - max - min);
    hsl[0] = Clamp01(HueFromMax(r, g, b, max, delta));
    hsl[1] = Clamp01(saturation);
    hsl[2] = lightness;
}

// One channel as a function of hue: it climbs from m1 to m2 over the first sixth, holds m2 up to
// 1/2, falls back by 2/3 and stays at m1. Only one turn is added or removed, enough for a hue in
// 0..1 shifted by a third.
template <typename T>
T KvColorUtil::RGBValue(T m1, T m2, T h)
{
    if (h < T(0)) h += T(1);
    if (h > T(1)) h -= T(1);
    if (T(6) * h < T(1)) return m1 + (m2 - m1) * T(6) * h;
    if (T(2) * h < T(1)) return m2;
    if (T(3) * h < T(2)) return m1 + (m2 - m1) * (static_cast<T>(2.0 / 3.0) - h) * T(6);
    return m1;
}

template <typename T>
void KvColorUtil::HSLtoRGB(const T* hsl, T* rgb)
{
    const T h = hsl[0], s = hsl[1], l = hsl[2];
    if (s < T(1e-7)) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    // m2 and m1 are the largest and smallest channel, with l halfway between. For (0, 1, 0.75)
    // they are 1 and 0.5, which gives (1, 0.5, 0.5).
    const T m2 = l < T(0.5) ? l * (T(1) + s) : l + s - l * s;
    const T m1 = T(2) * l - m2;
    const T third = static_cast<T>(1.0 / 3.0);
    rgb[0] = Clamp01(RGBValue(m1, m2, h + third));
    rgb[1] = Clamp01(RGBValue(m1, m2, h));
    rgb[2] = Clamp01(RGBValue(m1, m2, h - third));
}

// ---- XYZ ----

template <typename T>
void KvColorUtil::RGBtoXYZ(const T* rgb, T* xyz)
{
    // Expects linear RGB, as no transfer curve is applied. The middle row sums to 1, so white
    // gives Y = 1.
    static const T cvt_mat[3][3] = {{T(0.412453), T(0.357580), T(0.180423)},
                                    {T(0.212671), T(0.715160), T(0.072169)},
                                    {T(0.019334), T(0.119193), T(0.950227)}};
    const T in[3] = {rgb[0], rgb[1], rgb[2]};
    for (int i = 0; i < 3; ++i) xyz[i] = Clamp01(cvt_mat[i][0] * in[0] + cvt_mat[i][1] * in[1] + cvt_mat[i][2] * in[2]);
}

template <typename T>
void KvColorUtil::RGBtoXYZ(const T* r, const T* g, const T* b, T* x, T* y, T* z)
{
    const T in[3] = {*r, *g, *b};
    T out[3];
    RGBtoXYZ(in, out);
    *x = out[0];
    *y = out[1];
    *z = out[2];
}

template <typename T>
void KvColorUtil::XYZtoRGB(const T* xyz, T* rgb)
{
    // Inverse of the matrix in RGBtoXYZ, so the two must change together. Colours outside the RGB
    // gamut are clamped: XYZ (0, 1, 0) yields (-1.54, 1.88, -0.20) and ends as (0, 1, 0).
    static const T cvt_mat[3][3] = {{T(3.240479), T(-1.537150), T(-0.498535)},
                                    {T(-0.969256), T(1.875991), T(0.041556)},
                                    {T(0.055648), T(-0.204043), T(1.057311)}};
    const T in[3] = {xyz[0], xyz[1], xyz[2]};
    for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(cvt_mat[i][0] * in[0] + cvt_mat[i][1] * in[1] + cvt_mat[i][2] * in[2]);
}

template <typename T>
void KvColorUtil::XYZtoRGB(const T* x, const T* y, const T* z, T* r, T* g, T* b)
{
    const T in[3] = {*x, *y, *z};
    T out[3];
    XYZtoRGB(in, out);
    *r = out[0];
    *g = out[1];
    *b = out[2];
}

template <typename T>
void KvColorUtil::sRGBtoXYZ(const T* rgb, T* xyz)
{
    static const T cvt_mat[3][3] = {{T(0.412453), T(0.357580), T(0.180423)},
                                    {T(0.212671), T(0.715160), T(0.072169)},
                                    {T(0.019334), T(0.119193), T(0.950227)}};
    // Decoding comes first because the matrix holds only for linear light. Gray 0.5 becomes 0.214
    // per channel, so Y is 0.214 rather than 0.5.
    const T in[3] = {DecodeSRGB(rgb[0]), DecodeSRGB(rgb[1]), DecodeSRGB(rgb[2])};
    for (int i = 0; i < 3; ++i) xyz[i] = Clamp01(cvt_mat[i][0] * in[0] + cvt_mat[i][1] * in[1] + cvt_mat[i][2] * in[2]);
}

template <typename T>
void KvColorUtil::XYZtosRGB(const T* xyz, T* rgb)
{
    static const T cvt_mat[3][3] = {{T(3.240479), T(-1.537150), T(-0.498535)},
                                    {T(-0.969256), T(1.875991), T(0.041556)},
                                    {T(0.055648), T(-0.204043), T(1.057311)}};
    const T in[3] = {xyz[0], xyz[1], xyz[2]};
    for (int i = 0; i < 3; ++i) {
        const T linear = cvt_mat[i][0] * in[0] + cvt_mat[i][1] * in[1] + cvt_mat[i][2] * in[2];
        rgb[i] = Clamp01(EncodeSRGB(linear));
    }
}

// ---- Lab ----

template <typename T>
void KvColorUtil::XYZtoLab(const T* xyz, T* lab)
{
    const T fx = LabF(xyz[0] / ReferenceWhite<T>::Xn);
    const T fy = LabF(xyz[1] / ReferenceWhite<T>::Yn);
    const T fz = LabF(xyz[2] / ReferenceWhite<T>::Zn);
    const T L = T(116) * fy - T(16);
    lab[0] = L < T(0) ? T(0) : (L > T(100) ? T(100) : L);
    lab[1] = T(500) * (fx - fy);
    lab[2] = T(200) * (fy - fz);
}

template <typename T>
void KvColorUtil::LabtoXYZ(const T* lab, T* xyz)
{
    const T L = lab[0], a = lab[1], b = lab[2];
    const T Xn = ReferenceWhite<T>::Xn, Zn = ReferenceWhite<T>::Zn;
    T fy = (L + T(16)) / T(116);
    // The limit on L is 903.3 * 0.008856, the point where LabF changes segment. L = 50 gives fy =
    // 66/116 = 0.569 and Y = 0.184.
    const T Y = L > T(7.9996248) ? fy * fy * fy : L / T(903.3);
    if (!(Y > T(0.008856))) fy = (T(903.3) * Y + T(16)) / T(116);
    const T fx = fy + a / T(500);
    const T fz = fy - b / T(200);
    const T fx3 = fx * fx * fx;
    const T fz3 = fz * fz * fz;
    // Inverts LabF for X and Z: the cube above the limit, otherwise the straight line solved for
    // its argument.
    const T X = fx3 > T(0.008856) ? Xn * fx3 : Xn * (T(116) * fx - T(16)) / T(903.3);
    const T Z = fz3 > T(0.008856) ? Zn * fz3 : Zn * (T(116) * fz - T(16)) / T(903.3);
    xyz[0] = Clamp01(X);
    xyz[1] = Clamp01(Y);
    xyz[2] = Clamp01(Z);
}

template <typename T>
void KvColorUtil::RGBtoLab(const T* rgb, T* lab)
{
    T xyz[3];
    sRGBtoXYZ(rgb, xyz);
    XYZtoLab(xyz, lab);
}

template <typename T>
void KvColorUtil::LabtoRGB(const T* lab, T* rgb)
{
    T xyz[3];
    LabtoXYZ(lab, xyz);
    XYZtosRGB(xyz, rgb);
}

// ---- Luv (equal-energy white) ----

void KvColorUtil::XYZtoLuv(const double* xyz, double* luv)
{
    const double X = xyz[0], Y = xyz[1], Z = xyz[2];
    const double L = Y > 0.008856 ? 116.0 * std::pow(Y, 1.0 / 3.0) - 16.0 : 903.3 * Y;
    const double d = X + 15.0 * Y + 3.0 * Z;
    luv[0] = L;
    // 4/19 and 9/19 are the chromaticity of X = Y = Z = 1, where d is 1 + 15 + 3 = 19. Such a
    // colour gives u = v = 0.
    luv[1] = 13.0 * L * (4.0 * X / d - 4.0 / 19.0);
    luv[2] = 13.0 * L * (9.0 * Y / d - 9.0 / 19.0);
}

void KvColorUtil::LuvtoXYZ(const double* luv, double* xyz)
{
    const double L = luv[0], u = luv[1], v = luv[2];
    double Y;
    if (L >= 7.9996248) {
        const double t = (L + 16.0) / 116.0;
        Y = t * t * t;
    } else {
        Y = L / 903.3;
    }
    Y = Clamp01(Y);
    // For (100, 0, 0) the quotient is 19, so a = 6, X = 6.333 / 6.333 = 1 and Z = 6 - 5 = 1. Z is
    // derived from the clamped X, so X has to come first.
    const double a = (52.0 * L / (u + 13.0 * L * (4.0 / 19.0)) - 1.0) / 3.0;
    const double X = Clamp01(((39.0 * L / (v + 13.0 * L * (9.0 / 19.0)) - 5.0) * Y + 5.0 * Y) / (a + 1.0 / 3.0));
    const double Z = Clamp01(X * a - 5.0 * Y);
    xyz[0] = X;
    xyz[1] = Y;
    xyz[2] = Z;
}

// Uses the matrix without sRGB decoding, unlike RGBtoLab. LuvtoRGB must take the matching way
// back, or a round trip would shift the tones.
void KvColorUtil::RGBtoLuv(const double* rgb, double* luv)
{
    double xyz[3];
    RGBtoXYZ(rgb, xyz);
    XYZtoLuv(xyz, luv);
}

void KvColorUtil::LuvtoRGB(const double* luv, double* rgb)
{
    double xyz[3];
    LuvtoXYZ(luv, xyz);
    XYZtoRGB(xyz, rgb);
}

// ---- LCH ----

void KvColorUtil::LabtoLCH(const double* lab, double* lch)
{
    const double L = lab[0], a = lab[1], b = lab[2];
    lch[0] = L;
    lch[1] = std::sqrt(a * a + b * b);
    // atan2 goes negative for b < 0, but LCHtoLab picks its signs from an angle counted from 0 to
    // 2 pi. For a = 0, b = -1 the hue has to be 4.712, not -1.571.
    lch[2] = Positive_Mod(std::atan2(b, a), 6.283185308);
}

void KvColorUtil::LCHtoLab(const double* lch, double* lab)
{
    const double L = lch[0], C = lch[1], H = lch[2];
    // The tangent and the roots lose the quadrant, so s carries the sign of a and t the sign of b.
    // C = 5, H = 2.214 gives tanH = -1.333, a = -5 / 1.667 = -3 and b = sqrt(25 - 9) = 4.
    const double s = (H <= 1.570796327 || H >= 4.712388981) ? 1.0 : -1.0;
    const double t = H > 3.141592654 ? -1.0 : 1.0;
    const double tanH = std::tan(H);
    const double a = s * C / std::sqrt(tanH * tanH + 1.0);
    lab[0] = L;
    lab[1] = a;
    lab[2] = t * std::sqrt(C * C - a * a);
}

// ---- CMYK (inks 1 = full ink) ----

void KvColorUtil::RGBtoCMYK(const double* rgb, double* cmyk)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double k = Min3(1.0 - r, 1.0 - g, 1.0 - b);
    const double rest = 1.0 - k;
    // Pure black has k = 1 and would divide 0 by 0, so k carries it alone.
    if (rest == 0.0) {
        cmyk[0] = cmyk[1] = cmyk[2] = 0.0;
    } else {
        // Each ink is what remains after k, relative to the range k leaves. (0.8, 0.4, 0.2) gives
        // k = 0.2 and inks 0, 0.5 and 0.75.
        cmyk[0] = (1.0 - r - k) / rest;
        cmyk[1] = (1.0 - g - k) / rest;
        cmyk[2] = (1.0 - b - k) / rest;
    }
    cmyk[3] = k;
}

void KvColorUtil::CMYKtoRGB(const double* cmyk, double* rgb)
{
    const double k = cmyk[3];
    const double inks[3] = {cmyk[0], cmyk[1], cmyk[2]};
    for (int i = 0; i < 3; ++i) {
        // Undoes RGBtoCMYK: ink 0.5 with k = 0.2 gives d = 0.6 and channel 0.4. Limiting d keeps
        // the result in 0..1.
        const double d = inks[i] * (1.0 - k) + k;
        rgb[i] = d < 0.0 ? 1.0 : 1.0 - std::min(d, 1.0);
    }
}

// ---- Pixels ----

void KvColorUtil::ConvertColor(const Pixel<double>&, Pixel<double>&) {}

void KvColorUtil::ConvertColor(const Pixel<unsigned char>&, Pixel<unsigned char>&) {}

template <typename T>
void KvColorUtil::GrayFramebuffer(Pixel<T>&, T)
{
}

template <typename T>
void KvColorUtil::ForceOpaque(Pixel<T>& pixel)
{
    if (pixel.organization.hasAlpha) pixel.Alpha() = SampleTraits<T>::FullScale;
}

void KvColorUtil::InvertPixel(const Pixel<double>& in, Pixel<double>& out)
{
    // All three samples are read before any is written, so in and out may be the same pixel. Each
    // side uses its own ColorIndex, which lets the channel orders differ.
    const double c[3] = {in[in.organization.ColorIndex(0)], in[in.organization.ColorIndex(1)],
                         in[in.organization.ColorIndex(2)]};
    for (int i = 0; i < 3; ++i) out[out.organization.ColorIndex(i)] = 255.0 - c[i];
}

void KvColorUtil::NoticeableContrast(const Pixel<double>& in, Pixel<double>& out)
{
    const double c0 = in[in.organization.ColorIndex(0)];
    const double c1 = in[in.organization.ColorIndex(1)];
    const double c2 = in[in.organization.ColorIndex(2)];
    const double m = std::max(c0, std::min(c1, c2));
    // All three samples get one value, so the result is black or white: gray 128 gives 0 and gray
    // 127 gives 255.
    const double v = m > 127.0 ? 0.0 : 255.0;
    for (int i = 0; i < 3; ++i) out[out.organization.ColorIndex(i)] = v;
}

template <typename T>
void KvColorUtil::DarkenFramebuffer(Pixel<T>& pixel, double amount)
{
    const int64_t F = SampleTraits<T>::FullScale;
    // k lies in 0..F, so samples only move toward dark and stay in range (NaN counts as 0).
    const double kd = std::floor(amount * static_cast<double>(F) + 0.5);
    // amount is the share that remains. With a full scale of 255, 0.5 gives k = 128, and a sample
    // of 200 becomes 128 * 200 / 255 = 100. Both limits are tested before the cast, which is
    // undefined for a double that int64_t cannot hold.
    const int64_t k = !(kd > 0.0) ? 0 : (kd >= static_cast<double>(F) ? F : static_cast<int64_t>(kd));
    const PixelOrganization& o = pixel.organization;
    auto darken = [&](int index) { pixel[index] = static_cast<T>(k * static_cast<int64_t>(pixel[index]) / F); };

    switch (o.space) {
    case COLOR_SPACE_RGB:
        for (int i = 0; i < 3; ++i) darken(o.ColorIndex(i));
        break;
    case COLOR_SPACE_CMYK: {
        // Full ink as stored (inverted CMYK): every sample 0.
        static const Pixel<T> cmyk_black(PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false));
        for (int i = 0; i < 4; ++i) {
            const int index = o.ColorIndex(i);
            const int64_t c = cmyk_black[i];
            // Moves the sample toward stored black; as CMYK is stored inverted, going toward 0
            // adds ink.
            pixel[index] = static_cast<T>(c + (static_cast<int64_t>(pixel[index]) - c) * k / F);
        }
        break;
    }
    case COLOR_SPACE_LAB:
        // Only lightness is scaled; the a and b samples keep their values.
        darken(o.ColorIndex(0));
        break;
    case COLOR_SPACE_GRAY:
        darken(0);
        break;
    default: {
        const int n = std::min<int>(o.colorChannels, o.samplesPerPixel);
        for (int i = 0; i < n; ++i) darken(i);
        break;
    }
    }
}

// ---- Instances ----

#define KV_COLOR_UTIL_FLOATING(T)                                                         \
    template void KvColorUtil::HSBtoRGB<T>(const T*, T*);                                \
    template void KvColorUtil::HSBtoRGB<T>(const T*, const T*, const T*, T*, T*, T*);    \
    template void KvColorUtil::RGBtoHSB<T>(const T*, T*);                                \
    template void KvColorUtil::RGBtoHSB<T>(const T*, const T*, const T*, T*, T*, T*);    \
    template void KvColorUtil::RGBtoHSL<T>(const T*, T*);                                \
    template void KvColorUtil::HSLtoRGB<T>(const T*, T*);                                \
    template T KvColorUtil::RGBValue<T>(T, T, T);                                        \
    template void KvColorUtil::RGBtoXYZ<T>(const T*, T*);                                \
    template void KvColorUtil::RGBtoXYZ<T>(const T*, const T*, const T*, T*, T*, T*);    \
    template void KvColorUtil::XYZtoRGB<T>(const T*, T*);                                \
    template void KvColorUtil::XYZtoRGB<T>(const T*, const T*, const T*, T*, T*, T*);    \
    template void KvColorUtil::sRGBtoXYZ<T>(const T*, T*);                               \
    template void KvColorUtil::XYZtosRGB<T>(const T*, T*);                               \
    template void KvColorUtil::XYZtoLab<T>(const T*, T*);                                \
    template void KvColorUtil::LabtoXYZ<T>(const T*, T*);                                \
    template void KvColorUtil::RGBtoLab<T>(const T*, T*);                                \
    template void KvColorUtil::LabtoRGB<T>(const T*, T*);

// The template bodies are defined in this source file, so other sources can link only the types
// instantiated here. A new sample type needs its own line.
KV_COLOR_UTIL_FLOATING(float)
KV_COLOR_UTIL_FLOATING(double)

#define KV_COLOR_UTIL_INTEGER(T)                                           \
    template void KvColorUtil::GrayFramebuffer<T>(Pixel<T>&, T);         \
    template void KvColorUtil::ForceOpaque<T>(Pixel<T>&);                \
    template void KvColorUtil::DarkenFramebuffer<T>(Pixel<T>&, double);

KV_COLOR_UTIL_INTEGER(unsigned char)
KV_COLOR_UTIL_INTEGER(unsigned short)
