#pragma once

#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "image/Progress.h"

// The three-strip dye model of the Color Film filter. Each strip that is on records one value per pixel through
// its six hue filters (reds, yellows, greens, cyans, blues, magentas); the records are recombined through the
// strips' dye colours, adding light (additive system, 'CGad') or stacking dyes (any other system).
struct FilmStripSettings {
    bool on[3] = {false, false, false};
    // Pass coefficient of each hue filter: 0 records the component fully, 1 not at all.
    float pass[3][6] = {};
    bool additive = true;
    // Dye per strip and channel: its light (additive) or its absorption (subtractive).
    float dye[3][3] = {};

    bool AnyOn() const { return on[0] || on[1] || on[2]; }
};

namespace film_strip {

enum Hue { Red = 0, Yellow, Green, Cyan, Blue, Magenta };

// The strips as the parameters set them; the dye colours go through the colour-conversion hook.
FilmStripSettings ReadSettings(const FilterParameters& p);

// The record of one strip for one pixel, clamped to [0, 1].
float Record(const float pass[6], float r, float g, float b);

// A pixel's samples sorted once for the records of all strips: its hue sector's upper and lower hue, or gray.
struct SampleOrder {
    float r = 0, g = 0, b = 0;
    float mx = 0, mn = 0, mid = 0;
    bool gray = true;
    int upper = 0, lower = 0;
};
SampleOrder OrderOf(float r, float g, float b);
float Record(const float pass[6], const SampleOrder& order);

// The first three colour samples of one pixel, recoloured in place.
void ApplyToPixel(const FilmStripSettings& s, float* rgb);

// ApplyToPixel on count pixels, step samples apart from first (at least 3), several pixels per operation with the
// same bits.
void ApplyToRow(const FilmStripSettings& s, float* first, int count, int step);

// Pixels ApplyToRow takes per operation: 8 where the processor has AVX2, else 4; 1 is ApplyToPixel one pixel at a
// time. All give the same bits; tests use it to compare the paths. Returns the previous setting.
int SetRowLanes(int lanes);

}  // namespace film_strip

// Recolours the first three colour samples of every pixel of the work image (a fourth colour sample and alpha
// are left alone). Nothing happens when no strip is on. Tests the abort before each row, reports per row.
void ApplyFilmStrips(const FilterParameters& p, const AbortTester* abort, ProgressRange& range, Image<float>& work);
