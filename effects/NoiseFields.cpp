#include "effects/NoiseFields.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/PseudoRandomSequence.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const Vector2<float> kOctaveOffsets[5] = {
    {0.0f, 0.0f}, {23.1f, 32.3f}, {57.5f, 69.2f}, {117.4f, 138.6f}, {202.2f, 277.7f}};

namespace {

// One draw moves both tables; every position draws its partner from the whole table.
template <int N>
void ShuffleTables(PseudoRandomSequence& g, int32_t (&permutation)[N], int32_t (&index)[N], int range)
{
    for (int i = 0; i < N; ++i) {
        permutation[i] = i;
        index[i] = i % range;
    }
    for (int i = 0; i < N; ++i) {
        const int j = g.Random(N);
        std::swap(permutation[i], permutation[j]);
        std::swap(index[i], index[j]);
    }
}

float CubicFade(float t) { return t * t * (3 - 2 * t); }

// v, or -v when flip is set: the sign bit alone changes, exactly as negation, without a branch that random
// hash bits would mispredict.
inline float NegatedIf(float v, bool flip)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= static_cast<uint32_t>(flip) << 31;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float ClampTo(float v, float a) { return v < -a ? -a : (v < a ? v : a); }

// The fractal fields' cell at render scale and their octave weights.
void ScaleCellAndWeighOctaves(Vector2<float> cell, float scale, float roughness, int octaveCount,
                              Vector2<float>& cellSize, Vector2<float>& inverseCellSize, float weights[5],
                              int32_t& octaves);

}  // namespace

void ComputeOctaveWeights(float roughness, int octaves, float weights[5], int& count)
{
    weights[0] = 1.0f;
    for (int k = 1; k < 5; ++k) weights[k] = weights[k - 1] * roughness;
    const float H = (((roughness + 1) + weights[2]) + weights[3]) + weights[4];
    int m = 0;
    for (int k = 0; k < 5; ++k) {
        weights[k] = weights[k] / H;
        if (weights[k] < 0.03f) break;
        m = k + 1;
    }
    count = std::min(octaves > 0 ? octaves : m, 5);
    if (count > 0) {
        float sum = 0;
        for (int k = 0; k < count; ++k) sum += weights[k];
        for (int k = 0; k < count; ++k) weights[k] = weights[k] / sum;
    }
    for (int k = 0; k < count; ++k) weights[k] = weights[k] * 1.33f;
}

namespace {
void ScaleCellAndWeighOctaves(Vector2<float> cell, float scale, float roughness, int octaveCount,
                              Vector2<float>& cellSize, Vector2<float>& inverseCellSize, float weights[5],
                              int32_t& octaves)
{
    cellSize = Vector2<float>(cell.x / scale, cell.y / scale);
    inverseCellSize = Vector2<float>(1 / cellSize.x, 1 / cellSize.y);
    int count = 0;
    ComputeOctaveWeights(roughness, octaveCount, weights, count);
    octaves = count;
}
}  // namespace

void NewField::BuildHashTables(int seed)
{
    PseudoRandomSequence g1(seed);
    ShuffleTables(g1, permutation, index, indexRange);
}

template <typename T>
NoiseField<T>::NoiseField(Vector2<float> cell, float a, int seed, float scale, bool tile, Vector2<int> period,
                          bool quinticFade)
    : amplitude(a), quintic(quinticFade)
{
    tiling = tile;
    if (tile) tilingPeriod = period;
    BuildHashTables(seed);

    const int n = gradientCount;
    gradients.reset(new float[n]);
    float* g = gradients.get();
    for (int i = 0; i < n; ++i) {
        const double spread = static_cast<double>(i) / (n - 1) * static_cast<double>(2 * a);
        g[i] = (-a + static_cast<float>(spread)) * 1.2f;
    }
    PseudoRandomSequence g2(seed);
    for (int i = 0; i < n; ++i) std::swap(g[i], g[g2.Random(258)]);

    if (tile) {
        const float px = static_cast<float>(period.x), py = static_cast<float>(period.y);
        cellsPerPeriod.x = std::max(1, static_cast<int>(std::floor(px / cell.x + 0.5f)));
        cellsPerPeriod.y = std::max(1, static_cast<int>(std::floor(py / cell.y + 0.5f)));
        cell.x = px / static_cast<float>(cellsPerPeriod.x);
        cell.y = py / static_cast<float>(cellsPerPeriod.y);
    }
    cellSize = Vector2<float>(cell.x / scale, cell.y / scale);
    inverseCellSize = Vector2<float>(1 / cellSize.x, 1 / cellSize.y);
}

template <typename T>
T NoiseField<T>::SampleUnbounded(const Vector2<float>& p) const
{
    return UnitSample(ToCells(p), cellsPerPeriod);
}

// The calls between the four forms are bound statically: one sample costs no dispatch beyond the caller's own.
template <typename T>
T NoiseField<T>::Sample(const Vector2<float>& p) const
{
    return Clamp(NoiseField<T>::SampleUnbounded(p));
}

template <typename T>
T NoiseField<T>::SampleUnbounded(const Vector2<int>& p) const
{
    return NoiseField<T>::SampleUnbounded(Vector2<float>(static_cast<float>(p.x), static_cast<float>(p.y)));
}

template <typename T>
T NoiseField<T>::Sample(const Vector2<int>& p) const
{
    return Clamp(NoiseField<T>::SampleUnbounded(p));
}

template <typename T>
FBMField<T>::FBMField(Vector2<float> cell, float a, int seed, float scale, bool tile, Vector2<int> period,
                      bool quinticFade, float rough)
    : NoiseField<T>(cell, a, seed, scale, tile, period, quinticFade), roughness(rough)
{
    int count = 0;
    ComputeOctaveWeights(rough, 0, weights, count);
    octaves = count;
}

template <typename T>
void FBMField<T>::Sample4(float* x, float* y, float* out) const
{
    for (int i = 0; i < 4; ++i) out[i] = Sample(Vector2<float>(x[i], y[i]));
}

template <typename T>
void FBMField<T>::Sample4(int* x, int* y, float* out) const
{
    for (int i = 0; i < 4; ++i) out[i] = Sample(Vector2<int>(x[i], y[i]));
}

template <typename T>
FastFBMField<T>::FastFBMField(Vector2<float> cell, float a, int seed, float rough, float scale, int octaveCount)
    : amplitude(a), octaveAmplitude(0.75f * a), roughness(rough)
{
    gradients.reset(new float[gradientCount]);
    PseudoRandomSequence g1(seed);
    ShuffleTables(g1, permutation, index, 256);
    PseudoRandomSequence g2(seed);
    float* g = gradients.get();
    for (int k = 0; k <= 128; ++k) {
        const double theta = g2.Random_Double(1.0) * 6.283185308;
        g[2 * k] = static_cast<float>(std::cos(theta) * 0.6);
        g[2 * k + 1] = static_cast<float>(std::sin(theta) * 0.6);
    }
    for (int i = 0; i < gradientCount; ++i) std::swap(g[i], g[g2.Random(258)]);
    ScaleCellAndWeighOctaves(cell, scale, rough, octaveCount, cellSize, inverseCellSize, weights, octaves);
}

template <typename T>
T FastFBMField<T>::Sample(const Vector2<float>& position) const
{
    Vector2<float> p(position.x * inverseCellSize.x, position.y * inverseCellSize.y);
    const float* g = gradients.get();
    T sum = 0;
    for (int k = 0; k < octaves; ++k) {
        const Vector2<float> q = p + kOctaveOffsets[k];
        const int x0 = FloorToInt(q.x), y0 = FloorToInt(q.y);
        const float fx = q.x - static_cast<float>(x0), fy = q.y - static_cast<float>(y0);
        const float sx = CubicFade(fx), sy = CubicFade(fy);
        auto corner = [&](int x, int y, float dx, float dy) {
            const int h = index[(y & TableMask) ^ permutation[x & TableMask]];
            return (NegatedIf(dx, h > 127) + NegatedIf(dy, (h & 1) != 0)) + g[h];
        };
        const float c00 = corner(x0, y0, fx, fy);
        const float c10 = corner(x0 + 1, y0, fx - 1, fy);
        const float c01 = corner(x0, y0 + 1, fx, fy - 1);
        const float c11 = corner(x0 + 1, y0 + 1, fx - 1, fy - 1);
        const float a = c00 - (c00 - c10) * sx;
        const float b = c01 - (c01 - c11) * sx;
        const float v = a - (a - b) * sy;
        sum += v * octaveAmplitude * weights[k];
        p = Vector2<float>(2 * p.x, 2 * p.y);
    }
    return ClampTo(sum, amplitude);
}

namespace {
constexpr int kFieldBlock = 64;  // pixels per pass; a multiple of the vector width
}  // namespace

template <typename T>
void FastFBMField<T>::SampleMany(const float* xs, const float* ys, int n, T* out) const
{
    for (int start = 0; start < n; start += kFieldBlock) {
        const int m = n - start < kFieldBlock ? n - start : kFieldBlock;
        SampleBlock(xs + start, ys + start, m, out + start);
    }
}

#if defined(__SSE2__)
// The same operations as Sample, in the same order, four pixels per instruction. The corner gradients and sign
// flips are looked up again only where the lattice cell changes: once for four pixels that share a cell, per
// pixel only where a cell edge falls between them.
template <typename T>
void FastFBMField<T>::SampleBlock(const float* xs, const float* ys, int n, T* out) const
{
    constexpr int B = kFieldBlock;
    alignas(16) float px[B], py[B], sum[B];
    const int padded = (n + 3) & ~3;
    for (int i = 0; i < padded; ++i) {
        const int j = i < n ? i : n - 1;  // lanes past the end repeat the last pixel and are dropped
        px[i] = xs[j] * inverseCellSize.x;
        py[i] = ys[j] * inverseCellSize.y;
        sum[i] = 0;
    }
    const float* g = gradients.get();
    // The corner terms of the last cell looked up: gradient, x flip and y flip (0 or -0, xor'ed into the sign).
    int cellX = 0, cellY = 0;
    bool haveCell = false;
    float cg[4] = {}, cfx[4] = {}, cfy[4] = {};
    auto lookUp = [&](int x0, int y0) {
        if (haveCell && x0 == cellX && y0 == cellY) return;
        haveCell = true;
        cellX = x0;
        cellY = y0;
        for (int c = 0; c < 4; ++c) {
            const int x = x0 + (c & 1), y = y0 + (c >> 1);
            const int h = index[(y & TableMask) ^ permutation[x & TableMask]];
            cg[c] = g[h];
            cfx[c] = h > 127 ? -0.0f : 0.0f;
            cfy[c] = (h & 1) != 0 ? -0.0f : 0.0f;
        }
    };
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
    const __m128 octaveScale = _mm_set1_ps(octaveAmplitude);
    for (int k = 0; k < octaves; ++k) {
        const __m128 ox = _mm_set1_ps(kOctaveOffsets[k].x), oy = _mm_set1_ps(kOctaveOffsets[k].y);
        const __m128 weight = _mm_set1_ps(weights[k]);
        haveCell = false;
        for (int i = 0; i < padded; i += 4) {
            const __m128 qx = _mm_add_ps(_mm_load_ps(px + i), ox);
            const __m128 qy = _mm_add_ps(_mm_load_ps(py + i), oy);
            __m128i x0 = _mm_cvttps_epi32(qx), y0 = _mm_cvttps_epi32(qy);
            // floor: one less where truncation went up
            x0 = _mm_add_epi32(x0, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(x0), qx)));
            y0 = _mm_add_epi32(y0, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(y0), qy)));
            const __m128 dx0 = _mm_sub_ps(qx, _mm_cvtepi32_ps(x0));
            const __m128 dy0 = _mm_sub_ps(qy, _mm_cvtepi32_ps(y0));
            const __m128 sx = _mm_mul_ps(_mm_mul_ps(dx0, dx0), _mm_sub_ps(three, _mm_mul_ps(two, dx0)));
            const __m128 sy = _mm_mul_ps(_mm_mul_ps(dy0, dy0), _mm_sub_ps(three, _mm_mul_ps(two, dy0)));
            const __m128 dx1 = _mm_sub_ps(dx0, one), dy1 = _mm_sub_ps(dy0, one);

            __m128 G[4], FX[4], FY[4];
            alignas(16) int lx[4], ly[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lx), x0);
            _mm_store_si128(reinterpret_cast<__m128i*>(ly), y0);
            const __m128i sameX = _mm_cmpeq_epi32(x0, _mm_set1_epi32(lx[0]));
            const __m128i sameY = _mm_cmpeq_epi32(y0, _mm_set1_epi32(ly[0]));
            if (_mm_movemask_epi8(_mm_and_si128(sameX, sameY)) == 0xFFFF) {
                lookUp(lx[0], ly[0]);
                for (int c = 0; c < 4; ++c) {
                    G[c] = _mm_set1_ps(cg[c]);
                    FX[c] = _mm_set1_ps(cfx[c]);
                    FY[c] = _mm_set1_ps(cfy[c]);
                }
            } else {
                alignas(16) float lg[4][4], lfx[4][4], lfy[4][4];
                for (int l = 0; l < 4; ++l) {
                    lookUp(lx[l], ly[l]);
                    for (int c = 0; c < 4; ++c) {
                        lg[c][l] = cg[c];
                        lfx[c][l] = cfx[c];
                        lfy[c][l] = cfy[c];
                    }
                }
                for (int c = 0; c < 4; ++c) {
                    G[c] = _mm_load_ps(lg[c]);
                    FX[c] = _mm_load_ps(lfx[c]);
                    FY[c] = _mm_load_ps(lfy[c]);
                }
            }
            auto corner = [&](int c, __m128 dx, __m128 dy) {
                return _mm_add_ps(_mm_add_ps(_mm_xor_ps(dx, FX[c]), _mm_xor_ps(dy, FY[c])), G[c]);
            };
            const __m128 c00 = corner(0, dx0, dy0), c10 = corner(1, dx1, dy0);
            const __m128 c01 = corner(2, dx0, dy1), c11 = corner(3, dx1, dy1);
            const __m128 a = _mm_sub_ps(c00, _mm_mul_ps(_mm_sub_ps(c00, c10), sx));
            const __m128 b = _mm_sub_ps(c01, _mm_mul_ps(_mm_sub_ps(c01, c11), sx));
            const __m128 v = _mm_sub_ps(a, _mm_mul_ps(_mm_sub_ps(a, b), sy));
            _mm_store_ps(sum + i, _mm_add_ps(_mm_load_ps(sum + i), _mm_mul_ps(_mm_mul_ps(v, octaveScale), weight)));
            _mm_store_ps(px + i, _mm_mul_ps(two, _mm_load_ps(px + i)));
            _mm_store_ps(py + i, _mm_mul_ps(two, _mm_load_ps(py + i)));
        }
    }
    for (int i = 0; i < n; ++i) out[i] = ClampTo(sum[i], amplitude);
}
#else
template <typename T>
void FastFBMField<T>::SampleBlock(const float* xs, const float* ys, int n, T* out) const
{
    for (int i = 0; i < n; ++i) out[i] = Sample(Vector2<float>(xs[i], ys[i]));
}
#endif

template <typename T>
ColorGrainField<T>::ColorGrainField(Vector2<float> cell, float a, int seed, float rough, float scale,
                                    int octaveCount)
    : amplitude(a), roughness(rough)
{
    xSlope.reset(new float[gradientCount]);
    ySlope.reset(new float[gradientCount]);
    offsets.reset(new float[gradientCount]);
    PseudoRandomSequence g1(seed);
    ShuffleTables(g1, permutation, index, 512);
    PseudoRandomSequence g2(seed);
    float* tables[3] = {xSlope.get(), ySlope.get(), offsets.get()};
    const float scaleOf[3] = {a, a, 0.5f * a};
    for (int k = 0; k <= 257; ++k) {
        for (int t = 0; t < 3; ++t) {
            const float draw = static_cast<float>(g2.Random_Double(1.0));
            const float theta = static_cast<float>(static_cast<double>(draw) * 6.283185308);
            tables[t][2 * k] = std::cos(theta) * scaleOf[t];
            tables[t][2 * k + 1] = std::sin(theta) * scaleOf[t];
        }
    }
    for (int i = 0; i < gradientCount; ++i)
        for (int t = 0; t < 3; ++t) std::swap(tables[t][i], tables[t][g2.Random(gradientCount - 1)]);
    ScaleCellAndWeighOctaves(cell, scale, rough, octaveCount, cellSize, inverseCellSize, weights, octaves);
}

template <typename T>
void ColorGrainField<T>::Sample(const Vector2<float>& position, T out[3]) const
{
    Vector2<float> p(position.x * inverseCellSize.x, position.y * inverseCellSize.y);
    const float* xs = xSlope.get();
    const float* ys = ySlope.get();
    const float* os = offsets.get();
#if defined(__SSE2__)
    // The three channels side by side in one vector, the fourth lane unused: the tables hold two entries past
    // the last index, so the fourth lane's loads stay inside them.
    __m128 u = _mm_setzero_ps();
#else
    T u[3] = {0, 0, 0};
#endif
    for (int k = 0; k < octaves; ++k) {
        const Vector2<float> q = p + kOctaveOffsets[k];
        const int x0 = FloorToInt(q.x), y0 = FloorToInt(q.y);
        const float fx = q.x - static_cast<float>(x0), fx1 = q.x - static_cast<float>(x0 + 1);
        const float fy = q.y - static_cast<float>(y0), fy1 = q.y - static_cast<float>(y0 + 1);
        const float sx = CubicFade(fx), sy = CubicFade(fy);
        const int h00 = index[(y0 & TableMask) ^ permutation[x0 & TableMask]];
        const int h10 = index[(y0 & TableMask) ^ permutation[(x0 + 1) & TableMask]];
        const int h01 = index[((y0 + 1) & TableMask) ^ permutation[x0 & TableMask]];
        const int h11 = index[((y0 + 1) & TableMask) ^ permutation[(x0 + 1) & TableMask]];
        const float w00 = (1 - sx) * (1 - sy), w10 = sx * (1 - sy), w01 = (1 - sx) * sy, w11 = sx * sy;
#if defined(__SSE2__)
        const __m128 vfx = _mm_set1_ps(fx), vfx1 = _mm_set1_ps(fx1), vfy = _mm_set1_ps(fy), vfy1 = _mm_set1_ps(fy1);
        auto corner = [&](int h, __m128 dx, __m128 dy) {
            return _mm_add_ps(_mm_add_ps(_mm_loadu_ps(os + h), _mm_mul_ps(dx, _mm_loadu_ps(xs + h))),
                              _mm_mul_ps(dy, _mm_loadu_ps(ys + h)));
        };
        const __m128 c00 = corner(h00, vfx, vfy), c10 = corner(h10, vfx1, vfy);
        const __m128 c01 = corner(h01, vfx, vfy1), c11 = corner(h11, vfx1, vfy1);
        const __m128 value = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w00), c00), _mm_mul_ps(_mm_set1_ps(w10), c10)),
                       _mm_mul_ps(_mm_set1_ps(w01), c01)),
            _mm_mul_ps(_mm_set1_ps(w11), c11));
        u = _mm_add_ps(u, _mm_mul_ps(_mm_set1_ps(weights[k]), value));
#else
        for (int c = 0; c < 3; ++c) {
            const float c00 = os[h00 + c] + fx * xs[h00 + c] + fy * ys[h00 + c];
            const float c10 = os[h10 + c] + fx1 * xs[h10 + c] + fy * ys[h10 + c];
            const float c01 = os[h01 + c] + fx * xs[h01 + c] + fy1 * ys[h01 + c];
            const float c11 = os[h11 + c] + fx1 * xs[h11 + c] + fy1 * ys[h11 + c];
            const float value = w00 * c00 + w10 * c10 + w01 * c01 + w11 * c11;
            u[c] += weights[k] * value;
        }
#endif
        p = Vector2<float>(2 * p.x, 2 * p.y);
    }
#if defined(__SSE2__)
    alignas(16) float sums[4];
    _mm_store_ps(sums, u);
    for (int c = 0; c < 3; ++c) out[c] = ClampTo(sums[c], amplitude);
#else
    for (int c = 0; c < 3; ++c) out[c] = ClampTo(u[c], amplitude);
#endif
}

template class NoiseField<float>;
template class FBMField<float>;
template class FastFBMField<float>;
template class ColorGrainField<float>;
