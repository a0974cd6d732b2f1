/*
 * Describes pixel rectangles and the operations on them: clipping, merging, moving, scaling, point
 * tests and tiling. Intersect, Expand and Offset change the object, while Intersection, Expanded
 * and OffsetEx apply them to a copy. Clipping turns an empty outcome into zeros, and Overlaps
 * relies on the same path. Constructors do not check their input, so edges may be reversed until
 * Normalize swaps them, and such a rectangle counts as empty.
 */
#pragma once

#include <vector>

#include "foundation/DoubleRect.h"
#include "foundation/Vector2.h"

// Half-open rectangle [left, right) x [top, bottom) in absolute pixel coordinates, y down.
// An empty result of a clip is always stored as {0, 0, 0, 0}.
struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr IntRect() = default;
    constexpr IntRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr IntRect(const Vector2<int>& upperLeft, const Vector2<int>& lowerRight)
        : left(upperLeft.x), top(upperLeft.y), right(lowerRight.x), bottom(lowerRight.y) {}

    static const IntRect& Empty();

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    Vector2<int> UpperLeft() const { return Vector2<int>(left, top); }
    Vector2<int> LowerRight() const { return Vector2<int>(right, bottom); }
    Vector2<int> Size() const { return Vector2<int>(right - left, bottom - top); }
    // Pixels covered; 0 for an empty rectangle.
    long long Area() const { return IsEmpty() ? 0 : static_cast<long long>(Width()) * Height(); }

    void Set(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void Set(const Vector2<int>& ul, const Vector2<int>& lr) { Set(ul.x, ul.y, lr.x, lr.y); }
    void Set(const IntRect& r) { *this = r; }
    // Moves this corner alone, so the size changes. SetSize measures from the current upper left
    // and therefore has to come after it.
    void SetUpperLeft(const Vector2<int>& ul) { left = ul.x; top = ul.y; }
    void SetLowerRight(const Vector2<int>& lr) { right = lr.x; bottom = lr.y; }
    void SetSize(const Vector2<int>& s) { right = left + s.x; bottom = top + s.y; }
    void MakeEmpty() { Set(0, 0, 0, 0); }

    bool IsEmpty() const { return left >= right || top >= bottom; }
    bool AtOrigin() const { return left == 0 && top == 0; }
    // Compares coordinates, so two empty rectangles with different edges are unequal; emptied clip
    // results do equal Empty().
    bool operator==(const IntRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const IntRect& r) const { return !(*this == r); }

    void Normalize();
    void Intersect(const IntRect& r)
    {
        if (r.left > left) left = r.left;
        if (r.top > top) top = r.top;
        if (r.right < right) right = r.right;
        if (r.bottom < bottom) bottom = r.bottom;
        // Disjoint inputs leave reversed edges at this point, such as [20, 10), and with them a
        // negative width.
        if (IsEmpty()) MakeEmpty();
    }
    IntRect Intersection(const IntRect& r) const
    {
        IntRect c(*this);
        c.Intersect(r);
        return c;
    }
    IntRect Union(const IntRect& r) const;
    // Touching edges do not overlap: [0, 5) and [5, 9) share no pixel.
    bool Overlaps(IntRect r) const { return !Intersection(r).IsEmpty(); }
    bool EnclosedBy(IntRect outer) const;

    void Expand(int n) { Expand(n, n); }
    // Negative amounts shrink. Shrinking too far leaves reversed edges, not the zeros a clip would
    // store.
    void Expand(int dx, int dy) { left -= dx; top -= dy; right += dx; bottom += dy; }
    void Expand(const Vector2<int>& d) { Expand(d.x, d.y); }
    IntRect Expanded(int n) const { return Expanded(n, n); }
    IntRect Expanded(int dx, int dy) const
    {
        IntRect c(*this);
        c.Expand(dx, dy);
        return c;
    }
    IntRect Expanded(const Vector2<int>& d) const { return Expanded(d.x, d.y); }

    void Offset(const Vector2<int>& v) { left += v.x; right += v.x; top += v.y; bottom += v.y; }
    IntRect OffsetEx(const Vector2<int>& v) const
    {
        IntRect c(*this);
        c.Offset(v);
        return c;
    }
    IntRect OffsetToOrigin() const { return IntRect(0, 0, right - left, bottom - top); }

    void Scale(int n) { Scale(n, n); }
    // Multiplies the open edges, so each pixel becomes a full block: [2, 5) by 4 is [8, 20), where
    // ZoomIn gives [8, 17).
    void Scale(int sx, int sy) { left *= sx; right *= sx; top *= sy; bottom *= sy; }
    void Divide(int n) { Divide(n, n); }
    // Drops fractions toward zero: [0, 10) by 4 is [0, 2), without the last partial block. The
    // divisors must not be zero.
    void Divide(int sx, int sy) { left /= sx; right /= sx; top /= sy; bottom /= sy; }
    IntRect ScaledWithRounding(double s) const;
    void ZoomIn(int n);
    void ZoomOut(int n);
    void ZoomOutSafe(int n);
    void ZoomOutSafe(int n, const IntRect& bound);
    void CenterOn(const IntRect& r);
    void FitInside(const IntRect& r);

    Vector2<int> NearestInside(const Vector2<int>& p) const
    {
        const int cx = p.x < left ? left : (p.x < right - 1 ? p.x : right - 1);
        const int cy = p.y < top ? top : (p.y < bottom - 1 ? p.y : bottom - 1);
        return Vector2<int>(cx, cy);
    }
    Vector2<double> NearestInside(const Vector2<double>& p) const;
    Vector2<float> NearestInside(const Vector2<float>& p) const;
    Vector2<int> ReflectInside(const Vector2<int>& p) const;
    Vector2<float> ReflectInside(const Vector2<float>& p) const;
    Vector2<double> ReflectInside(const Vector2<double>& p) const;

    bool InsideForInterpolation(const Vector2<double>& p) const
    {
        // Interpolation also reads the next pixel to the right and below, so the last column and
        // row are excluded: in [0, 10), x = 8.9 passes and 9 does not.
        return left <= p.x && p.x < right - 1 && top <= p.y && p.y < bottom - 1;
    }
    bool InsideForInterpolation(const Vector2<float>& p) const
    {
        return left <= p.x && p.x < right - 1 && top <= p.y && p.y < bottom - 1;
    }
    bool InsideForInterpolation(const Vector2<double>& p, int n) const
    {
        // n is the number of pixels needed on each side of p. For n = 2 in [0, 10), x runs from 1
        // to below 8, so floor(x) - 1 to floor(x) + 2 exist; n = 1 equals the test above.
        return left + n - 1 <= p.x && p.x < right - n && top + n - 1 <= p.y && p.y < bottom - n;
    }
    bool InsideForInterpolation(const Vector2<fixdec>& p) const;

    double From_Edge(Vector2<double> p) const;
    double From_Edge_Signed(Vector2<double> p) const;
    void RotateAndBound(double angle, const Vector2<int>& centre);

    // Tiling.
    std::vector<IntRect> DivideIntoBlocks(int size) const;
    // The list has exactly n entries, but some may be empty, so a caller handing them out by index
    // must expect pieces without pixels.
    std::vector<IntRect> DivideIntoSquares(unsigned n) const;
    std::vector<IntRect> DivideIntoHorizontalStrips(unsigned n) const;
    static std::vector<IntRect> NotCovered(const IntRect& a, const IntRect& b);
    void TightCalculationArea(const IntRect& r, const int& margin);
    std::vector<IntRect> WrapInTile(const IntRect& r) const;
    Vector2<double> DifferenceInTile(const Vector2<double>& a, const Vector2<double>& b) const;
    double DistanceSquaredInTile(const Vector2<double>& a, const Vector2<double>& b) const;
    Vector2<double> NearestInTile(const Vector2<double>& a, const Vector2<double>& b) const;
    static void Test();
};

int Blocks_in_Area(const IntRect* area, int size);
// Begin with an empty block and keep area and size the same between calls; an empty block
// afterwards means the walk is over.
void Calculate_Next_Block(const IntRect& area, IntRect& block, int size);
void Rect_Entry(IntRect* r, Vector2<double>* dir, Vector2<double>* out);
