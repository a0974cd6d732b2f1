/*
 * Produces repeatable pseudo-random numbers of several types from one 32-bit state. Nearly every
 * public draw goes through Step, and the other methods only scale or reduce its result, so adding,
 * removing or reordering a draw changes everything that follows. Only the Gaussian keeps more
 * state, a spare value from its last pair.
 */
#include "foundation/PseudoRandomSequence.h"

#include <cmath>
#include <cstdint>
#include <ctime>

#include "foundation/KvMath.h"

namespace {
constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773;  // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;   // kModulus % kMultiplier
constexpr double kModulusD = 2147483647.0;
constexpr float kTwoToMinus31 = 4.656613e-10f;  // rounds to exactly 2^-31

// The seed changes once a second, so sequences created within the same second run identically.
int CalendarTimeSeed()
{
    // The low 32 bits of the seconds count, read as a signed int.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}
}  // namespace

PseudoRandomSequence::PseudoRandomSequence() { Seed(CalendarTimeSeed()); }

PseudoRandomSequence::PseudoRandomSequence(int seed) { Seed(seed); }

void PseudoRandomSequence::Seed(int seed)
{
    // Maps any int, negatives included, into 1..2147483646. State 0 must be avoided, since Step
    // would take it to a multiple of the modulus. Seed 0 gives state 1, and the step below makes
    // it 16807.
    state = Positive_iMod(seed, 2147483646) + 1;
    Step();
}

void PseudoRandomSequence::SeedFromTime() { Seed(CalendarTimeSeed()); }

int PseudoRandomSequence::Step()
{
    const int32_t hi = state / kQuotient;
    const int32_t lo = state % kQuotient;
    // Splitting the state keeps both products within 32 bits: lo is at most 127772, so the first
    // stays under 2^31. State 127773 gives hi = 1, lo = 0 and -2836, which the next line lifts to
    // 2147480811.
    state = kMultiplier * lo - kRemainder * hi;
    if (state <= 0) state += kModulus;
    return state;
}

int PseudoRandomSequence::Random() { return Step(); }

int PseudoRandomSequence::Random(int n)
{
    const int s = Step();
    return n > 0 ? s % n : 0;
}

int PseudoRandomSequence::Random(int a, int b)
{
    const int s = Step();
    if (b <= a) return a;
    // The span may exceed the int range; the result stays below b.
    const int64_t span = static_cast<int64_t>(b) - static_cast<int64_t>(a);
    // With a = -5, b = 5 and s = 16807 the span is 10, the remainder 7 and the result 2.
    return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(s) % span);
}

// Lies strictly between 0 and 1, because the state runs from 1 to one below the modulus.
double PseudoRandomSequence::Random_Double() { return Step() / kModulusD; }

double PseudoRandomSequence::Random_Double(double m) { return (Step() / kModulusD) * m; }

double PseudoRandomSequence::Random_Double(double a, double b) { return (Step() / kModulusD) * (b - a) + a; }

float PseudoRandomSequence::Random_Float() { return static_cast<float>(Step()) * kTwoToMinus31; }

float PseudoRandomSequence::Random_Float(float m) { return Random_Float() * m; }

// Random_Float can return exactly 1, so unlike the integer range this one can reach b.
float PseudoRandomSequence::Random_Float(float a, float b) { return Random_Float() * (b - a) + a; }

// The draw is strictly inside 0..1, so p = 0 is never true and p = 1 always is; either way one
// step is used.
bool PseudoRandomSequence::Probability(double p) { return p > Step() / kModulusD; }

Vector2<int> PseudoRandomSequence::RandomIntVector2(Vector2<int> range)
{
    // Separate statements fix the order of the two steps, which the evaluation order of
    // constructor arguments would not.
    const int s1 = Step();
    const int s2 = Step();
    Vector2<int> r;
    r.y = range.y > 0 ? s1 % range.y : 0;
    r.x = range.x > 0 ? s2 % range.x : 0;
    return r;
}

Vector2<float> PseudoRandomSequence::RandomFloatVector2(Vector2<float> scale)
{
    const int s1 = Step();
    const int s2 = Step();
    Vector2<float> r;
    r.y = static_cast<float>(s1) * kTwoToMinus31 * scale.y;
    r.x = scale.x * (static_cast<float>(s2) * kTwoToMinus31);
    return r;
}

Vector2<double> PseudoRandomSequence::RandomDoubleVector2(Vector2<double> scale)
{
    const int s1 = Step();
    const int s2 = Step();
    Vector2<double> r;
    r.y = s1 / kModulusD * scale.y;
    r.x = s2 / kModulusD * scale.x;
    return r;
}

double PseudoRandomSequence::Random_Gaussian()
{
    // Every second call returns the stored value and takes no step, so the number of steps used
    // depends on earlier Gaussian calls.
    if (haveSpare) {
        haveSpare = false;
        return spare;
    }
    // Marsaglia's polar method; rejected pairs still advance the state.
    double u, v, w;
    do {
        u = 2.0 * (Step() / kModulusD) - 1.0;
        v = 2.0 * (Step() / kModulusD) - 1.0;
        w = u * u + v * v;
    } while (!(w > 0.0 && w < 1.0));
    const double f = std::sqrt(-2.0 * std::log(w) / w);
    spare = v * f;
    haveSpare = true;
    return u * f;
}

// The spare is stored unscaled, so consecutive calls may use different means and deviations.
double PseudoRandomSequence::Random_Gaussian(double mean, double deviation) { return Random_Gaussian() * deviation + mean; }
