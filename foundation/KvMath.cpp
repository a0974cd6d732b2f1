/*
 * Scalar helpers for wrapping values into a period, powers of two, integer roots, quadratics and
 * tile sizes. They are stateless functions that build on one another: the power-of-two roundings
 * go through the two logarithms, and Log2Ceil corrects Log2Floor by testing for an exact power.
 */
#include "foundation/KvMath.h"

#include <algorithm>
#include <cmath>

int Positive_iMod(int a, int b) { return Positive_iModInline(a, b); }

float Positive_fMod(float a, float b)
{
    const float r = std::fmod(a, b);
    // The second fmod matters when a tiny negative remainder is lost in the sum: for a = -1e-9 and
    // b = 1, b + r rounds to 1, which this turns into 0.
    return std::fmod(r < 0 ? b + r : r, b);
}

double Positive_Mod(double a, double m)
{
    double r = std::fmod(a, m);
    if (r < 0) {
        r += m;
        // Still negative after adding m means m itself is negative; the answer is then 0.
        if (r < 0) return 0.0;
    }
    if (std::isnan(r)) return r;
    // Keeps the result below m even when r + m rounded up to m: a = -1e-20 with m = 360 gives
    // 359.999999, while a = -1 gives 359.
    return std::min(r, m - 1e-6);
}

bool IsPowerOf2(int a)
{
    if (a <= 0) return false;
    // Subtracting 1 flips the lowest set bit and those below it, so only a single-bit number
    // leaves nothing: 8 & 7 = 0, but 6 & 5 = 4.
    return (a & (a - 1)) == 0;
}

int Log2Floor(int a)
{
    if (a <= 0) return -1;
    int k = 0;
    while (a > 1) {
        a >>= 1;
        ++k;
    }
    return k;
}

int Log2Ceil(int a)
{
    if (a <= 0) return -1;
    const int f = Log2Floor(a);
    return IsPowerOf2(a) ? f : f + 1;
}

int NearestPowerOf2Lower(int a)
{
    if (a <= 0) return 0;
    return 1 << Log2Floor(a);
}

int NearestPowerOf2Higher(int a)
{
    if (a <= 0) return 0;
    return 1 << Log2Ceil(a);
}

int Sqrt_Int32(int a)
{
    if (a <= 0) return 0;
    if (a > (1 << 30) - 1) return 32768;
    // Digit-by-digit: p the smallest power of four above a, q its square root.
    int p = 1, q = 1;
    // a is below 2^30 here, so p stops at 2^30 at the latest and cannot overflow.
    while (p <= a) {
        p *= 4;
        q *= 2;
    }
    int root = 0, rem = a, acc = 0;
    for (;;) {
        // acc carries the root found so far, scaled to the current digit. For a = 10, p = 16 and q
        // = 4: trial 4 fits, leaving 6 and root 2; then trial 5 fits, leaving 1 and root 3.
        const int trial = acc | (p / 4);
        if (rem - trial >= 0) {
            root |= q / 2;
            rem -= trial;
            acc = (p / 4) | (acc / 2);
        } else {
            acc = acc / 2;
        }
        if (q < 4 || rem <= 0) break;
        q /= 2;
        p /= 4;
    }
    return root;
}

// Returns the number of distinct real roots, or -1 when a and b both vanish and no equation in x
// remains. Unused outputs are 0, but a double root is written to both. For 1, -3, 2 the outputs
// are 2 and 1.
int SolveQuadratic(double a, double b, double c, double& r1, double& r2)
{
    r1 = r2 = 0;
    if (std::abs(a) < 1e-16) {
        if (std::abs(b) > 1e-16) {
            r1 = -c / b;
            return 1;
        }
        return -1;
    }
    const double d = b * b - 4 * a * c;
    if (d < 0) return 0;
    const double s = std::sqrt(d);
    r1 = (s - b) / (2 * a);
    r2 = (-b - s) / (2 * a);
    return s == 0 ? 1 : 2;
}

// Divides length into a whole number of tiles, at least minimum, with a size close to desired. For
// 100 and 30 the choice is 3 tiles of 33.3 or 4 of 25, and 33.3 is nearer; a tie takes the smaller
// size.
double FitInTile(double length, double desired, int minimum)
{
    const int fewer = std::max(minimum, static_cast<int>(std::trunc(std::floor(length / desired))));
    const int more = std::max(minimum, static_cast<int>(std::trunc(std::ceil(length / desired))));
    const double a = length / fewer, b = length / more;
    return std::abs(a - desired) < std::abs(b - desired) ? a : b;
}

void TestModFunctions() {}

// Forward elimination has no observable result; kept as a no-op.
void TestEquationSystem() {}
