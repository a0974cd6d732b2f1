/*
 * Turns the grain parameters into the numbers that the response's strength and curve functions
 * later evaluate. Percentages become fractions, one push value raises both the tone levels and the
 * roughness, and roughness alone then sets the gain and the curve.
 */
#include "filters/GrainResponse.h"

#include <algorithm>
#include <cmath>

#include "filters/FilmRenderPipeline.h"
#include "framework/FilterParameters.h"
#include "framework/SilvaneFilter.h"

namespace {

float Level(const FilterParameters& p, int key, float push)
{
    // A level of 50 with push 1 gives 0.5 + 0.2 = 0.7; the clamp keeps large pushes within 1.
    const float level = static_cast<float>(0.01 * p.GetParameter<double>(key)) + push * 0.2f;
    return GrainResponse::Clamp01(level);
}

}  // namespace

GrainResponse GrainResponse::Compute(const FilterParameters& p, double scale)
{
    return Compute(p, scale, FilmDocumentArea());
}

GrainResponse GrainResponse::Compute(const FilterParameters& p, double scale, const IntRect& document)
{
    GrainResponse g;
    float factor = 1.0f;
    g.cellSize = SilvaneFilter::GrainSize(p, scale, factor, document);
    g.strengthFactor = factor;

    const float push = static_cast<float>(p.GetParameter<double>(KvKey("BWpu")) / 3);
    const float strength = static_cast<float>(0.01 * p.GetParameter<double>(KvKey("CGst")));
    g.shadowStrength = g.strengthFactor * (strength * Level(p, KvKey("CGsh"), push));
    g.midtoneStrength = g.strengthFactor * (strength * Level(p, KvKey("CGmi"), push));
    g.highlightStrength = g.strengthFactor * (strength * Level(p, KvKey("CGhi"), push));

    const float r = static_cast<float>(0.01 * p.GetParameter<double>(KvKey("CGgo"))) + push * 0.3f;
    g.roughness = r;
    // The spread of the gain's denominator is 0.65 - 0.35 taken in single precision.
    const float spread = 0.65f - 0.35f;
    // Roughness 0 gives 0.3 / 0.7, the constant used below 0, so the gain doesn't jump there; from
    // 1 up it stays at 0.3 / 1.3.
    g.gain = r >= 0.0f ? 0.3f / (2.0f * (0.35f + spread * std::min(1.0f, r))) : 0.42857146f;

    if (r < 0.0f) {
        g.identityCurve = false;
        g.pole = -0.33333331f;
        g.scale = 0.44444439f;
        return g;
    }
    // v is the curve's value at 0.5; the ends stay at 0 and 1.
    const float v = r > 1.0f ? 0.8f : 0.2f + 0.6f * r;
    // Roughness 0.5 gives v = 0.5, a straight line, whose pole would divide by zero.
    if (std::abs(v - 0.5f) < 0.00001f) {
        g.identityCurve = true;
        return g;
    }
    g.identityCurve = false;
    g.pole = 0.5f * v / (v - 0.5f);
    g.scale = g.pole * (g.pole - 1.0f);
    return g;
}
