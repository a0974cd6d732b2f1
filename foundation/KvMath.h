#pragma once

// Integer and floating-point helpers shared by the image library, noise fields and random sequences.

int Positive_iMod(int a, int b);
float Positive_fMod(float a, float b);
double Positive_Mod(double a, double m);
bool IsPowerOf2(int a);
int Log2Floor(int a);
int Log2Ceil(int a);
int NearestPowerOf2Lower(int a);
int NearestPowerOf2Higher(int a);
int Sqrt_Int32(int a);
int SolveQuadratic(double a, double b, double c, double& r1, double& r2);
double FitInTile(double length, double desired, int minimum);
void TestModFunctions();
void TestEquationSystem();

inline int Positive_iModInline(int a, int b)
{
    const int r = a % b;
    return r < 0 ? r + b : r;
}
