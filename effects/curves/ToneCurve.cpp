/*
 * Keeps editable control points per channel and turns an input level into an output level. Edits
 * change the point maps and clear segmentsValid, one flag for all four channels; the next
 * SampleRaw then has InitCurves rebuild the spline segments through CurveFromControlPoints and
 * Solve. Sample passes that result through contrast, shadow, midtone and highlight in this order.
 * The last three use bends precomputed from the amounts, so code that writes an amount must call
 * UpdateBends before sampling. Flatten and Unflatten exchange points and amounts with the
 * fixed-size record, and segments are never part of it.
 */
#include "effects/curves/ToneCurve.h"

#include <cmath>
#include <iterator>

namespace {

// With amounts in [-1, 1] these strengths keep both levels of a bend within 0.2 to 0.8, so the
// hyperbola's pole stays outside [0, 1].
constexpr float kMidtoneStrength = 0.3f;
constexpr float kStrongSide = 0.3f;
constexpr float kWeakSide = 0.14f;

bool ValidChannel(int c) { return c >= 0 && c < ToneCurve::Channels; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

using Equations = std::vector<std::shared_ptr<DynamicEquation<float>>>;

// Gaussian elimination with partial pivoting, then back substitution; the solution ends up in the
// right-hand sides. A pivot below 1e-10 leaves the system partly eliminated, as it stands.
void Solve(Equations& rows)
{
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
        int pivotRow = i;
        float largest = std::fabs(rows[i]->coefficients[i]);
        for (int r = i + 1; r < n; ++r) {
            const float m = std::fabs(rows[r]->coefficients[i]);
            if (m > largest) {
                largest = m;
                pivotRow = r;
            }
        }
        if (static_cast<double>(largest) < 1e-10) return;

        // Swaps the pointers, so no coefficients are copied. The reference to row i must be taken
        // after this.
        std::swap(rows[i], rows[pivotRow]);
        DynamicEquation<float>& p = *rows[i];
        const float pivot = p.coefficients[i];
        // Column i is left out of the loop and set to 1 below, since the division would give just
        // that.
        for (int j = i + 1; j < n; ++j) p.coefficients[j] = p.coefficients[j] / pivot;
        p.rhs = p.rhs / pivot;
        p.coefficients[i] = 1.0f;

        for (int r = i + 1; r < n; ++r) {
            DynamicEquation<float>& e = *rows[r];
            const float f = e.coefficients[i];
            for (int j = i + 1; j < n; ++j) e.coefficients[j] = e.coefficients[j] - p.coefficients[j] * f;
            e.rhs = e.rhs - p.rhs * f;
            e.coefficients[i] = 0.0f;
        }
    }
    // Works from the last column upward, so rows[i]->rhs is already the final value of variable i
    // when it is substituted into the rows above. Afterwards row i holds variable i, whatever
    // order the equations were added in.
    for (int i = n - 1; i >= 1; --i) {
        for (int r = i - 1; r >= 0; --r) {
            DynamicEquation<float>& e = *rows[r];
            e.rhs = e.rhs - rows[i]->rhs * e.coefficients[i];
            e.coefficients[i] = 0.0f;
        }
    }
}

// Coefficient rows of one segment's a, b, c, d at x: the value, the slope and the curvature.
void SetValue(DynamicEquation<float>& e, int segment, float x, float sign)
{
    float* k = e.coefficients.get() + 4 * segment;
    k[0] = sign * 1.0f;
    k[1] = sign * x;
    k[2] = sign * (x * x);
    k[3] = sign * (x * x * x);
}

void SetSlope(DynamicEquation<float>& e, int segment, float x, float sign)
{
    // The constant term has no slope; k[0] keeps the zero the equation was created with.
    float* k = e.coefficients.get() + 4 * segment;
    k[1] = sign * 1.0f;
    k[2] = sign * (2.0f * x);
    k[3] = sign * (3.0f * (x * x));
}

void SetCurvature(DynamicEquation<float>& e, int segment, float x, float sign)
{
    float* k = e.coefficients.get() + 4 * segment;
    k[2] = sign * 2.0f;
    k[3] = sign * (6.0f * x);
}

}  // namespace

CurveBend CurveBend::For(float amount, float strength)
{
    CurveBend bend;
    const float lo = 0.5f - strength * amount;
    const float hi = 0.5f + strength * amount;
    // hi - lo is 2 * strength * amount and is the divisor below, so a tiny amount returns the
    // identity bend instead.
    if (static_cast<double>(std::fabs(hi - lo)) < 1e-5) return bend;
    bend.identity = false;
    // Amount 1 at strength 0.3 gives lo 0.2 and hi 0.8, hence k = 0.64 / 0.6 = 1.0667 and q =
    // 0.0711; the bend then maps 0.2 to 1.0667 - 0.2667 = 0.8.
    bend.k = (1.0f - lo) * hi / (hi - lo);
    bend.q = bend.k * (bend.k - 1.0f);
    return bend;
}

ToneCurve::ToneCurve()
{
    for (int c = 0; c < Channels; ++c) {
        // -1 stands for no selected point. The point maps start empty, which SampleRaw treats as
        // the identity.
        selectedX[c] = -1.0f;
        midtone[c] = contrast[c] = shadow[c] = highlight[c] = 0.0f;
    }
}

ToneCurve::ToneCurve(const ToneCurve& other) { CopyFrom(other); }

ToneCurve& ToneCurve::operator=(const ToneCurve& other)
{
    if (this != &other) CopyFrom(other);
    return *this;
}

// Bends are recomputed from the copied amounts, and segments are dropped rather than copied, so
// the first sampling of the copy rebuilds them.
void ToneCurve::CopyFrom(const ToneCurve& other)
{
    for (int c = 0; c < Channels; ++c) {
        controlPoints[c] = other.controlPoints[c];
        selectedX[c] = other.selectedX[c];
        midtone[c] = other.midtone[c];
        contrast[c] = other.contrast[c];
        shadow[c] = other.shadow[c];
        highlight[c] = other.highlight[c];
        UpdateBends(static_cast<enChannel>(c));
        segments[c].clear();
    }
    segmentsValid = false;
}

void ToneCurve::UpdateBends(enChannel c)
{
    if (!ValidChannel(c)) return;
    midtoneBend[c] = CurveBend::For(midtone[c], kMidtoneStrength);
    // The sign picks the strength: shadows bend harder when darkened, highlights harder when
    // lightened. Shadow +1 moves 0.36 to 0.64 on its own scale, while -1 moves 0.8 to 0.2.
    shadowBend[c] = CurveBend::For(shadow[c], shadow[c] > 0.0f ? kWeakSide : kStrongSide);
    highlightBend[c] = CurveBend::For(highlight[c], highlight[c] > 0.0f ? kStrongSide : kWeakSide);
}

void ToneCurve::Reset(enChannel which)
{
    for (int c = 0; c < Channels; ++c) {
        if (which != CHANNEL_ALL && which != c) continue;
        controlPoints[c].clear();
        selectedX[c] = -1.0f;
        midtone[c] = contrast[c] = shadow[c] = highlight[c] = 0.0f;
        midtoneBend[c] = highlightBend[c] = shadowBend[c] = CurveBend();
        segments[c].clear();
        // The map was just cleared, so operator[] creates the two identity points here.
        controlPoints[c][0.0f].y = 0.0f;
        controlPoints[c][1.0f].y = 1.0f;
    }
    segmentsValid = false;
}

void ToneCurve::AddControlPoint(enChannel c, float x, const ToneCurveControlPoint& point)
{
    if (!ValidChannel(c)) return;
    // A point already stored at exactly x is replaced.
    controlPoints[c][x] = point;
    segmentsValid = false;
}

float ToneCurve::RemoveControlPoint(enChannel c, float x, bool keepTwo)
{
    if (!ValidChannel(c)) return 0.0f;
    PointMap& points = controlPoints[c];
    const auto it = points.find(x);
    if (it == points.end()) return 0.0f;
    const float y = it->second.y;
    // The refusal still returns the point's level, so the return value does not tell whether the
    // point was removed. An x without a point returns 0.
    if (keepTwo && points.size() <= 2) return y;
    points.erase(it);
    segmentsValid = false;
    if (selectedX[c] == x) selectedX[c] = -1.0f;
    return y;
}

int ToneCurve::SelectControlPoint(enChannel c, float x)
{
    if (!ValidChannel(c)) return -1;
    // Passing -1 clears the selection; any other x must match a stored key exactly.
    if (controlPoints[c].count(x) != 0 || x == -1.0f) {
        selectedX[c] = x;
        return 0;
    }
    return -1;
}

bool ToneCurve::ControlPointIsSelected(enChannel c, float x) const { return ValidChannel(c) && selectedX[c] == x; }

ToneCurve::PointMap::const_iterator ToneCurve::GetLeftControlPoint(enChannel c, float x) const
{
    // The reference needs some map to bind to, so an invalid channel yields the end of channel 0's
    // map.
    const PointMap& points = controlPoints[ValidChannel(c) ? c : 0];
    if (!ValidChannel(c)) return points.end();
    const auto it = points.find(x);
    if (it == points.end() || it == points.begin()) return points.end();
    return std::prev(it);
}

bool ToneCurve::HasSecondCurve(enChannel c) const
{
    if (!ValidChannel(c)) return false;
    return midtone[c] != 0.0f || contrast[c] != 0.0f || shadow[c] != 0.0f || highlight[c] != 0.0f;
}

bool ToneCurve::DefaultCurve(enChannel c) const
{
    if (!ValidChannel(c)) return false;
    const PointMap& points = controlPoints[c];
    // The comparison is with the stored points, not the shape: an extra point at (0.5, 0.5)
    // already makes the result true.
    const bool identityPoints = points.size() == 2 && points.begin()->first == 0.0f &&
                                points.begin()->second.y == 0.0f && points.rbegin()->first == 1.0f &&
                                points.rbegin()->second.y == 1.0f;
    return !(identityPoints && !HasSecondCurve(c));
}

bool ToneCurve::CanAffectInput() const
{
    for (int c = 0; c < Channels; ++c)
        if (DefaultCurve(static_cast<enChannel>(c))) return true;
    return false;
}

// Fits n points with m = n - 1 cubics, solving for 4m coefficients at once. The equations are 3
// for the first segment, 4 for each later one and 1 for the far end: 4 points give 3 + 8 + 1 = 12.
// Input levels must differ, as map keys do, since two equal ones make the system singular.
// Segments are appended to out, so the caller clears it; fewer than two points append nothing.
void ToneCurve::CurveFromControlPoints(const std::vector<std::pair<float, ToneCurveControlPoint>>& points,
                                       std::vector<Cubic>& out)
{
    const int n = static_cast<int>(points.size());
    if (n < 2) return;
    const int m = n - 1;
    const int variables = 4 * m;
    Equations rows;
    rows.reserve(static_cast<size_t>(variables));
    auto next = [&rows, variables]() -> DynamicEquation<float>& {
        rows.push_back(std::make_shared<DynamicEquation<float>>(variables));
        return *rows.back();
    };
    auto x = [&points](int i) { return points[static_cast<size_t>(i)].first; };
    auto y = [&points](int i) { return points[static_cast<size_t>(i)].second.y; };

    {
        DynamicEquation<float>& e0 = next();
        SetValue(e0, 0, x(0), 1.0f);
        e0.rhs = y(0);
        DynamicEquation<float>& e1 = next();
        SetValue(e1, 0, x(1), 1.0f);
        e1.rhs = y(1);
        // Zero curvature at the first point; the right-hand side is 0 from construction. With just
        // two points this and the last equation force c = d = 0, a straight line.
        SetCurvature(next(), 0, x(0), 1.0f);
    }
    for (int k = 1; k < m; ++k) {
        DynamicEquation<float>& left = next();
        SetValue(left, k, x(k), 1.0f);
        left.rhs = y(k);
        DynamicEquation<float>& right = next();
        SetValue(right, k, x(k + 1), 1.0f);
        right.rhs = y(k + 1);
        // At an inner point the slopes of both neighbouring segments must agree, and then their
        // curvatures, so the joint shows no kink.
        DynamicEquation<float>& slope = next();
        SetSlope(slope, k - 1, x(k), -1.0f);
        SetSlope(slope, k, x(k), 1.0f);
        DynamicEquation<float>& curvature = next();
        SetCurvature(curvature, k - 1, x(k), -1.0f);
        SetCurvature(curvature, k, x(k), 1.0f);
    }
    SetCurvature(next(), m - 1, x(n - 1), 1.0f);

    Solve(rows);

    // After Solve the right-hand sides are in variable order, so rows 4k to 4k + 3 hold a, b, c
    // and d of segment k.
    for (int k = 0; k < m; ++k)
        out.push_back(Cubic{x(k), x(k + 1), rows[static_cast<size_t>(4 * k)]->rhs,
                            rows[static_cast<size_t>(4 * k + 1)]->rhs, rows[static_cast<size_t>(4 * k + 2)]->rhs,
                            rows[static_cast<size_t>(4 * k + 3)]->rhs});
}

void ToneCurve::InitCurve(enChannel c)
{
    if (!ValidChannel(c)) return;
    segments[c].clear();
    const std::vector<std::pair<float, ToneCurveControlPoint>> points(controlPoints[c].begin(),
                                                                      controlPoints[c].end());
    // A channel with fewer points keeps no segments: SampleRaw answers an empty one as the
    // identity and a single point as a constant.
    if (points.size() >= 2) CurveFromControlPoints(points, segments[c]);
    segmentsValid = true;
}

void ToneCurve::InitCurves()
{
    for (int c = 0; c < Channels; ++c) InitCurve(static_cast<enChannel>(c));
}

float ToneCurve::SampleRaw(enChannel c, float x)
{
    if (!ValidChannel(c)) return 0.0f;
    if (!segmentsValid) {
        InitCurves();
        segmentsValid = true;
    }
    const PointMap& points = controlPoints[c];
    if (points.empty()) {
        // A channel without points acts as the identity curve (0, 0), (1, 1).
        if (x <= 0.0f) return 0.0f;
        if (x >= 1.0f) return 1.0f;
        // Not a number fails both tests above and is the one value unequal to itself; it gives 0.
        return x == x ? x : 0.0f;
    }
    // Outside the outermost points the curve stays flat at their level instead of extending the
    // cubic.
    if (x <= points.begin()->first) return points.begin()->second.y;
    if (x >= points.rbegin()->first) return points.rbegin()->second.y;
    // Neighbouring segments share a boundary, and the left one answers there. The spline can
    // overshoot between points, hence the clamp.
    for (const Cubic& s : segments[c])
        if (s.x0 <= x && x <= s.x1) return Clamp01(((s.d * x + s.c) * x + s.b) * x + s.a);
    return 0.0f;
}

// Positive t blends v toward an S curve, negative t toward that curve's inverse; 0.5 stays put.
// For v = 0.25, t = 1 gives 0.125 and t = -1 gives sqrt(0.125) = 0.354. Both roots need v within
// [0, 1].
float ToneCurve::ApplyContrastTranform(float t, float v) const
{
    if (t > 0.0f) {
        const float s = v < 0.5f ? 2.0f * v * v : 1.0f - 2.0f * (1.0f - v) * (1.0f - v);
        v = v + t * (s - v);
    } else if (t < 0.0f) {
        const float r = v < 0.5f ? std::sqrt(v / 2.0f) : 1.0f - std::sqrt((1.0f - v) / 2.0f);
        v = v - t * (r - v);
    }
    return Clamp01(v);
}

// Stretches the levels below 0.5 to 0 to 1, bends them, halves the result and blends it in with a
// weight that falls smoothly from 1 at black to 0 at 0.5, so no step appears there. With amount 1,
// v = 0.18 gives s = 0.36, e = 0.32, w = 0.70 and a result of 0.279. The amount argument just
// switches the step on; its strength sits in shadowBend.
float ToneCurve::ApplyShadowTransform(enChannel c, float amount, float v) const
{
    if (amount == 0.0f || !(v < 0.5f) || !ValidChannel(c)) return v;
    const float s = 2.0f * v;
    const CurveBend& bend = shadowBend[c];
    const float e = bend.identity ? s / 2.0f : Clamp01(bend(s)) / 2.0f;
    const float w = v < 0.0f ? 1.0f : 1.0f - s * s * (3.0f - 2.0f * s);
    return Clamp01(v + w * (e - v));
}

float ToneCurve::ApplyMidtoneTransform(enChannel c, float amount, float v) const
{
    if (amount == 0.0f || !ValidChannel(c) || midtoneBend[c].identity) return v;
    return Clamp01(midtoneBend[c](v));
}

// Mirror of the shadow step for levels above 0.5, with a weight rising from 0 at 0.5 to 1 at
// white. With amount -1, v = 0.82 gives h = 0.64, g = 0.68 and a result of 0.721.
float ToneCurve::ApplyHighlightTranform(enChannel c, float amount, float v) const
{
    if (amount == 0.0f || !(v > 0.5f) || !ValidChannel(c)) return v;
    const float h = 2.0f * (v - 0.5f);
    const CurveBend& bend = highlightBend[c];
    const float g = bend.identity ? h / 2.0f + 0.5f : Clamp01(bend(h)) / 2.0f + 0.5f;
    const float w = v > 1.0f ? 1.0f : h * h * (3.0f - 2.0f * h);
    return Clamp01(v + w * (g - v));
}

float ToneCurve::Sample(enChannel c, float x)
{
    float v = SampleRaw(c, x);
    if (!ValidChannel(c)) return v;
    // The order matters because a later step tests the level an earlier one produced: midtone 1
    // lifts 0.4 to 0.914, which the highlight step then treats as a highlight.
    if (contrast[c] != 0.0f) v = ApplyContrastTranform(contrast[c], v);
    v = ApplyShadowTransform(c, shadow[c], v);
    v = ApplyMidtoneTransform(c, midtone[c], v);
    v = ApplyHighlightTranform(c, highlight[c], v);
    return v;
}

void ToneCurve::EnsurePoints(int c)
{
    // An eyedropper acts on what the channel shows; a channel without points shows the identity.
    if (controlPoints[c].empty()) {
        controlPoints[c][0.0f].y = 0.0f;
        controlPoints[c][1.0f].y = 1.0f;
    }
}

void ToneCurve::SetBlackPoint(const int rgb[3], int gray, bool masterOnly)
{
    for (int c = 0; c < Channels; ++c) {
        // masterOnly edits channel 0 from gray; otherwise red, green and blue are edited, with c -
        // 1 indexing rgb.
        if (masterOnly ? c != CHANNEL_MASTER : c == CHANNEL_MASTER) continue;
        const float level = static_cast<float>(masterOnly ? gray : rgb[c - 1]) / 255.0f;
        PointMap& points = controlPoints[c];
        selectedX[c] = -1.0f;
        // Of the existing points, the one with the highest input level survives as the white end.
        EnsurePoints(c);
        while (points.size() > 1) points.erase(points.begin());
        // The limit of 0.95 leaves room for the white end to its right.
        const float x = std::fmin(0.95f, level);
        const auto remaining = points.begin();
        // A white end at or below the new black point moves just right of it with its level kept:
        // for component 204, x is 0.8 and an end at 0.6 goes to 0.85. Its value is copied first
        // because erase destroys it.
        if (remaining->first <= x) {
            const ToneCurveControlPoint kept = remaining->second;
            points.erase(remaining);
            points[std::fmin(1.0f, x + 0.05f)] = kept;
        }
        points[x].y = 0.0f;
    }
    segmentsValid = false;
}

void ToneCurve::SetWhitePoint(const int rgb[3], int gray, bool masterOnly)
{
    for (int c = 0; c < Channels; ++c) {
        if (masterOnly ? c != CHANNEL_MASTER : c == CHANNEL_MASTER) continue;
        const float level = static_cast<float>(masterOnly ? gray : rgb[c - 1]) / 255.0f;
        PointMap& points = controlPoints[c];
        selectedX[c] = -1.0f;
        // Here the point with the lowest input level survives, as the black end.
        EnsurePoints(c);
        while (points.size() > 1) points.erase(std::prev(points.end()));
        const float x = std::fmax(0.05f, level);
        const auto remaining = points.begin();
        // A black end at or above the new white point moves 0.05 to its left, but not below 0: for
        // component 102, x is 0.4 and an end at 0.7 goes to 0.35.
        if (remaining->first >= x) {
            const ToneCurveControlPoint kept = remaining->second;
            points.erase(remaining);
            points[std::fmax(0.0f, x - 0.05f)] = kept;
        }
        points[x].y = 1.0f;
    }
    segmentsValid = false;
}

// Places one middle point per colour channel so that the picked colour comes out neutral. Between
// the ends (0, 0) and (1, 1), the colour (204, 153, 102) has mean 153, so red gets the point (0.8,
// 0.6), green (0.6, 0.6) and blue (0.4, 0.6).
void ToneCurve::SetGrayPoint(const int rgb[3])
{
    const float gray = static_cast<float>(rgb[0] + rgb[1] + rgb[2]) / 3.0f / 255.0f;
    for (int c = CHANNEL_RED; c <= CHANNEL_BLUE; ++c) {
        const float level = static_cast<float>(rgb[c - 1]) / 255.0f;
        PointMap& points = controlPoints[c];
        selectedX[c] = -1.0f;
        EnsurePoints(c);
        while (points.size() > 2) points.erase(std::next(points.begin()));
        const float xf = points.begin()->first, yf = points.begin()->second.y;
        const float xl = points.rbegin()->first, yl = points.rbegin()->second.y;
        float t = (level - xf) / (xl - xf);
        // With both ends at one input level equal to the picked one, the division is 0 / 0; t then
        // becomes 0.
        if (t != t) t = 0.0f;
        t = Clamp01(t);
        const float u = yf + t * (yl - yf);
        // Staying 5% away from both ends keeps the new point from overwriting one of them.
        const float r = Clamp(u, 0.05f, 0.95f);
        points[xf + r * (xl - xf)].y = yf + gray * (yl - yf);
    }
    segmentsValid = false;
}

FlattenedToneCurve ToneCurve::Flatten() const
{
    FlattenedToneCurve flat{};
    for (int c = 0; c < Channels; ++c) {
        int n = 0;
        // The map runs in ascending input level, so a channel with more than 25 points loses its
        // highest ones.
        for (auto it = controlPoints[c].begin(); it != controlPoints[c].end() && n < FlattenedToneCurve::MaxPoints;
             ++it, ++n)
            flat.points[c][n] = {it->first, it->second.y};
        flat.count[c] = n;
        flat.midtone[c] = midtone[c];
        flat.contrast[c] = contrast[c];
        flat.shadow[c] = shadow[c];
        flat.highlight[c] = highlight[c];
    }
    // Gives a channel with no point or a single one the two identity points.
    flat.Sanitize();
    return flat;
}

void ToneCurve::FlattenChannel(enChannel c, PointArray& points, int& count) const
{
    // An invalid channel returns with count 0 and the points array untouched.
    count = 0;
    if (!ValidChannel(c)) return;
    for (auto it = controlPoints[c].begin(); it != controlPoints[c].end() && count < FlattenedToneCurve::MaxPoints;
         ++it, ++count)
        points[count] = {it->first, it->second.y};
    FlattenedToneCurve::SanitizeCurve(points, count);
}

void ToneCurve::UnflattenChannel(enChannel c, const PointArray& points, const int& count)
{
    if (!ValidChannel(c)) return;
    controlPoints[c].clear();
    segments[c].clear();
    segmentsValid = false;
    const int n = count < FlattenedToneCurve::MaxPoints ? count : FlattenedToneCurve::MaxPoints;
    // The map sorts the points and merges equal input levels, the last one winning: (0.5, 0.2)
    // followed by (0.5, 0.8) leaves 0.8. A count of 0 or below leaves the channel empty.
    for (int i = 0; i < n; ++i) controlPoints[c][points[i].x].y = points[i].y;
}

void ToneCurve::Unflatten(const FlattenedToneCurve& flat, enChannel which)
{
    for (int c = 0; c < Channels; ++c) {
        if (which != CHANNEL_ALL && which != c) continue;
        UnflattenChannel(static_cast<enChannel>(c), flat.points[c], flat.count[c]);
        midtone[c] = flat.midtone[c];
        contrast[c] = flat.contrast[c];
        shadow[c] = flat.shadow[c];
        highlight[c] = flat.highlight[c];
        // Must follow the amounts, from which the bends are computed.
        UpdateBends(static_cast<enChannel>(c));
    }
}
