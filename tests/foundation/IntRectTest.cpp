/*
 * Pins down the integer and floating-point rectangles on small cases with hand-worked results.
 * Rectangles are half open: left and top belong to them, right and bottom do not, so 0..10 holds
 * the pixels 0 to 9. The tests cover emptiness, clipping, union, mirroring, zooming, moving,
 * interpolation limits and rotation, with rounding and empty input as the main edge cases. Several
 * operations change the rectangle in place, so the tests assign a new one between steps.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/IntRect.h"

namespace {

// A failure is reported at the line in this helper, not at the caller, so the printed edges help
// to tell which check it was.
void ExpectRect(const IntRect& r, int l, int t, int rt, int b)
{
    EXPECT_EQ(r, IntRect(l, t, rt, b)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

TEST(IntRect, ClipsToCanonicalEmpty)
{
    const IntRect a(0, 0, 10, 10);
    // The rectangles touch at x = 10 but share no pixel. The result is 0,0,0,0, not the leftover
    // edges 10,0,10,10.
    ExpectRect(a.Intersection(IntRect(10, 0, 20, 10)), 0, 0, 0, 0);
    ExpectRect(a.Intersection(IntRect(20, 20, 30, 30)), 0, 0, 0, 0);
    EXPECT_FALSE(a.Overlaps(IntRect(10, 0, 20, 10)));
    EXPECT_FALSE(a.Overlaps(IntRect(20, 20, 30, 30)));
    ExpectRect(a.Intersection(IntRect(5, -5, 15, 5)), 5, 0, 10, 5);
    EXPECT_TRUE(IntRect::Empty().IsEmpty());
    EXPECT_EQ(IntRect::Empty(), IntRect(0, 0, 0, 0));
}

TEST(IntRect, EmptinessAndEnclosure)
{
    const IntRect thin(5, 5, 5, 9);
    EXPECT_TRUE(thin.IsEmpty());
    // An empty rectangle counts as enclosed even by one that lies far away.
    EXPECT_TRUE(thin.EnclosedBy(IntRect(100, 100, 101, 101)));
    EXPECT_TRUE(IntRect(1, 1, 4, 4).EnclosedBy(IntRect(0, 0, 4, 4)));
    EXPECT_FALSE(IntRect(1, 1, 5, 4).EnclosedBy(IntRect(0, 0, 4, 4)));
    // Two differently stored empty rectangles are not equal.
    EXPECT_NE(IntRect(5, 5, 5, 9), IntRect(0, 0, 0, 0));
}

TEST(IntRect, UnionReturnsArgumentWhenThisIsEmpty)
{
    // An empty rectangle hands back the argument unchanged, even when that is empty and inverted
    // itself.
    ExpectRect(IntRect(0, 0, 0, 0).Union(IntRect(3, 3, 1, 1)), 3, 3, 1, 1);
    ExpectRect(IntRect(1, 2, 3, 4).Union(IntRect(3, 3, 1, 1)), 1, 2, 3, 4);
    ExpectRect(IntRect(1, 2, 3, 4).Union(IntRect(-1, 3, 2, 9)), -1, 2, 3, 9);
}

TEST(IntRect, NearestAndReflectInside)
{
    const IntRect r(0, 0, 10, 10);
    EXPECT_EQ(r.NearestInside(Vector2<int>(-3, 12)), Vector2<int>(0, 9));
    EXPECT_EQ(r.NearestInside(Vector2<int>(4, 4)), Vector2<int>(4, 4));
    struct Case {
        // Mirroring turns around the edge pixel without repeating it: 10 is one past pixel 9 and
        // lands on 8. -25 mirrors to 25, beyond the other edge, and ends on the last pixel 9,
        // where mirroring on would give 7.
        int x, y, ex, ey;
    } cases[] = {{-2, 3, 2, 3}, {11, 3, 7, 3}, {10, 3, 8, 3}, {-25, 3, 9, 3}, {3, -1, 3, 1}, {3, 12, 3, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.ReflectInside(Vector2<int>(c.x, c.y)), Vector2<int>(c.ex, c.ey)) << c.x << "," << c.y;
        const Vector2<double> d = r.ReflectInside(Vector2<double>(c.x, c.y));
        EXPECT_DOUBLE_EQ(d.x, c.ex);
        EXPECT_DOUBLE_EQ(d.y, c.ey);
    }
    const Vector2<double> n = r.NearestInside(Vector2<double>(9.5, -0.5));
    // The limit is the last pixel 9 for fractional points too, so 9.5 is pulled back.
    EXPECT_DOUBLE_EQ(n.x, 9);
    EXPECT_DOUBLE_EQ(n.y, 0);
}

TEST(IntRect, ZoomAndScale)
{
    IntRect r(0, 0, 5, 7);
    r.ZoomOut(2);
    // Right and bottom round up so that a partly covered pixel stays: (5 + 1) / 2 = 3 and (7 + 1)
    // / 2 = 4.
    ExpectRect(r, 0, 0, 3, 4);
    r = IntRect(-4, 0, 2, 2);
    r.ZoomOut(2);
    EXPECT_EQ(r.left, -1);  // (-4 + 1) / 2 truncates toward zero
    r = IntRect(0, 0, 3, 3);
    r.ZoomIn(2);
    // The last pixel 2 moves to 4, so the end is 5 and not 6.
    ExpectRect(r, 0, 0, 5, 5);
    r = IntRect(1, 1, 5, 5);
    r.ZoomOutSafe(2);
    // Here the edges round inward: 1 / 2 goes up to 1 and 5 / 2 down to 2.
    ExpectRect(r, 1, 1, 2, 2);
    r = IntRect(1, 1, 9, 9);
    r.ZoomOutSafe(2, IntRect(0, 0, 7, 8));
    // The same as clipping to the bound first: 7 / 2 = 3 and 8 / 2 = 4.
    ExpectRect(r, 1, 1, 3, 4);
    // Halves round up: 0.5 becomes 1 and 1.5 becomes 2.
    ExpectRect(IntRect(1, 1, 3, 3).ScaledWithRounding(0.5), 1, 1, 2, 2);
    r = IntRect(1, 2, 3, 4);
    r.Scale(2, 3);
    ExpectRect(r, 2, 6, 6, 12);
    r.Divide(2, 3);
    ExpectRect(r, 1, 2, 3, 4);
}

TEST(IntRect, MovingAndFitting)
{
    IntRect r(0, 0, 4, 4);
    r.CenterOn(IntRect(10, 10, 20, 20));
    ExpectRect(r, 13, 13, 17, 17);
    r = IntRect(-5, 8, 5, 18);
    r.FitInside(IntRect(0, 0, 20, 12));
    // Moved by 5 and -6 with its size kept; the next case is too wide to fit and is cut to 20.
    ExpectRect(r, 0, 2, 10, 12);
    r = IntRect(0, 0, 30, 5);
    r.FitInside(IntRect(0, 0, 20, 12));
    ExpectRect(r, 0, 0, 20, 5);
    r = IntRect(5, 1, 2, 3);
    r.Normalize();
    ExpectRect(r, 2, 1, 5, 3);
    ExpectRect(IntRect(3, 4, 8, 9).OffsetToOrigin(), 0, 0, 5, 5);
    ExpectRect(IntRect(3, 4, 8, 9).OffsetEx(Vector2<int>(-3, 1)), 0, 5, 5, 10);
    ExpectRect(IntRect(3, 4, 8, 9).Expanded(1, 2), 2, 2, 9, 11);
}

TEST(IntRect, InterpolationAndEdges)
{
    const IntRect r(0, 0, 10, 10);
    // Interpolation also reads the next pixel: 8.99 needs 8 and 9, while 9 would need 10.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(8.99, 0)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(9, 0)));
    // The results for 2 fit a reach of one pixel before and two after: 1 reads 0 to 3, while 8
    // would read up to 10.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(1, 1), 2));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(0.5, 1), 2));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(8, 1), 2));
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromInt(8), fixdec::FromInt(0))));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromInt(9), fixdec::FromInt(0))));
    EXPECT_DOUBLE_EQ(r.From_Edge(Vector2<double>(-2, 5)), 2);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(-2, 5)), -2);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(3, 5)), 3);
}

TEST(Rectangles, RotatedBoundsAndRayEntry)
{
    DoubleRect d(0, 0, 4, 2);
    d.RotateAndBound(M_PI / 2);
    // A quarter turn about the centre (2, 1) swaps the sides: 2 wide gives 1..3, 4 high gives
    // -1..3.
    EXPECT_NEAR(d.Left(), 1, 1e-9);
    EXPECT_NEAR(d.Top(), -1, 1e-9);
    EXPECT_NEAR(d.Right(), 3, 1e-9);
    EXPECT_NEAR(d.Bottom(), 3, 1e-9);

    IntRect i(0, 0, 4, 2);
    i.RotateAndBound(M_PI / 2, Vector2<int>(2, 1));
    // floor and ceil of {1,-1,3,3}, which may be off by the rounding of cos(pi/2)
    EXPECT_TRUE(i.left == 1 || i.left == 0);
    EXPECT_TRUE(i.top == -1 || i.top == -2);
    EXPECT_TRUE(i.right == 3 || i.right == 4);
    EXPECT_TRUE(i.bottom == 3 || i.bottom == 4);

    IntRect r(0, 0, 11, 11);
    Vector2<double> dir(1, 0), out;
    Rect_Entry(&r, &dir, &out);
    // The point lies a tenth of a pixel inside the left edge, at the middle row 5.
    EXPECT_NEAR(out.x, 0.1, 1e-12);
    EXPECT_NEAR(out.y, 5, 1e-12);

    DoubleRect u = DoubleRect(0, 0, 0, 0).Union(DoubleRect(1, 1, 2, 2));
    // The empty rectangle at the origin does not stretch the union to 0,0.
    EXPECT_EQ(u, DoubleRect(1, 1, 2, 2));
    EXPECT_TRUE(DoubleRect(0, 0, 1, 1).Inside(Vector2<double>(0, 0.5)));
    EXPECT_FALSE(DoubleRect(0, 0, 1, 1).Inside(Vector2<double>(1, 0.5)));
}

}  // namespace
