#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "foundation/KvMath.h"
#include "foundation/Vector2.h"

// Seeded lattice noise. A field is a pure function of its constructor arguments, so every render task can
// build its own copy and still join its neighbours without a seam.

// floor(v) as an int for any v whose floor an int holds, without a call into the maths library.
template <typename F>
inline int FloorToInt(F v)
{
    const int i = static_cast<int>(v);
    return i - (static_cast<F>(i) > v ? 1 : 0);
}

// The two shuffled hash tables of a seed: a permutation of 0..N-1 and an index table of 0..range-1, both moved by
// one draw sequence. Fields of the same seed and range share one copy, kept for the next fields built from it, so
// a field is cheap to build once per band and every thread reads the same tables.
template <int N>
struct HashTables {
    int32_t permutation[N];
    int32_t index[N];
};
template <int N>
std::shared_ptr<const HashTables<N>> SharedHashTables(int seed, int range);

// Root of the lattice fields: the two shuffled hash tables.
class NewField {
public:
    static constexpr int TableSize = 4096;
    static constexpr int TableMask = TableSize - 1;

    virtual ~NewField() = default;

    NewField(const NewField&) = delete;
    NewField& operator=(const NewField&) = delete;

protected:
    NewField() = default;
    void BuildHashTables(int seed);

    bool tiling = false;
    Vector2<int> tilingPeriod;
    int32_t indexRange = 256;
    std::shared_ptr<const HashTables<TableSize>> tables;
    const int32_t* permutation = nullptr;
    const int32_t* index = nullptr;
};

// The five fixed octave offsets every fractal field adds to its doubled positions.
extern const Vector2<float> kOctaveOffsets[5];

// Octave weights from a roughness: sets the first `count` weights (at most five) to sum 1.33.
void ComputeOctaveWeights(float roughness, int octaves, float weights[5], int& count);

template <typename T>
class NoiseField : public NewField {
public:
    NoiseField(Vector2<float> cellSize, float amplitude, int seed, float scale, bool tiling, Vector2<int> period,
               bool quinticFade);
    ~NoiseField() override = default;

    virtual T Sample(const Vector2<float>& p) const;
    virtual T SampleUnbounded(const Vector2<float>& p) const;
    virtual T Sample(const Vector2<int>& p) const;
    virtual T SampleUnbounded(const Vector2<int>& p) const;

    // The lattice value at p in cell units; lattice coordinates wrap by `period` cells when the field tiles.
    T UnitSample(const Vector2<float>& p, const Vector2<int>& period) const
    {
        const int x0 = FloorToInt(static_cast<double>(p.x));
        const int y0 = FloorToInt(static_cast<double>(p.y));
        int x1 = x0 + 1, y1 = y0 + 1;
        const float fx = p.x - static_cast<float>(x0), fy = p.y - static_cast<float>(y0);
        const float fx1 = p.x - static_cast<float>(x1), fy1 = p.y - static_cast<float>(y1);
        const float sx = Fade(fx), sy = Fade(fy);
        int ax = x0, ay = y0;
        if (tiling) {
            ax = Positive_iModInline(x0, period.x);
            ay = Positive_iModInline(y0, period.y);
            x1 = Positive_iModInline(x1, period.x);
            y1 = Positive_iModInline(y1, period.y);
        }
        const float c00 = Corner(ax, ay, fx, fy);
        const float c10 = Corner(x1, ay, fx1, fy);
        const float c01 = Corner(ax, y1, fx, fy1);
        const float c11 = Corner(x1, y1, fx1, fy1);
        return (1 - sx) * (1 - sy) * c00 + sx * (1 - sy) * c10 + (1 - sx) * sy * c01 + sx * sy * c11;
    }

    const Vector2<float>& InverseCellSize() const { return inverseCellSize; }
    const Vector2<int>& CellsPerPeriod() const { return cellsPerPeriod; }
    float Amplitude() const { return amplitude; }
    const float* Gradients() const { return gradients.get(); }
    int HashIndex(int x, int y) const { return index[(y & TableMask) ^ permutation[x & TableMask]]; }

protected:
    float Fade(float t) const
    {
        return quintic ? t * t * t * (t * (t * 6 - 15) + 10) : t * t * (3 - 2 * t);
    }
    float Corner(int x, int y, float dx, float dy) const
    {
        const int h = HashIndex(x, y);
        const float* g = gradients.get();
        return 0.5f * g[h] + dx * g[h + 1] + dy * g[h + 2];
    }
    Vector2<float> ToCells(const Vector2<float>& p) const
    {
        return Vector2<float>(p.x * inverseCellSize.x, p.y * inverseCellSize.y);
    }
    T Clamp(T v) const { return v < -amplitude ? -amplitude : (v < amplitude ? v : amplitude); }

    float amplitude;
    Vector2<float> cellSize;
    Vector2<float> inverseCellSize;
    Vector2<int> cellsPerPeriod;
    int32_t gradientCount = 258;
    bool quintic;
    std::unique_ptr<float[]> gradients;
};

// A sum of octaves of the lattice at doubling frequencies.
template <typename T>
class FBMField : public NoiseField<T> {
public:
    FBMField(Vector2<float> cellSize, float amplitude, int seed, float scale, bool tiling, Vector2<int> period,
             bool quinticFade, float roughness);

    T Sample(const Vector2<float>& p) const override { return this->Clamp(OctaveSum(this->ToCells(p))); }
    T Sample(const Vector2<int>& p) const override
    {
        return Sample(Vector2<float>(static_cast<float>(p.x), static_cast<float>(p.y)));
    }
    using NoiseField<T>::SampleUnbounded;
    // out[i] = FBMField::Sample((xs[i], ys[i])) for i < n, sample for sample, several pixels per operation.
    void SampleMany(const float* xs, const float* ys, int n, T* out) const;
    virtual void Sample4(float* x, float* y, float* out) const;
    virtual void Sample4(int* x, int* y, float* out) const;

    // Octave sum at a position already in cell units, not clamped.
    T OctaveSum(Vector2<float> p) const
    {
        Vector2<int> period = this->cellsPerPeriod;
        T sum = 0;
        for (int k = 0; k < octaves; ++k) {
            sum += weights[k] * this->UnitSample(p + kOctaveOffsets[k], period);
            p = Vector2<float>(2 * p.x, 2 * p.y);
            period = Vector2<int>(2 * period.x, 2 * period.y);
        }
        return sum;
    }
    int OctaveCount() const { return octaves; }
    const float* Weights() const { return weights; }

private:
    int32_t octaves = 0;
    float weights[5] = {};
    float roughness;
};

// Lanes FastFBMField::SampleMany works with: 8 where the processor has AVX2, else 4; a request for fewer gives 4.
// Both give the same bits; tests use it to check the narrower path. Returns the previous setting.
int SetFastFieldLanes(int lanes);
// Whether FastFBMField::SampleManyAbove and SampleManyBelow stop samples that cannot pass their level (on by
// default); off, they are SampleMany. Tests use it to compare renders both ways. Returns the previous setting.
bool SetFastFieldSkipping(bool on);

// A cheaper fractal noise: gradients replaced by sign flips from two bits of the corner index.
template <typename T>
class FastFBMField {
public:
    FastFBMField(Vector2<float> cellSize, float amplitude, int seed, float roughness, float scale, int octaves);
    FastFBMField(const FastFBMField&) = delete;
    FastFBMField& operator=(const FastFBMField&) = delete;

    T Sample(const Vector2<float>& position) const;
    // out[i] = Sample((xs[i], ys[i])) for i < n, sample for sample: the arithmetic runs across pixels and the
    // hash lookups are made once per run of pixels sharing a lattice cell.
    void SampleMany(const float* xs, const float* ys, int n, T* out) const;
    // SampleMany for callers that only need samples above a level: out[i] = Sample((xs[i], ys[i])) bit for bit
    // wherever that sample could exceed level[i], and -Amplitude() (itself at or below level[i]) where the
    // octaves left cannot lift it there. Which samples take -Amplitude() depends on each sample's own position
    // and level alone, never on its neighbours or the lane count. A level that is not finite is never skipped.
    void SampleManyAbove(const float* xs, const float* ys, const float* level, int n, T* out) const;
    // The same the other way: Sample wherever it could fall below level[i], +Amplitude() elsewhere.
    void SampleManyBelow(const float* xs, const float* ys, const float* level, int n, T* out) const;
    T Amplitude() const { return amplitude; }
    int OctaveCount() const { return octaves; }
    const float* Weights() const { return weights; }
    // What the octaves from k on can still add to or take from a sum, safety margin included; infinite where the
    // field gives no finite bound. k runs from 0 to OctaveCount().
    float RemainingReach(int k) const { return remainingReach[k]; }

private:
    static constexpr int TableSize = 4096;
    static constexpr int TableMask = TableSize - 1;

    // SampleMany (Side 0), SampleManyAbove (1) and SampleManyBelow (-1) in runs of pixels.
    template <int Side>
    void SampleRuns(const float* xs, const float* ys, const float* level, int n, T* out) const;

    int32_t octaves = 0;
    float weights[5] = {};
    float remainingReach[6] = {};
    float amplitude;
    float octaveAmplitude;
    Vector2<float> cellSize;
    Vector2<float> inverseCellSize;
    std::shared_ptr<const HashTables<TableSize>> tables;
    const int32_t* permutation = nullptr;
    const int32_t* index = nullptr;
    float roughness;
    int32_t gradientCount = 258;
    std::unique_ptr<float[]> gradients;
};

// Whether ColorGrainField::SampleMany works across pixels where the processor has AVX2 (on by default); off, it
// calls Sample per pixel. Both give the same bits; tests use it to check each way. Returns the previous setting.
bool SetColorGrainVectors(bool on);

// Three channels of fractal noise drawn from one lattice with larger tables.
template <typename T>
class ColorGrainField {
public:
    ColorGrainField(Vector2<float> cellSize, float amplitude, int seed, float roughness, float scale, int octaves);
    ColorGrainField(const ColorGrainField&) = delete;
    ColorGrainField& operator=(const ColorGrainField&) = delete;

    void Sample(const Vector2<float>& position, T out[3]) const;
    // out[3 i + c] = channel c of Sample((xs[i], ys[i])) for i < n, bit for bit: eight pixels per operation
    // where the processor has AVX2, else one Sample after another.
    void SampleMany(const float* xs, const float* ys, int n, T* out) const;
    int OctaveCount() const { return octaves; }

private:
    static constexpr int TableSize = 8192;
    static constexpr int TableMask = TableSize - 1;

    int32_t octaves = 0;
    float weights[5] = {};
    float amplitude;
    Vector2<float> cellSize;
    Vector2<float> inverseCellSize;
    std::shared_ptr<const HashTables<TableSize>> tables;
    const int32_t* permutation = nullptr;
    const int32_t* index = nullptr;
    float roughness;
    int32_t gradientCount = 516;
    std::unique_ptr<float[]> xSlope;
    std::unique_ptr<float[]> ySlope;
    std::unique_ptr<float[]> offsets;
};
