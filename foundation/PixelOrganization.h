/*
 * Describes how a pixel's interleaved samples are laid out: colour space, channel count and the
 * presence, kind and position of alpha. Two comparisons are offered, a tolerant one for
 * compatibility and an exact one for identity.
 */
#pragma once

#include <cstdint>

enum ColorSpace : int32_t {
    COLOR_SPACE_RGB = 0,
    COLOR_SPACE_HSB = 1,
    COLOR_SPACE_CMYK = 2,
    COLOR_SPACE_LAB = 3,
    COLOR_SPACE_GRAY = 4,
    COLOR_SPACE_DUOTONE = 500,
    COLOR_SPACE_UNSPECIFIED = 666,
};

struct PixelOrganization {
    ColorSpace space = COLOR_SPACE_RGB;
    int32_t colorChannels = 3;
    bool hasAlpha = false;
    int32_t alphaKind = 1;
    int32_t alphaLast = 1;
    int32_t samplesPerPixel = 3;

    static constexpr PixelOrganization Make(ColorSpace s, int32_t colors, bool alpha)
    {
        // Alpha goes last, and the sample count includes it: three colours with alpha make 4
        // samples.
        return PixelOrganization{s, colors, alpha, 1, 1, colors + (alpha ? 1 : 0)};
    }
    static constexpr PixelOrganization RGB() { return Make(COLOR_SPACE_RGB, 3, false); }
    static constexpr PixelOrganization RGBA() { return Make(COLOR_SPACE_RGB, 3, true); }
    static constexpr PixelOrganization Gray() { return Make(COLOR_SPACE_GRAY, 1, false); }
    static constexpr PixelOrganization SingleChannel() { return Make(COLOR_SPACE_UNSPECIFIED, 1, false); }

    int32_t AlphaIndex() const { return alphaLast ? colorChannels : 0; }
    // Index of colour sample c among the interleaved samples.
    int32_t ColorIndex(int32_t c) const { return (hasAlpha && !alphaLast) ? c + 1 : c; }

    // The test the final render applies before copying input pixels into the output.
    bool Matches(const PixelOrganization& o) const
    {
        // An unspecified space matches every space, so Matches is not transitive: RGB and LAB each
        // match an unspecified layout of three channels, but not each other.
        const bool spaces = space == o.space || space == COLOR_SPACE_UNSPECIFIED || o.space == COLOR_SPACE_UNSPECIFIED;
        if (!spaces || colorChannels != o.colorChannels || hasAlpha != o.hasAlpha) return false;
        // The alpha kind counts only where alpha exists. Alpha position is not compared, so
        // matching layouts may still order their samples differently.
        return !hasAlpha || alphaKind == o.alphaKind;
    }
    bool operator==(const PixelOrganization& o) const
    {
        return space == o.space && colorChannels == o.colorChannels && hasAlpha == o.hasAlpha &&
               alphaKind == o.alphaKind && alphaLast == o.alphaLast && samplesPerPixel == o.samplesPerPixel;
    }
};
