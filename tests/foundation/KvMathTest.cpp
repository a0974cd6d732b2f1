/*
 * Checks the arithmetic helpers of KvMath.h mostly at their edges: negative, zero and NaN input,
 * exact powers of two, and equations that lose their leading term. Expected values are literals,
 * except that the integer square root is also compared with the floating-point one over a range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/KvMath.h"

namespace {

TEST(KvMath, Modulo)
{
    // The C++ remainder of -7 by 3 is -1; adding the modulus brings it to 2.
    EXPECT_EQ(Positive_iMod(-7, 3), 2);
    EXPECT_EQ(Positive_iMod(7, 3), 1);
    EXPECT_EQ(Positive_iMod(-6, 3), 0);
    EXPECT_FLOAT_EQ(Positive_fMod(-0.5f, 2.f), 1.5f);
    EXPECT_FLOAT_EQ(Positive_fMod(4.f, 2.f), 0.f);
    EXPECT_GE(Positive_fMod(-1e-9f, 2.f), 0.f);
    // In float, -1e-9 + 2 rounds to 2 itself, so merely adding the modulus would break this upper
    // bound.
    EXPECT_LT(Positive_fMod(-1e-9f, 2.f), 2.f);
    EXPECT_DOUBLE_EQ(Positive_Mod(-30, 360), 330);
    EXPECT_DOUBLE_EQ(Positive_Mod(360, 360), 0);
    // A result closer to the modulus than 1e-6 is held at modulus minus 1e-6.
    EXPECT_DOUBLE_EQ(Positive_Mod(360 - 1e-7, 360), 360 - 1e-6);
    EXPECT_TRUE(std::isnan(Positive_Mod(NAN, 360)));
}

TEST(KvMath, PowersAndLogs)
{
    struct Case {
        int a, floor, ceil, lower, higher;
        bool pow2;
    } cases[] = {{0, -1, -1, 0, 0, false},   {-4, -1, -1, 0, 0, false},         {1, 0, 0, 1, 1, true},
                 {3, 1, 2, 2, 4, false},     {1000, 9, 10, 512, 1024, false},   {1024, 10, 10, 1024, 1024, true},
                 {1 << 30, 30, 30, 1 << 30, 1 << 30, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(Log2Floor(c.a), c.floor) << c.a;
        EXPECT_EQ(Log2Ceil(c.a), c.ceil) << c.a;
        EXPECT_EQ(NearestPowerOf2Lower(c.a), c.lower) << c.a;
        EXPECT_EQ(NearestPowerOf2Higher(c.a), c.higher) << c.a;
        EXPECT_EQ(IsPowerOf2(c.a), c.pow2) << c.a;
    }
}

TEST(KvMath, IntegerSquareRoot)
{
    EXPECT_EQ(Sqrt_Int32(10000), 100);
    EXPECT_EQ(Sqrt_Int32(9999), 99);
    EXPECT_EQ(Sqrt_Int32(1 << 30), 32768);
    EXPECT_EQ(Sqrt_Int32(-5), 0);
    EXPECT_EQ(Sqrt_Int32(0), 0);
    for (int a = 1; a < 70000; ++a) ASSERT_EQ(Sqrt_Int32(a), static_cast<int>(std::floor(std::sqrt(double(a))))) << a;
    for (int a : {(1 << 30) - 1, 123456789, 999999999})
        EXPECT_EQ(Sqrt_Int32(a), static_cast<int>(std::floor(std::sqrt(double(a))))) << a;
}

TEST(KvMath, Quadratic)
{
    struct Case {
        double a, b, c;
        int n;
        double r1, r2;
    } cases[] = {{1, -3, 2, 2, 2, 1}, {1, 2, 1, 1, -1, -1}, {1, 0, 1, 0, 0, 0}, {0, 2, -4, 1, 2, 0}, {0, 0, 5, -1, 0, 0}};
    for (const Case& c : cases) {
        // The value 99 is no expected root, so the checks prove both outputs are written even when
        // there is no solution.
        double r1 = 99, r2 = 99;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, r1, r2), c.n);
        EXPECT_DOUBLE_EQ(r1, c.r1);
        EXPECT_DOUBLE_EQ(r2, c.r2);
    }
}

TEST(KvMath, FitInTile)
{
    // 100 / 30 is about 3.3, so three tiles of 33.3 beat four of 25.
    EXPECT_NEAR(FitInTile(100, 30, 1), 100.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(FitInTile(100, 28.5714285, 1), 25);  // tie-free: 33.3 vs 25, 25 nearer
    EXPECT_DOUBLE_EQ(FitInTile(10, 100, 2), 5);           // the minimum count holds
}

}  // namespace
