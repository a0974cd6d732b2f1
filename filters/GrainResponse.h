#pragma once

class FilterParameters;
struct IntRect;

// How both film filters' grain steps turn the grain parameters into a response: the cell size, three tone
// strengths blended by the tone value, a gain and a curve that bends the noise before it is added.
struct GrainResponse {
    float cellSize = 1.0f;        // rendered pixels, at least 1
    float strengthFactor = 1.0f;  // below 1 when the grain is finer than a rendered pixel
    float shadowStrength = 0.0f;
    float midtoneStrength = 0.0f;
    float highlightStrength = 0.0f;
    float roughness = 0.0f;
    float gain = 0.0f;
    bool identityCurve = true;
    float pole = 0.0f;   // b of f(t) = K / (1 - t - b) + b
    float scale = 0.0f;  // K

    // The response to `p` for a render at `scale` on the live filter's document, or on `document`.
    static GrainResponse Compute(const FilterParameters& p, double scale);
    static GrainResponse Compute(const FilterParameters& p, double scale, const IntRect& document);

    // False when all three tone strengths are 0: the grain step then does nothing.
    bool Active() const { return shadowStrength != 0.0f || midtoneStrength != 0.0f || highlightStrength != 0.0f; }

    // The strength at tone value D: bumps centred on black, middle gray and white that sum to 1 on [0, 1].
    float Strength(float D) const
    {
        const float E = Ramp(2.0f * (D + 0.5f));
        const float F = Ramp(2.0f * D);
        const float G = Ramp(2.0f * (D - 0.5f));
        const float H = Ramp(2.0f * (D - 1.0f));
        return shadowStrength * (E - F) + midtoneStrength * (F - G) + highlightStrength * (G - H);
    }

    // A noise value in [-1, 1] bent by the curve, odd-symmetric and kept in [-1, 1].
    float Shape(float n) const
    {
        if (identityCurve) return n;
        if (n >= 0.0f) return Clamp01(scale / (1.0f - n - pole) + pole);
        const float m = -n;
        return -Clamp01(scale / (1.0f - m - pole) + pole);
    }

    // The smooth step over [0, 1], 0 below and 1 above.
    static float Ramp(float t)
    {
        if (t < 0.0f) return 0.0f;
        if (t > 1.0f) return 1.0f;
        return t * t * (3.0f - 2.0f * t);
    }
    static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
};
