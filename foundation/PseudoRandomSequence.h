#pragma once

#include <cstdint>

#include "foundation/Vector2.h"

// Park-Miller minimal standard generator (16807, 2^31 - 1) in 32-bit integers, Schrage's method.
// Every draw belongs to the reproducibility contract: same seed, same numbers, same order.
// A sequence is a plain value owned by one routine; it is not shared between threads.
class PseudoRandomSequence {
public:
    PseudoRandomSequence();
    explicit PseudoRandomSequence(int seed);

    // Seeding leaves a pending Gaussian spare in place.
    void Seed(int seed);
    void SeedFromTime();

    int Random();
    // s % n. A non-positive n yields 0 (the state still advances).
    int Random(int n);
    // a + s % (b - a): a is reachable, b is not. b <= a yields a (the state still advances).
    int Random(int a, int b);

    double Random_Double();
    double Random_Double(double m);
    double Random_Double(double a, double b);

    // s * 2^-31 in single precision: in (0, 1], exactly 1 from s = 2147483584 on.
    float Random_Float();
    float Random_Float(float m);
    float Random_Float(float a, float b);

    bool Probability(double p);

    // Both take y from the first of their two steps and x from the second.
    Vector2<int> RandomIntVector2(Vector2<int> range);
    Vector2<float> RandomFloatVector2(Vector2<float> scale);
    Vector2<double> RandomDoubleVector2(Vector2<double> scale);

    double Random_Gaussian();
    double Random_Gaussian(double mean, double deviation);

private:
    int Step();

    int32_t state = 1;
    bool haveSpare = false;
    double spare = 0.0;
};
