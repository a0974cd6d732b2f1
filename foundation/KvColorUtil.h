#pragma once

#include "foundation/Pixel.h"

// Colour-model conversions on small component arrays in the unit range (hue as a fraction of a turn,
// Lab/Luv lightness 0 to 100, LCH hue in radians, CMYK inks 1 = full ink), plus a few single-pixel
// operations. Float instances compute in float throughout; all functions are reentrant.
class KvColorUtil {
public:
    template <typename T> static void HSBtoRGB(const T* hsb, T* rgb);
    template <typename T> static void HSBtoRGB(const T* h, const T* s, const T* b, T* r, T* g, T* bl);
    template <typename T> static void RGBtoHSB(const T* rgb, T* hsb);
    template <typename T> static void RGBtoHSB(const T* r, const T* g, const T* b, T* h, T* s, T* br);

    template <typename T> static void RGBtoHSL(const T* rgb, T* hsl);
    template <typename T> static void HSLtoRGB(const T* hsl, T* rgb);
    template <typename T> static T RGBValue(T m1, T m2, T h);

    // Linear RGB <-> XYZ (sRGB primaries, D65), results clamped to 0..1.
    template <typename T> static void RGBtoXYZ(const T* rgb, T* xyz);
    template <typename T> static void RGBtoXYZ(const T* r, const T* g, const T* b, T* x, T* y, T* z);
    template <typename T> static void XYZtoRGB(const T* xyz, T* rgb);
    template <typename T> static void XYZtoRGB(const T* x, const T* y, const T* z, T* r, T* g, T* b);

    // Through the sRGB transfer function.
    template <typename T> static void sRGBtoXYZ(const T* rgb, T* xyz);
    template <typename T> static void XYZtosRGB(const T* xyz, T* rgb);

    template <typename T> static void XYZtoLab(const T* xyz, T* lab);
    template <typename T> static void LabtoXYZ(const T* lab, T* xyz);
    template <typename T> static void RGBtoLab(const T* rgb, T* lab);
    template <typename T> static void LabtoRGB(const T* lab, T* rgb);

    static void XYZtoLuv(const double* xyz, double* luv);
    static void LuvtoXYZ(const double* luv, double* xyz);
    static void RGBtoLuv(const double* rgb, double* luv);
    static void LuvtoRGB(const double* luv, double* rgb);

    static void LabtoLCH(const double* lab, double* lch);
    static void LCHtoLab(const double* lch, double* lab);

    // Pure black (k = 1) gives no chromatic ink and k = 1.
    static void RGBtoCMYK(const double* rgb, double* cmyk);
    static void CMYKtoRGB(const double* cmyk, double* rgb);

    static void ConvertColor(const Pixel<double>& in, Pixel<double>& out);
    static void ConvertColor(const Pixel<unsigned char>& in, Pixel<unsigned char>& out);
    template <typename T> static void GrayFramebuffer(Pixel<T>& pixel, T value);
    template <typename T> static void ForceOpaque(Pixel<T>& pixel);
    // Samples on the 0..255 scale; alpha untouched.
    static void InvertPixel(const Pixel<double>& in, Pixel<double>& out);
    static void NoticeableContrast(const Pixel<double>& in, Pixel<double>& out);
    template <typename T> static void DarkenFramebuffer(Pixel<T>& pixel, double amount);
};
