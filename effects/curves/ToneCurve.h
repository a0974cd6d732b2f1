#pragma once

#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/curves/FlattenedToneCurve.h"
#include "foundation/PixelOrganization.h"

// Output level of one control point; its input level is the key it is stored under.
struct ToneCurveControlPoint {
    float y = 0.0f;
};

// One equation of a dense linear system: coefficients . variables = rhs.
template <typename T>
struct DynamicEquation {
    explicit DynamicEquation(int n) : coefficients(new T[n]()), rhs(T(0)), count(n) {}

    std::unique_ptr<T[]> coefficients;
    T rhs;
    int count;
};

// The hyperbola H(x) = k + q / (1 - x - k), q = k (k - 1), through (0, 0) and (1, 1) that one adjuster
// bends its levels with; `identity` means the adjuster leaves levels alone.
struct CurveBend {
    bool identity = true;
    float q = 0.0f;
    float k = 0.0f;

    // The bend that moves the level 0.5 - strength * amount to 0.5 + strength * amount.
    static CurveBend For(float amount, float strength);
    float operator()(float x) const { return k + q / (1.0f - x - k); }
};

// Per-channel tone curve: a natural cubic spline through the control points, then contrast, shadow,
// midtone and highlight adjusters. Channel 0 is the master, 1 to 3 red, green and blue.
// Sampling rebuilds stale spline segments in place, so a curve belongs to one thread at a time.
class ToneCurve {
public:
    enum enChannel { CHANNEL_ALL = -1, CHANNEL_MASTER = 0, CHANNEL_RED = 1, CHANNEL_GREEN = 2, CHANNEL_BLUE = 3 };
    enum { Channels = 4 };

    // One spline segment: a + b x + c x^2 + d x^3 over x0 <= x <= x1, x the absolute input level.
    struct Cubic {
        float x0, x1, a, b, c, d;
    };

    using PointMap = std::map<float, ToneCurveControlPoint>;
    using PointArray = FlattenedToneCurve::FlattenedToneCurveControlPoint[FlattenedToneCurve::MaxPoints];

    ToneCurve();
    ToneCurve(const ToneCurve& other);
    ToneCurve& operator=(const ToneCurve& other);

    // The identity curve on channel c, or on all four for CHANNEL_ALL.
    void Reset(enChannel c);
    void AddControlPoint(enChannel c, float x, const ToneCurveControlPoint& point);
    float RemoveControlPoint(enChannel c, float x, bool keepTwo);
    int SelectControlPoint(enChannel c, float x);
    bool ControlPointIsSelected(enChannel c, float x) const;
    // The point left of the one at exactly x; controlPoints[c].end() when there is none.
    PointMap::const_iterator GetLeftControlPoint(enChannel c, float x) const;

    bool HasSecondCurve(enChannel c) const;
    // True when the channel is not the identity curve.
    bool DefaultCurve(enChannel c) const;
    // False only when every channel is the identity curve.
    bool CanAffectInput() const;

    float SampleRaw(enChannel c, float x);
    float Sample(enChannel c, float x);

    float ApplyContrastTranform(float amount, float v) const;
    float ApplyShadowTransform(enChannel c, float amount, float v) const;
    float ApplyMidtoneTransform(enChannel c, float amount, float v) const;
    float ApplyHighlightTranform(enChannel c, float amount, float v) const;

    // Eyedropper points from a colour's components (0 to 255) and, for masterOnly, its gray value.
    void SetBlackPoint(const int rgb[3], int gray, bool masterOnly);
    void SetWhitePoint(const int rgb[3], int gray, bool masterOnly);
    void SetGrayPoint(const int rgb[3]);

    // The same from a colour value with `components` and `Convert(ColorSpace, unsigned char*)`; the gray
    // value goes through the colour's conversion only when masterOnly asks for it.
    template <typename Color, std::enable_if_t<std::is_class<Color>::value, int> = 0>
    void SetBlackPoint(const Color& color, bool masterOnly)
    {
        int rgb[3];
        const int gray = ColorLevels(color, masterOnly, rgb);
        SetBlackPoint(rgb, gray, masterOnly);
    }
    template <typename Color, std::enable_if_t<std::is_class<Color>::value, int> = 0>
    void SetWhitePoint(const Color& color, bool masterOnly)
    {
        int rgb[3];
        const int gray = ColorLevels(color, masterOnly, rgb);
        SetWhitePoint(rgb, gray, masterOnly);
    }
    template <typename Color, std::enable_if_t<std::is_class<Color>::value, int> = 0>
    void SetGrayPoint(const Color& color)
    {
        int rgb[3];
        ColorLevels(color, false, rgb);
        SetGrayPoint(rgb);
    }

    static void CurveFromControlPoints(const std::vector<std::pair<float, ToneCurveControlPoint>>& points,
                                       std::vector<Cubic>& out);
    void InitCurve(enChannel c);
    void InitCurves();

    FlattenedToneCurve Flatten() const;
    void Unflatten(const FlattenedToneCurve& flat, enChannel c);
    void FlattenChannel(enChannel c, PointArray& points, int& count) const;
    void UnflattenChannel(enChannel c, const PointArray& points, const int& count);

    // Recomputes the midtone, shadow and highlight bends of channel c from its amounts.
    void UpdateBends(enChannel c);

    PointMap controlPoints[Channels];
    float selectedX[Channels];
    float midtone[Channels];
    float contrast[Channels];
    float shadow[Channels];
    float highlight[Channels];
    CurveBend midtoneBend[Channels];
    CurveBend highlightBend[Channels];
    CurveBend shadowBend[Channels];
    std::vector<Cubic> segments[Channels];
    bool segmentsValid = false;

private:
    template <typename Color>
    static int ColorLevels(const Color& color, bool withGray, int rgb[3])
    {
        for (int i = 0; i < 3; ++i) rgb[i] = color.components[i];
        if (!withGray) return 0;
        Color copy(color);
        unsigned char gray[4] = {0, 0, 0, 0};
        copy.Convert(COLOR_SPACE_GRAY, gray);
        return gray[0];
    }
    void CopyFrom(const ToneCurve& other);
    void EnsurePoints(int c);
};
