/*
 * Stores a colour as a space tag plus four shorts and hands it out as bytes, unit fractions,
 * QColor, pixel samples or text. The getters and pixel writers share one path: they ask the
 * installed hook for the target space, then fit the result to the caller's sample type. Until a
 * hook is installed, a request for another space gives zeros. Text is written and read back with
 * the same five prefixes.
 */
#include "foundation/KvColor.h"

#include <algorithm>
#include <cstring>

#include <QColor>
#include <QIODevice>
#include <QTextStream>

std::atomic<KvColor::ConvertColorFunction> KvColor::fnConvertColor{nullptr};

namespace {
// Wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
inline unsigned char Low8(short v) { return static_cast<unsigned char>(static_cast<unsigned short>(v) & 0xFF); }

inline short Clamp16(short v, short lo, short hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Each prefix ends in the space that separates it from the first number. The words must match the
// table in SetComponentsFromText, or written text could not be read back; null marks a space that
// has no text form.
const char* PrefixOf(ColorSpace s)
{
    switch (s) {
    case COLOR_SPACE_RGB: return "RGB: ";
    case COLOR_SPACE_HSB: return "HSB: ";
    case COLOR_SPACE_CMYK: return "CMYK: ";
    case COLOR_SPACE_LAB: return "Lab: ";
    case COLOR_SPACE_GRAY: return "Gray: ";
    default: return nullptr;
    }
}

// Colour samples of a pixel that a result of at most four components can fill.
inline int FillableChannels(const PixelOrganization& o) { return std::max(0, std::min<int>(o.colorChannels, 4)); }
}  // namespace

KvColor::KvColor() = default;

KvColor::KvColor(const QColor& color)
{
    space = COLOR_SPACE_RGB;
    components[0] = static_cast<short>(color.red());
    components[1] = static_cast<short>(color.green());
    components[2] = static_cast<short>(color.blue());
    components[3] = 0;
}

void KvColor::Copy(const KvColor& other) { *this = other; }

void KvColor::SetRGB(unsigned char r, unsigned char g, unsigned char b)
{
    space = COLOR_SPACE_RGB;
    components[0] = r;
    components[1] = g;
    components[2] = b;
    components[3] = 0;
}

void KvColor::SetRGB(const unsigned char* rgb) { SetRGB(rgb[0], rgb[1], rgb[2]); }

void KvColor::SetRGB(const unsigned short* rgb)
{
    space = COLOR_SPACE_RGB;
    for (int i = 0; i < 3; ++i) components[i] = static_cast<short>(rgb[i]);
    components[3] = 0;
}

// With a hook installed, even a request for the colour's own space goes to it. Without one, a
// different target leaves the four zeros, so GetRGB on a CMYK colour reports black.
void KvColor::ConvertThroughHook(ColorSpace to, short* result) const
{
    std::memset(result, 0, 4 * sizeof(short));
    // The acquire load lets a worker that sees the pointer also see what the installing thread
    // wrote before a releasing store.
    const ConvertColorFunction fn = fnConvertColor.load(std::memory_order_acquire);
    if (fn) {
        fn(space, components, to, result);
    } else if (to == space) {
        // No hook installed yet: the only conversion that needs none is the identity.
        std::memcpy(result, components, sizeof(components));
    }
}

void KvColor::GetRGB(unsigned char* r, unsigned char* g, unsigned char* b) const
{
    short res[4];
    ConvertThroughHook(COLOR_SPACE_RGB, res);
    *r = Low8(res[0]);
    *g = Low8(res[1]);
    *b = Low8(res[2]);
}

void KvColor::GetRGB(unsigned char* rgb) const { GetRGB(&rgb[0], &rgb[1], &rgb[2]); }

void KvColor::GetRGB(float* rgb) const
{
    short res[4];
    ConvertThroughHook(COLOR_SPACE_RGB, res);
    for (int i = 0; i < 3; ++i) rgb[i] = Low8(res[i]) / 255.0f;
}

void KvColor::GetRGB(double* rgb) const
{
    short res[4];
    ConvertThroughHook(COLOR_SPACE_RGB, res);
    for (int i = 0; i < 3; ++i) rgb[i] = Low8(res[i]) / 255.0;
}

QColor KvColor::ToQColor() const
{
    unsigned char r, g, b;
    GetRGB(&r, &g, &b);
    return QColor(r, g, b, 255);
}

// Own-space requests bypass the hook, so they work before one is installed. All four outputs are
// written, including those the space does not use.
void KvColor::Convert(ColorSpace to, unsigned char* out) const
{
    if (to == space) {
        for (int i = 0; i < 4; ++i) out[i] = Low8(components[i]);
        return;
    }
    short res[4];
    ConvertThroughHook(to, res);
    for (int i = 0; i < 4; ++i) out[i] = Low8(res[i]);
}

void KvColor::Convert(ColorSpace to, double* out) const
{
    unsigned char v[4];
    Convert(to, v);
    for (int i = 0; i < 4; ++i) out[i] = v[i] / 255.0;
}

// Writes the hook's values as they come, with neither narrowing to a byte nor scaling: 255 is
// stored as 255.0. SetPixelUnit is the 0..1 counterpart.
void KvColor::SetPixel(Pixel<double>& pixel) const
{
    short res[4];
    ConvertThroughHook(pixel.organization.space, res);
    const int n = FillableChannels(pixel.organization);
    for (int i = 0; i < n; ++i) pixel[i] = res[i];
}

void KvColor::SetPixel(Pixel<unsigned char>& pixel) const
{
    short res[4];
    ConvertThroughHook(pixel.organization.space, res);
    const int n = FillableChannels(pixel.organization);
    for (int i = 0; i < n; ++i) pixel[pixel.organization.ColorIndex(i)] = Low8(res[i]);
}

void KvColor::SetPixel(Pixel<unsigned short>& pixel) const
{
    short res[4];
    ConvertThroughHook(pixel.organization.space, res);
    const int n = FillableChannels(pixel.organization);
    // Maps a byte onto 0..32768: 255 gives 32768 and 128 gives (4194304 + 128) / 255 = 16448.
    // Adding 128 before the division rounds to nearest.
    for (int i = 0; i < n; ++i) pixel[i] = static_cast<unsigned short>((Low8(res[i]) * 32768 + 128) / 255);
}

void KvColor::SetPixelUnit(Pixel<double>& pixel) const
{
    short res[4];
    ConvertThroughHook(pixel.organization.space, res);
    const int n = FillableChannels(pixel.organization);
    for (int i = 0; i < n; ++i) pixel[i] = Low8(res[i]) / 255.0;
}

void KvColor::SetPixelUnit(Pixel<float>& pixel) const
{
    short res[4];
    ConvertThroughHook(pixel.organization.space, res);
    const int n = FillableChannels(pixel.organization);
    for (int i = 0; i < n; ++i) pixel[i] = Low8(res[i]) / 255.0f;
}

int KvColor::ComponentCount(ColorSpace s)
{
    switch (s) {
    case COLOR_SPACE_CMYK: return 4;
    case COLOR_SPACE_GRAY: return 1;
    default: return 3;
    }
}

// Ignores components beyond the space's count: two gray colours match on the first component
// alone.
bool KvColor::Equals(const KvColor& other) const
{
    if (space != other.space) return false;
    const int n = ComponentCount(space);
    for (int i = 0; i < n; ++i)
        if (components[i] != other.components[i]) return false;
    return true;
}

int KvColor::Channels() const { return ComponentCount(space); }

int KvColor::GetValidComponentCount() const { return ComponentCount(space); }

QString KvColor::GetComponentsAsText() const
{
    const char* prefix = PrefixOf(space);
    // A space without a text form cannot be read back either; write it as the reader's default.
    if (!prefix) return KvColor().GetComponentsAsText();
    QString text = QString::fromLatin1(prefix);
    const int n = ComponentCount(space);
    for (int i = 0; i < n; ++i) {
        text += QString::number(components[i]);
        text += QLatin1Char(' ');
    }
    return text;
}

// Empty text or an unknown first word leaves the colour untouched; the match is case sensitive. A
// known prefix sets the space and overwrites only that space's components, so reading Gray text
// keeps components 1 to 3.
void KvColor::SetComponentsFromText(const QString& text)
{
    if (text.isEmpty()) return;
    // A stream of our own over a copy: safe on any thread. Default state: C locale, automatic number base.
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    QString word;
    in >> word;
    static const struct {
        const char* word;
        ColorSpace space;
    } prefixes[] = {{"RGB:", COLOR_SPACE_RGB},
                    {"HSB:", COLOR_SPACE_HSB},
                    {"CMYK:", COLOR_SPACE_CMYK},
                    {"Lab:", COLOR_SPACE_LAB},
                    {"Gray:", COLOR_SPACE_GRAY}};
    for (const auto& p : prefixes) {
        if (word != QLatin1String(p.word)) continue;
        space = p.space;
        const int n = ComponentCount(space);
        for (int i = 0; i < n; ++i) {
            // A failed read leaves 0 and does not skip the offending text, so the rest read 0 too.
            qlonglong v = 0;
            in >> v;
            // Keeps the low 16 bits, so large numbers wrap: 70000 is stored as 4464 and 65535 as
            // -1.
            components[i] = static_cast<short>(static_cast<unsigned short>(static_cast<qulonglong>(v) & 0xFFFFu));
        }
        return;
    }
}

void KvColor::Sanitize()
{
    // The unsigned cast turns a negative space value into a large one, so this single test catches
    // both ends and resets to the default gray.
    if (static_cast<uint32_t>(space) > 4u) {
        *this = KvColor();
        return;
    }
    switch (space) {
    case COLOR_SPACE_RGB:
    case COLOR_SPACE_LAB:
        for (int i = 0; i < 3; ++i) components[i] = Clamp16(components[i], 0, 255);
        components[3] = 0;
        break;
    case COLOR_SPACE_HSB:
        components[0] = Clamp16(components[0], 0, 359);
        components[1] = Clamp16(components[1], 0, 255);
        components[2] = Clamp16(components[2], 0, 255);
        components[3] = 0;
        break;
    case COLOR_SPACE_CMYK:
        for (int i = 0; i < 4; ++i) components[i] = Clamp16(components[i], 0, 255);
        break;
    case COLOR_SPACE_GRAY:
        components[0] = Clamp16(components[0], 0, 255);
        components[1] = components[2] = components[3] = 0;
        break;
    default:
        break;
    }
}

// Replaces the colour with an RGB one that stands out against it. Inverting a mid-tone would give
// nearly the same tone, so those are shifted by 100 instead: for (128, 128, 128) inversion gives
// 127, the shift 228.
void KvColor::Noticeable_Contrast()
{
    short res[4];
    ConvertThroughHook(COLOR_SPACE_RGB, res);
    const int r = Low8(res[0]);
    const int g = Low8(res[1]);
    const int b = Low8(res[2]);
    const int hi = std::max(r, std::max(g, b));
    const int mid = std::min(r, std::max(g, b));
    int d;
    if (hi <= 153 && mid >= 103) {
        // True when hi + mid exceeds 256, so brighter mid-tones go down and the others go up.
        // (150, 140, 120) becomes (50, 40, 20); on the way up no channel passes 153 + 100 = 253.
        d = (hi - 128 > 128 - mid) ? -100 : 100;
        components[0] = static_cast<short>(r + d);
        components[1] = static_cast<short>(g + d);
        components[2] = static_cast<short>(b + d);
    } else {
        components[0] = static_cast<short>(255 - r);
        components[1] = static_cast<short>(255 - g);
        components[2] = static_cast<short>(255 - b);
    }
    components[3] = 0;
    space = COLOR_SPACE_RGB;
}

// Stored CMYK is inverted, so 255 gives 0 percent ink, 0 gives 100 and 128 gives 127 * 100 / 255 =
// 49.8.
double KvColor::CMYKToPercent(int v) const
{
    v = std::clamp(v, 0, 255);
    return (255 - v) * 100 / 255.0;
}

int KvColor::PercentToCMYK(double p) const
{
    if (!(p >= 0.0)) return 255;  // also a NaN
    // Adding 0.5 before the cast rounds to nearest: 50 percent gives 127.5 + 0.5 = 128.
    return static_cast<int>((100.0 - std::min(p, 100.0)) * 255.0 / 100.0 + 0.5);
}

double KvColor::FramebufferToPercent(int v) const
{
    v = std::clamp(v, 0, 255);
    return v * 100 / 255.0;
}

int KvColor::PercentToFramebuffer(double p) const
{
    if (!(p >= 0.0)) return 0;  // also a NaN
    return static_cast<int>(std::min(p, 100.0) * 255.0 / 100.0 + 0.5);
}
