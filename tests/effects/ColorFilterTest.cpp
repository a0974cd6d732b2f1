/*
 * Checks ColorFilterWithPreserveBrightness, which multiplies a pixel's colour samples by a filter
 * in place and, when asked, scales the result back towards the incoming brightness. A table of
 * hand-worked RGB pixels covers the gain, its cap and the very dark and bright ends; the other
 * tests look at the scratch pixel, the fourth sample of CMYK and alpha in either position. Results
 * are read from the pixel passed last, so a pixel is built anew for each call.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "effects/ColorFilterWithPreserveBrightness.h"

namespace {

// Fills the storage in memory order, so for an organization with alpha first the first number is
// the alpha. The list must not be longer than the storage, as the loop writes one sample per
// number.
Pixel<float> Make(const PixelOrganization& o, std::initializer_list<float> samples)
{
    Pixel<float> p(o);
    int i = 0;
    for (float s : samples) p.storage[i++] = s;
    return p;
}

// The usual luma weights; they add up to 1, so a grey pixel's brightness is its own sample value.
float Brightness(const Pixel<float>& p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

struct Case {
    const char* what;
    float pixel[3];
    float filter[3];
    bool preserve;
    float expected[3];
    double tolerance;
};

TEST(ColorFilterWithPreserveBrightness, RgbExamples)
{
    // With B the incoming brightness and E the filtered one, the wanted gain is B / E. Strong red:
    // E = 0.299 * 0.2 + 0.701 * 0.02 = 0.07382, gain 2.71. Capped at 1.5, the filtered colour is
    // first mixed towards the original by I = (0.2 / 1.5 - E) / (0.2 - E) = 0.47165: green 0.02 +
    // 0.18 * I = 0.1049, times 1.5 = 0.15735.
    const Case cases[] = {
        {"white filter, off", {0.3f, 0.6f, 0.9f}, {1, 1, 1}, false, {0.3f, 0.6f, 0.9f}, 0},
        {"red filter, off", {0.3f, 0.6f, 0.9f}, {1, 0, 0}, false, {0.3f, 0, 0}, 0},
        // Needed gain 1.0887 lies below the cap 1.5.
        {"mild warm filter", {0.5f, 0.5f, 0.5f}, {1, 0.9f, 0.8f}, true, {0.54437f, 0.48993f, 0.43549f}, 5e-5},
        // Needed gain 2.71 exceeds 1.5: weakened with I = 0.47165, then scaled by 1.5.
        {"strong red filter", {0.2f, 0.2f, 0.2f}, {1, 0.1f, 0.1f}, true, {0.3f, 0.15735f, 0.15735f}, 5e-5},
        // A filtered sample above 2/3 caps the gain at 1/0.9, so that sample ends exactly at 1.
        {"bright sample caps the gain", {0.9f, 0.3f, 0.3f}, {1, 0.5f, 0.5f}, true, {1.0f, 0.25735f, 0.25735f}, 5e-5},
        {"cap 1/0.8 not reached", {0.8f, 0.8f, 0.8f}, {1, 0.95f, 0.95f}, true, {0.82906f, 0.78761f, 0.78761f}, 5e-5},
        {"black stays black", {0, 0, 0}, {1, 0.5f, 0.2f}, true, {0, 0, 0}, 0},
        {"white filter keeps the pixel", {0.3f, 0.6f, 0.9f}, {1, 1, 1}, true, {0.3f, 0.6f, 0.9f}, 1e-6},
        // Brightness 0.0005 against the floor 0.001: scaled by one half.
        {"white filter, very dark pixel", {0.0005f, 0.0005f, 0.0005f}, {1, 1, 1}, true,
         {0.00025f, 0.00025f, 0.00025f}, 1e-8},
        // Gain 1.8 over the cap, but B - E = 0.0009 leaves no room to weaken: the plain filtered colour.
        {"too dark to weaken", {0.0018f, 0.0018f, 0.0018f}, {0.5f, 0.5f, 0.5f}, true, {0.0009f, 0.0009f, 0.0009f},
         1e-9},
    };
    for (const Case& k : cases) {
        const Pixel<float> filter = Make(PixelOrganization::RGB(), {k.filter[0], k.filter[1], k.filter[2]});
        Pixel<float> scratch(PixelOrganization::RGB());
        Pixel<float> pixel = Make(PixelOrganization::RGB(), {k.pixel[0], k.pixel[1], k.pixel[2]});
        ColorFilterWithPreserveBrightness<float>(filter, k.preserve, scratch, pixel);
        // A tolerance of 0 demands exact equality, which holds where no gain is applied.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], k.expected[c], k.tolerance) << k.what << " sample " << c;
    }
}

TEST(ColorFilterWithPreserveBrightness, PreservedBrightnessAndScratch)
{
    const Pixel<float> filter = Make(PixelOrganization::RGB(), {1, 0.1f, 0.1f});
    Pixel<float> scratch(PixelOrganization::RGB());
    Pixel<float> pixel = Make(PixelOrganization::RGB(), {0.2f, 0.2f, 0.2f});
    ColorFilterWithPreserveBrightness<float>(filter, true, scratch, pixel);
    // The capped case again: mixing before the scaling is what lets the brightness come back to
    // 0.2 although the gain stops at 1.5.
    EXPECT_NEAR(Brightness(pixel), 0.2f, 1e-6);
    // The scratch holds the plain filtered colour.
    EXPECT_FLOAT_EQ(scratch[0], 0.2f);
    EXPECT_FLOAT_EQ(scratch[1], 0.1f * 0.2f);

    // Without preserve the scratch is not touched.
    Pixel<float> untouched = Make(PixelOrganization::RGB(), {7, 7, 7});
    Pixel<float> p2 = Make(PixelOrganization::RGB(), {0.5f, 0.5f, 0.5f});
    ColorFilterWithPreserveBrightness<float>(filter, false, untouched, p2);
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(ColorFilterWithPreserveBrightness, CmykBrightnessCountsTheFourthSample)
{
    // Incoming brightness (0.5) * 0.8 = 0.4 against the RGB scratch's 0.5: every colour sample scaled by 0.8,
    // the fourth sample left alone.
    const Pixel<float> filter = Make(PixelOrganization::RGB(), {1, 1, 1});
    Pixel<float> scratch(PixelOrganization::RGB());
    Pixel<float> pixel = Make(PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false), {0.5f, 0.5f, 0.5f, 0.8f});
    ColorFilterWithPreserveBrightness<float>(filter, true, scratch, pixel);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], 0.4f, 1e-6) << c;
    EXPECT_EQ(pixel[3], 0.8f);
}

TEST(ColorFilterWithPreserveBrightness, AlphaIsNeverTouched)
{
    const Pixel<float> filter = Make(PixelOrganization::RGB(), {1, 0.5f, 0.5f});
    Pixel<float> scratch(PixelOrganization::RGB());
    Pixel<float> last = Make(PixelOrganization::RGBA(), {0.4f, 0.4f, 0.4f, 0.25f});
    ColorFilterWithPreserveBrightness<float>(filter, false, scratch, last);
    EXPECT_FLOAT_EQ(last[1], 0.2f);
    EXPECT_EQ(last[3], 0.25f);

    PixelOrganization first = PixelOrganization::RGBA();
    // Moves alpha to sample 0, so the filter's three factors must shift to samples 1 to 3: red
    // stays 0.4, green and blue halve to 0.2.
    first.alphaLast = 0;
    Pixel<float> alphaFirst = Make(first, {0.25f, 0.4f, 0.4f, 0.4f});
    ColorFilterWithPreserveBrightness<float>(filter, false, scratch, alphaFirst);
    EXPECT_EQ(alphaFirst[0], 0.25f);
    EXPECT_FLOAT_EQ(alphaFirst[1], 0.4f);
    EXPECT_FLOAT_EQ(alphaFirst[2], 0.2f);
    EXPECT_FLOAT_EQ(alphaFirst[3], 0.2f);
}

}  // namespace
