/*
 * Keeps a rectangle as two double corners that can be grown, clipped, merged and turned.
 * IntRect::RotateAndBound copies its edges into one, turns it here and rounds the result outward.
 * A rectangle with no width or no height counts as empty.
 */
#pragma once

#include "foundation/Vector2.h"

// Half-open rectangle over doubles, used for rotated bounds.
struct DoubleRect {
    Vector2<double> upperLeft;
    Vector2<double> lowerRight;

    DoubleRect() = default;
    DoubleRect(double l, double t, double r, double b) : upperLeft(l, t), lowerRight(r, b) {}
    DoubleRect(const Vector2<double>& ul, const Vector2<double>& lr) : upperLeft(ul), lowerRight(lr) {}

    double Left() const { return upperLeft.x; }
    double Top() const { return upperLeft.y; }
    double Right() const { return lowerRight.x; }
    double Bottom() const { return lowerRight.y; }

    bool operator==(const DoubleRect& o) const { return upperLeft == o.upperLeft && lowerRight == o.lowerRight; }

    void MakeEmpty();
    bool IsEmpty() const { return upperLeft.x >= lowerRight.x || upperLeft.y >= lowerRight.y; }
    void Expand(double d) { Expand(d, d); }
    void Expand(double dx, double dy);
    DoubleRect Expanded(double d) const { return Expanded(d, d); }
    DoubleRect Expanded(double dx, double dy) const;
    void Intersect(const DoubleRect& r);
    DoubleRect Intersection(const DoubleRect& r) const;
    DoubleRect Union(const DoubleRect& r) const;
    bool Inside(const Vector2<double>& p) const;
    bool Inside(const Vector2<float>& p) const;
    // The current corners count as already covered, so start from a first point and not from
    // MakeEmpty, whose (0, 0) would stay within the bounds.
    void GrowToEncompass(const Vector2<double>& p);
    void RotateAndBound(double angle);
    void RotateAndBound(double angle, const Vector2<double>& centre);
};
