#pragma once

#include <atomic>
#include <cstdint>

#include <QString>

#include "foundation/Pixel.h"
#include "foundation/PixelOrganization.h"

class QColor;

// A colour of one colour space with up to four 16-bit components in the ranges of the host's colour
// services. KvColor never converts by itself: every conversion goes through the process-wide hook.
// Stored CMYK components are inverted (255 = no ink).
class KvColor {
public:
    // Writes the colour's components in space `to` into result[0..3].
    typedef void (*ConvertColorFunction)(ColorSpace from, const short* source, ColorSpace to, short* result);

    // Installed by the filter object before any rendering; read from worker threads, hence atomic.
    // The installed function itself must be callable from any thread.
    static std::atomic<ConvertColorFunction> fnConvertColor;

    KvColor();
    KvColor(const KvColor& other) = default;
    KvColor& operator=(const KvColor& other) = default;
    KvColor(const QColor& color);

    void Copy(const KvColor& other);
    void SetRGB(unsigned char r, unsigned char g, unsigned char b);
    void SetRGB(const unsigned char* rgb);
    // 16-bit values are stored as they are, without rescaling.
    void SetRGB(const unsigned short* rgb);

    void GetRGB(unsigned char* r, unsigned char* g, unsigned char* b) const;
    void GetRGB(unsigned char* rgb) const;
    void GetRGB(float* rgb) const;
    void GetRGB(double* rgb) const;
    QColor ToQColor() const;

    // out[0..3]; the hook is skipped when `to` is the colour's own space.
    void Convert(ColorSpace to, unsigned char* out) const;
    void Convert(ColorSpace to, double* out) const;

    void SetPixel(Pixel<double>& pixel) const;
    void SetPixel(Pixel<unsigned char>& pixel) const;
    void SetPixel(Pixel<unsigned short>& pixel) const;
    void SetPixelUnit(Pixel<double>& pixel) const;
    void SetPixelUnit(Pixel<float>& pixel) const;

    bool Equals(const KvColor& other) const;
    int Channels() const;
    int GetValidComponentCount() const;

    QString GetComponentsAsText() const;
    void SetComponentsFromText(const QString& text);

    void Sanitize();
    void Noticeable_Contrast();

    double CMYKToPercent(int v) const;
    int PercentToCMYK(double p) const;
    double FramebufferToPercent(int v) const;
    int PercentToFramebuffer(double p) const;

    ColorSpace Space() const { return space; }
    short Component(int i) const { return components[i]; }
    void SetSpace(ColorSpace s) { space = s; }
    void SetComponent(int i, short v) { components[i] = v; }

    static int ComponentCount(ColorSpace s);

private:
    // Hands the hook all four stored components; result is cleared first.
    void ConvertThroughHook(ColorSpace to, short* result) const;

    ColorSpace space = COLOR_SPACE_RGB;
    short components[4] = {192, 192, 192, 0};
};
