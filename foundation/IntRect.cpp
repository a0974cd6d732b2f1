/*
 * Does the arithmetic of both rectangle types: scaling, fitting, nearest and mirrored points, edge
 * distances and rotated bounds. The integer point calls take right - 1 and bottom - 1 as the last
 * valid coordinates, not the open edges. Mirroring ends in the same clamp as the nearest-point
 * calls, and integer rotation goes through DoubleRect, which bounds the four turned corners.
 */
#include "foundation/IntRect.h"

#include <algorithm>
#include <cmath>

const IntRect& IntRect::Empty()
{
    static const IntRect empty(0, 0, 0, 0);
    return empty;
}

void IntRect::Normalize()
{
    if (bottom < top) std::swap(top, bottom);
    if (right < left) std::swap(left, right);
}

IntRect IntRect::Union(const IntRect& r) const
{
    // An empty operand is left out, or its zeros would pull the bounds to the origin: {0, 0, 0, 0}
    // with [50, 60) would give [0, 60).
    if (IsEmpty()) return r;
    if (r.IsEmpty()) return *this;
    return IntRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom));
}

bool IntRect::EnclosedBy(IntRect outer) const
{
    if (IsEmpty()) return true;
    return top >= outer.top && left >= outer.left && bottom <= outer.bottom && right <= outer.right;
}

IntRect IntRect::ScaledWithRounding(double s) const
{
    // Halves round upward for negative values too, -2.5 to -2. Each edge is rounded alone, so
    // neighbours that share an edge still share it afterwards.
    auto r = [s](int v) { return static_cast<int>(std::floor(v * s + 0.5)); };
    return IntRect(r(left), r(top), r(right), r(bottom));
}

void IntRect::ZoomIn(int n)
{
    left *= n;
    top *= n;
    // The last pixel is scaled, not the open edge: [2, 5) at n = 4 becomes [8, 17), since pixel 4
    // lands on 16.
    right = n * (right - 1) + 1;
    bottom = n * (bottom - 1) + 1;
}

void IntRect::ZoomOut(int n)
{
    // For coordinates of zero or more this rounds up and undoes ZoomIn: [8, 17) at n = 4 gives 2
    // and 20 / 4 = 5.
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    right = (right + n - 1) / n;
    bottom = (bottom + n - 1) / n;
}

void IntRect::ZoomOutSafe(int n)
{
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    // Rounding the far edges down keeps only pixels whose whole source block is covered: [3, 10)
    // at n = 4 becomes [1, 2), source pixels 4 to 7.
    right /= n;
    bottom /= n;
}

void IntRect::ZoomOutSafe(int n, const IntRect& bound)
{
    ZoomOut(n);
    // A last partial block survives unless bound ends inside it: right 10 at n = 4 gives 3, kept
    // for bound.right 12 but cut to 2 for 10.
    right = std::min(right, bound.right / n);
    bottom = std::min(bottom, bound.bottom / n);
}

void IntRect::CenterOn(const IntRect& r)
{
    // Compares the midpoints between first and last pixel; the cast drops the fraction. Centring
    // [0, 5) on [0, 10) needs 4.5 - 2 = 2.5 and moves by 2.
    const int dx = static_cast<int>(((r.right - 1 - r.left) * 0.5 + r.left) - ((right - 1 - left) * 0.5 + left));
    const int dy = static_cast<int>(((r.bottom - 1 - r.top) * 0.5 + r.top) - ((bottom - 1 - top) * 0.5 + top));
    Offset(Vector2<int>(dx, dy));
}

void IntRect::FitInside(const IntRect& r)
{
    if (top < r.top) Offset(Vector2<int>(0, r.top - top));
    if (bottom > r.bottom) Offset(Vector2<int>(0, -(bottom - r.bottom)));
    if (left < r.left) Offset(Vector2<int>(r.left - left, 0));
    if (right > r.right) Offset(Vector2<int>(-(right - r.right), 0));
    // Shifting cannot fit a larger rectangle: [0, 20) against [5, 15) goes to [5, 25), then [-5,
    // 15), and only this clip makes it [5, 15).
    Intersect(r);
}

template <typename V>
static V ClampInside(const IntRect& r, const V& p)
{
    using T = decltype(p.x);
    T x = p.x, y = p.y;
    if (x < r.left) x = static_cast<T>(r.left);
    else if (x > r.right - 1) x = static_cast<T>(r.right - 1);
    if (y < r.top) y = static_cast<T>(r.top);
    else if (y > r.bottom - 1) y = static_cast<T>(r.bottom - 1);
    return V(x, y);
}

Vector2<double> IntRect::NearestInside(const Vector2<double>& p) const { return ClampInside(*this, p); }
Vector2<float> IntRect::NearestInside(const Vector2<float>& p) const { return ClampInside(*this, p); }

template <typename V>
static V Reflect(const IntRect& r, const V& p)
{
    using T = decltype(p.x);
    T x = p.x, y = p.y;
    // Mirrors about the edge pixel itself, so that pixel is not repeated: with left = 0, -3
    // becomes 3.
    if (x < r.left) x = static_cast<T>(2 * r.left) - x;
    else if (x > r.right - 1) x = static_cast<T>(2 * (r.right - 1)) - x;
    if (y < r.top) y = static_cast<T>(2 * r.top) - y;
    else if (y > r.bottom - 1) y = static_cast<T>(2 * (r.bottom - 1)) - y;
    // One reflection can overshoot the far side: in [0, 10), -25 becomes 25, which the clamp
    // brings to 9.
    return ClampInside(r, V(x, y));
}

Vector2<int> IntRect::ReflectInside(const Vector2<int>& p) const { return Reflect(*this, p); }
Vector2<float> IntRect::ReflectInside(const Vector2<float>& p) const { return Reflect(*this, p); }
Vector2<double> IntRect::ReflectInside(const Vector2<double>& p) const { return Reflect(*this, p); }

bool IntRect::InsideForInterpolation(const Vector2<fixdec>& p) const
{
    // raw holds 65536 steps per pixel. Widening before the product matters, as int would overflow
    // from coordinate 32768 on.
    const int64_t l = static_cast<int64_t>(left) * 65536, r = static_cast<int64_t>(right - 1) * 65536;
    const int64_t t = static_cast<int64_t>(top) * 65536, b = static_cast<int64_t>(bottom - 1) * 65536;
    return l <= p.x.raw && p.x.raw < r && t <= p.y.raw && p.y.raw < b;
}

double IntRect::From_Edge(Vector2<double> p) const
{
    return std::min(std::min(std::abs(p.x - left), std::abs(p.x - (right - 1))),
                    std::min(std::abs(p.y - top), std::abs(p.y - (bottom - 1))));
}

double IntRect::From_Edge_Signed(Vector2<double> p) const
{
    // Turns negative once p passes any edge line: in [0, 10) on both axes, (3, 5) gives 3 and (-2,
    // 5) gives -2.
    return std::min(std::min(p.x - left, (right - 1) - p.x), std::min(p.y - top, (bottom - 1) - p.y));
}

void IntRect::RotateAndBound(double angle, const Vector2<int>& centre)
{
    DoubleRect d(left, top, right, bottom);
    d.RotateAndBound(angle, Vector2<double>(centre.x, centre.y));
    left = static_cast<int>(std::floor(d.upperLeft.x));
    top = static_cast<int>(std::floor(d.upperLeft.y));
    right = static_cast<int>(std::ceil(d.lowerRight.x));
    bottom = static_cast<int>(std::ceil(d.lowerRight.y));
}

void Rect_Entry(IntRect* r, Vector2<double>* dir, Vector2<double>* out)
{
    const double cx = (r->right - r->left - 1) * 0.5 + r->left;
    const double cy = (r->bottom - r->top - 1) * 0.5 + r->top;
    double ty, tx;
    // A nearly horizontal direction does not reach the top or bottom edge, so a huge negative
    // value lets the other axis win the maximum below.
    if (std::abs(dir->y) < 1e-10) ty = -1e10;
    else ty = dir->y > 0 ? (r->top - cy) / dir->y : (r->bottom - cy) / dir->y;
    if (std::abs(dir->x) < 1e-10) tx = -1e10;
    else tx = dir->x > 0 ? (r->left - cx) / dir->x : (r->right - cx) / dir->x;
    // The later of the two crossings is where the line enters; the extra 0.1 of dir steps inside.
    // For [0, 11) on both axes and dir (1, 0), tx = -5, t = -4.9 and the point is (0.1, 5).
    const double t = std::max(tx, ty) + 0.1;
    *out = Vector2<double>(cx + t * dir->x, cy + t * dir->y);
}

// ---- DoubleRect ----

void DoubleRect::MakeEmpty() { upperLeft = lowerRight = Vector2<double>(0, 0); }

void DoubleRect::Expand(double dx, double dy)
{
    upperLeft.x -= dx;
    upperLeft.y -= dy;
    lowerRight.x += dx;
    lowerRight.y += dy;
}

DoubleRect DoubleRect::Expanded(double dx, double dy) const
{
    DoubleRect c(*this);
    c.Expand(dx, dy);
    return c;
}

void DoubleRect::Intersect(const DoubleRect& r)
{
    upperLeft.x = std::max(upperLeft.x, r.upperLeft.x);
    upperLeft.y = std::max(upperLeft.y, r.upperLeft.y);
    lowerRight.x = std::min(lowerRight.x, r.lowerRight.x);
    lowerRight.y = std::min(lowerRight.y, r.lowerRight.y);
    if (IsEmpty()) MakeEmpty();
}

DoubleRect DoubleRect::Intersection(const DoubleRect& r) const
{
    DoubleRect c(*this);
    c.Intersect(r);
    return c;
}

DoubleRect DoubleRect::Union(const DoubleRect& r) const
{
    auto empty = [](const DoubleRect& d) { return d.lowerRight.x <= d.upperLeft.x || d.upperLeft.y >= d.lowerRight.y; };
    if (empty(*this)) return r;
    if (empty(r)) return *this;
    return DoubleRect(std::min(upperLeft.x, r.upperLeft.x), std::min(upperLeft.y, r.upperLeft.y),
                      std::max(lowerRight.x, r.lowerRight.x), std::max(lowerRight.y, r.lowerRight.y));
}

bool DoubleRect::Inside(const Vector2<double>& p) const
{
    return upperLeft.x <= p.x && p.x < lowerRight.x && upperLeft.y <= p.y && p.y < lowerRight.y;
}

bool DoubleRect::Inside(const Vector2<float>& p) const
{
    return Inside(Vector2<double>(p.x, p.y));
}

void DoubleRect::GrowToEncompass(const Vector2<double>& p)
{
    upperLeft.x = std::min(upperLeft.x, p.x);
    upperLeft.y = std::min(upperLeft.y, p.y);
    lowerRight.x = std::max(lowerRight.x, p.x);
    lowerRight.y = std::max(lowerRight.y, p.y);
}

void DoubleRect::RotateAndBound(double angle)
{
    RotateAndBound(angle, Vector2<double>((upperLeft.x + lowerRight.x) / 2, (upperLeft.y + lowerRight.y) / 2));
}

void DoubleRect::RotateAndBound(double angle, const Vector2<double>& centre)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // Copied first, because the loop overwrites the corners they are built from.
    const Vector2<double> corners[4] = {{upperLeft.x, upperLeft.y}, {lowerRight.x, upperLeft.y},
                                        {upperLeft.x, lowerRight.y}, {lowerRight.x, lowerRight.y}};
    for (int i = 0; i < 4; ++i) {
        const double dx = corners[i].x - centre.x, dy = corners[i].y - centre.y;
        const Vector2<double> p(dx * c - dy * s + centre.x, dx * s + dy * c + centre.y);
        if (i == 0) {
            // The first turned corner replaces the old bounds, which GrowToEncompass would
            // otherwise keep. As this overwrites both corners, centre must not refer to either of
            // them.
            upperLeft = lowerRight = p;
        } else {
            GrowToEncompass(p);
        }
    }
}
