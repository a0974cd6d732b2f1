/*
 * Computes repeatable lattice noise from a seed, as single values or as three colour channels,
 * summed over up to five octaves. A constructor fetches hash tables for its seed from a shared
 * cache, fills and shuffles its own gradient tables, and derives the cell size and octave weights.
 * Sampling scales a position to cells, hashes the four corners of its cell, blends them with a
 * fade curve, and doubles the position for the next octave. The batch methods do the same
 * arithmetic in vectors, so operation order has to stay in step with the single-sample code.
 * Fields are only read while sampling; the table cache is guarded by a mutex and the switches are
 * atomics.
 */
#include "effects/NoiseFields.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "foundation/LaneMath.h"
#include "foundation/PseudoRandomSequence.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Added to the position in cell units, one entry per octave. Without them a position of 0 would
// hit the same lattice corner in every octave, as doubling 0 changes nothing. The five entries are
// also why ComputeOctaveWeights never returns a count above 5.
const Vector2<float> kOctaveOffsets[5] = {
    {0.0f, 0.0f}, {23.1f, 32.3f}, {57.5f, 69.2f}, {117.4f, 138.6f}, {202.2f, 277.7f}};

namespace {

// One draw moves both tables; every position draws its partner from the whole table.
template <int N>
void ShuffleTables(PseudoRandomSequence& g, int32_t (&permutation)[N], int32_t (&index)[N], int range)
{
    // The permutation starts as the identity and the index as repeated runs of 0 to range - 1:
    // with N = 4096 and range 256 each value occurs 16 times. The shuffle only swaps, so those
    // counts hold afterwards.
    for (int i = 0; i < N; ++i) {
        permutation[i] = i;
        index[i] = i % range;
    }
    // The number and order of the draws decide what a seed looks like; one draw more or less gives
    // other tables for the same seed.
    for (int i = 0; i < N; ++i) {
        const int j = g.Random(N);
        std::swap(permutation[i], permutation[j]);
        std::swap(index[i], index[j]);
    }
}

// The tables built last, newest first; a handful of seeds covers every field of a render.
template <int N>
struct RecentTables {
    // Seed and range together are the key, since the same seed with another range fills the index
    // differently.
    struct Entry {
        int seed;
        int range;
        std::shared_ptr<const HashTables<N>> tables;
    };
    // An entry pushed out of the cache is not lost to the fields that use it: they hold the tables
    // through their own shared pointer.
    static constexpr size_t kKept = 32;
    std::mutex mutex;
    std::deque<Entry> entries;

    // The caller must hold the mutex. A hit does not move the entry forward, so entries leave in
    // the order they were added and not by last use. Gives null when nothing matches.
    std::shared_ptr<const HashTables<N>> Find(int seed, int range)
    {
        for (const Entry& e : entries)
            if (e.seed == seed && e.range == range) return e.tables;
        return nullptr;
    }
};

template <int N>
RecentTables<N>& Recent()
{
    // One cache per table size, built on first use; the language makes that first construction
    // safe between threads.
    static RecentTables<N> recent;
    return recent;
}

// Runs from 0 at t = 0 to 1 at t = 1 with no slope at either end, so neighbouring cells meet
// without a crease. For example t = 0.25 gives 0.0625 x 2.5 = 0.15625.
float CubicFade(float t) { return t * t * (3 - 2 * t); }

// v, or -v when flip is set: the sign bit alone changes, exactly as negation, without a branch that random
// hash bits would mispredict.
inline float NegatedIf(float v, bool flip)
{
    // The bits are copied out and back because reading a float through an integer pointer would
    // break the aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= static_cast<uint32_t>(flip) << 31;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A v that is not a number fails both comparisons and comes out as a. The vector code keeps the
// same order of tests so that it agrees here too.
float ClampTo(float v, float a) { return v < -a ? -a : (v < a ? v : a); }

// The fractal fields' cell at render scale and their octave weights.
void ScaleCellAndWeighOctaves(Vector2<float> cell, float scale, float roughness, int octaveCount,
                              Vector2<float>& cellSize, Vector2<float>& inverseCellSize, float weights[5],
                              int32_t& octaves);

}  // namespace

// Gives octave k the weight roughness^k, cuts off faint octaves, and scales the rest to a sum of
// 1.33. Roughness 0.4 gives 1, 0.4, 0.16, 0.064 and 0.0256 with sum 1.6496; the last share is
// 0.0155, below 0.03, so four octaves remain. The first of them then weighs 1 / 1.624 x 1.33,
// about 0.819.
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
    // A positive request takes precedence over the cut-off, but never goes beyond the five weights
    // there are.
    count = std::min(octaves > 0 ? octaves : m, 5);
    // The count can be 0: at roughness 3 the sum is 121, so even the first share is below 0.03.
    // The sum of the kept weights would then be a zero divisor. A field with no octaves samples as
    // 0.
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
    // The cell shrinks with the render scale: a cell of 8 at scale 2 spans 4 render pixels, its
    // inverse is 0.25, and position 10 lies at 2.5 cells. The inverse is kept so that sampling
    // multiplies instead of dividing.
    cellSize = Vector2<float>(cell.x / scale, cell.y / scale);
    inverseCellSize = Vector2<float>(1 / cellSize.x, 1 / cellSize.y);
    int count = 0;
    ComputeOctaveWeights(roughness, octaveCount, weights, count);
    octaves = count;
}
}  // namespace

// Looks in the cache, builds on a miss, and looks again before storing. The tables are handed out
// as const because several fields and threads may share them. The sizes in use are powers of two,
// so the XOR of two in-range numbers during hashing stays within the table.
template <int N>
std::shared_ptr<const HashTables<N>> SharedHashTables(int seed, int range)
{
    RecentTables<N>& recent = Recent<N>();
    {
        std::lock_guard<std::mutex> lock(recent.mutex);
        if (auto found = recent.Find(seed, range)) return found;
    }
    // Built outside the lock: threads asking for other seeds need not wait for this one.
    auto built = std::make_shared<HashTables<N>>();
    PseudoRandomSequence g(seed);
    ShuffleTables(g, built->permutation, built->index, range);
    std::lock_guard<std::mutex> lock(recent.mutex);
    // Another thread may have stored the same tables while this one was building. Its copy is then
    // returned and the one built here is dropped, so the cache never holds a key twice.
    if (auto found = recent.Find(seed, range)) return found;
    recent.entries.push_front({seed, range, built});
    // One entry was added, so removing one from the old end brings the cache back to its limit.
    if (recent.entries.size() > RecentTables<N>::kKept) recent.entries.pop_back();
    return built;
}

template std::shared_ptr<const HashTables<4096>> SharedHashTables<4096>(int, int);
template std::shared_ptr<const HashTables<8192>> SharedHashTables<8192>(int, int);

// The raw pointers spare a step through the shared pointer on each lookup. They are valid only as
// long as the member tables holds the arrays, so all three have to be set together.
void NewField::BuildHashTables(int seed)
{
    tables = SharedHashTables<TableSize>(seed, indexRange);
    permutation = tables->permutation;
    index = tables->index;
}

// Builds the tables, spreads the gradient values evenly, shuffles them, and only then settles the
// cell size. With tiling the cell is first adjusted to fit the period, which must happen before
// the scaled size and its inverse are taken from it.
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
        // Steps evenly from -a to a before the factor 1.2: with a = 0.5 the first entry is -0.6
        // and the last 0.6.
        const double spread = static_cast<double>(i) / (n - 1) * static_cast<double>(2 * a);
        g[i] = (-a + static_cast<float>(spread)) * 1.2f;
    }
    // A fresh generator from the same seed, because the hash tables may have come from the cache
    // without drawing anything. The gradients thus depend on the seed alone and not on what was
    // cached.
    PseudoRandomSequence g2(seed);
    for (int i = 0; i < n; ++i) std::swap(g[i], g[g2.Random(258)]);

    if (tile) {
        const float px = static_cast<float>(period.x), py = static_cast<float>(period.y);
        // Rounds to the nearest whole number of cells, at least one, and then stretches the cell
        // to fit: period 100 with cell 30 gives 3 cells of 33.33. A fraction of a cell left over
        // would show as a seam where the period repeats.
        cellsPerPeriod.x = std::max(1, static_cast<int>(std::floor(px / cell.x + 0.5f)));
        cellsPerPeriod.y = std::max(1, static_cast<int>(std::floor(py / cell.y + 0.5f)));
        cell.x = px / static_cast<float>(cellsPerPeriod.x);
        cell.y = py / static_cast<float>(cellsPerPeriod.y);
    }
    cellSize = Vector2<float>(cell.x / scale, cell.y / scale);
    inverseCellSize = Vector2<float>(1 / cellSize.x, 1 / cellSize.y);
}

// The value before clamping, in cell units from ToCells; the cell counts of the period go along
// for the lattice lookup.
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
    // Whole pixel positions take the float path, so both forms agree on the same point. The
    // conversion is exact up to 2^24 in either direction.
    return NoiseField<T>::SampleUnbounded(Vector2<float>(static_cast<float>(p.x), static_cast<float>(p.y)));
}

template <typename T>
T NoiseField<T>::Sample(const Vector2<int>& p) const
{
    return Clamp(NoiseField<T>::SampleUnbounded(p));
}

// The base class prepares tables, gradients and cell size; here only the octaves are added. The 0
// passed on leaves the number of octaves to the roughness.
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
    // Goes through Sample one position at a time, so each result is clamped like a single sample.
    // All three arrays need four entries.
    for (int i = 0; i < 4; ++i) out[i] = Sample(Vector2<float>(x[i], y[i]));
}

template <typename T>
void FBMField<T>::Sample4(int* x, int* y, float* out) const
{
    for (int i = 0; i < 4; ++i) out[i] = Sample(Vector2<int>(x[i], y[i]));
}

// Fills the gradient table with scaled cosines and sines, shuffles it, and then works out how far
// the remaining octaves can still move a sum. Those bounds depend on the final gradients and
// weights, so they come last; the sampling with levels relies on them to stop early.
template <typename T>
FastFBMField<T>::FastFBMField(Vector2<float> cell, float a, int seed, float rough, float scale, int octaveCount)
    : amplitude(a), octaveAmplitude(0.75f * a), roughness(rough)
{
    gradients.reset(new float[gradientCount]);
    // Range 256 makes each hash 0 to 255. Its top bit (above 127) and lowest bit (odd) choose the
    // two signs in Sample, so all four sign pairs are equally frequent in the index table.
    tables = SharedHashTables<TableSize>(seed, 256);
    permutation = tables->permutation;
    index = tables->index;
    PseudoRandomSequence g2(seed);
    float* g = gradients.get();
    // The 129 pairs fill entries 0 to 257. The shuffle below goes on with the same generator, so
    // it depends on these draws having been made first.
    for (int k = 0; k <= 128; ++k) {
        const double theta = g2.Random_Double(1.0) * 6.283185308;
        g[2 * k] = static_cast<float>(std::cos(theta) * 0.6);
        g[2 * k + 1] = static_cast<float>(std::sin(theta) * 0.6);
    }
    for (int i = 0; i < gradientCount; ++i) std::swap(g[i], g[g2.Random(258)]);
    ScaleCellAndWeighOctaves(cell, scale, rough, octaveCount, cellSize, inverseCellSize, weights, octaves);

    // An octave's value interpolates four corners (+-dx) + (+-dy) + g with fade weights that are not negative
    // and sum to 1, dx and dy within one cell. The offsets' part is at most (1 - sx) dx + sx (1 - dx) <= 1/2 on
    // each axis (the fade is at most 1/2 on the cell's near half), the table's at most max |g|: octave k moves the
    // sum by at most (1 + max |g|) |octaveAmplitude weight k|. The margin covers the rounding of every operation
    // many times over; a table or weight that is not finite gives no bound.
    double top = 0;
    // One value that is not finite clears the flag for good, and every reach below then becomes
    // infinite.
    bool finite = std::isfinite(amplitude) && std::isfinite(octaveAmplitude);
    for (int i = 0; i < gradientCount; ++i) {
        finite = finite && std::isfinite(g[i]);
        top = std::max(top, static_cast<double>(std::fabs(g[i])));
    }
    const double perOctave = (1.0 + top) * (1.0 + 1e-3);
    // Summed from the last octave backwards, with one more slot for the 0 after it. If two octaves
    // can move the sum by 0.8 and 0.4, reach is 1.2, 0.4, 0.
    double reach[6] = {};
    for (int k = octaves - 1; k >= 0; --k) {
        finite = finite && std::isfinite(weights[k]);
        reach[k] = reach[k + 1] + perOctave * std::fabs(static_cast<double>(octaveAmplitude) * weights[k]);
    }
    const double margin = 1e-3 * (std::fabs(static_cast<double>(amplitude)) + reach[0]) + 1e-30;
    for (int k = 0; k <= octaves; ++k) {
        const double r = reach[k] + margin;
        // An infinite reach makes the test in StopsBefore fail for every finite level, so no lane
        // is given up on a bound that does not hold.
        remainingReach[k] = finite && r < 1e30 ? static_cast<float>(r) : HUGE_VALF;
    }
}

// The reference for FastFieldBlock, which must round alike: regrouping a sum or product here calls
// for the same change there. The weights sum to 1.33 and octaveAmplitude is 0.75 of the amplitude,
// so the octaves together scale by about 0.9975 of it before the clamp.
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
            // The mask wraps coordinates beyond the table, negative ones included, so the lattice
            // has no edge.
            const int h = index[(y & TableMask) ^ permutation[x & TableMask]];
            // Hash 130 is above 127 and even, so dx is negated and dy is not: the corner gives -dx
            // + dy + g[130].
            return (NegatedIf(dx, h > 127) + NegatedIf(dy, (h & 1) != 0)) + g[h];
        };
        const float c00 = corner(x0, y0, fx, fy);
        const float c10 = corner(x0 + 1, y0, fx - 1, fy);
        const float c01 = corner(x0, y0 + 1, fx, fy - 1);
        const float c11 = corner(x0 + 1, y0 + 1, fx - 1, fy - 1);
        // Blends along x on both cell edges, then along y between them. At sx = 0 this is c00 and
        // at sx = 1 it is c10, up to rounding.
        const float a = c00 - (c00 - c10) * sx;
        const float b = c01 - (c01 - c11) * sx;
        const float v = a - (a - b) * sy;
        sum += v * octaveAmplitude * weights[k];
        // Doubling the position halves the cell for the next octave. The offset went into q and
        // not into p, so offsets do not build up.
        p = Vector2<float>(2 * p.x, 2 * p.y);
    }
    return ClampTo(sum, amplitude);
}

namespace {

constexpr int kFieldBlock = 64;  // pixels per pass; a multiple of every vector width used

// What a block of fast fractal samples reads from its field.
struct FastFieldView {
    // The pointers are borrowed from the field, which has to outlive the view. The fields are
    // filled by position in SampleRuns, so their order matters there.
    const int32_t* permutation;
    const int32_t* index;
    const float* gradients;
    const float* weights;
    int octaves;
    int mask;
    float octaveAmplitude;
    float amplitude;
    Vector2<float> inverseCellSize;
    // Entry k bounds how far octave k and those after it can move the sum, up or down.
    const float* remainingReach;
};

template <int W>
using Lanes = lanes::Of<W>;
using lanes::AllLanes;
using lanes::Splat;

// Positions in cell units, W to a vector; lanes past the end repeat the last pixel and are dropped on the way out.
template <int W>
inline __attribute__((always_inline)) void LoadCells(Vector2<float> inverse, const float* xs, const float* ys, int n,
                                                     typename Lanes<W>::F* px, typename Lanes<W>::F* py,
                                                     typename Lanes<W>::F* sum)
{
    using F = typename Lanes<W>::F;
    // With n = 10 and W = 4 two groups are copied whole and the third holds pixels 8, 9, 9, 9. The
    // copies go through memcpy because the caller's arrays need not be aligned for vectors.
    const int whole = n / W;
    for (int gi = 0; gi < whole; ++gi) {
        F x, y;
        std::memcpy(&x, xs + gi * W, sizeof x);
        std::memcpy(&y, ys + gi * W, sizeof y);
        px[gi] = x * inverse.x;
        py[gi] = y * inverse.y;
        sum[gi] = F{};
    }
    if (whole * W < n)
        for (int l = 0; l < W; ++l) {
            const int i = whole * W + l;
            // Repeating a real pixel keeps the spare lanes in a cell that is already needed, and
            // avoids reading beyond the caller's arrays.
            const int j = i < n ? i : n - 1;
            px[whole][l] = xs[j] * inverse.x;
            py[whole][l] = ys[j] * inverse.y;
            sum[whole][l] = 0;
        }
}

// ClampTo(sum, amplitude) of the first n lanes into out.
template <int W>
inline __attribute__((always_inline)) void StoreClamped(const typename Lanes<W>::F* sum, int n, float amplitude,
                                                        float* out)
{
    using F = typename Lanes<W>::F;
    F lo, hi;
    for (int l = 0; l < W; ++l) {
        lo[l] = -amplitude;
        hi[l] = amplitude;
    }
    const int whole = n / W;
    for (int gi = 0; gi < whole; ++gi) {
        const F v = sum[gi];
        // The same order of tests as ClampTo, so a lane that is not a number gives the amplitude
        // here as well.
        const F r = v < lo ? lo : (v < hi ? v : hi);
        std::memcpy(out + gi * W, &r, sizeof r);
    }
    // The last group is written lane by lane, since a whole vector would run past the end of out.
    for (int i = whole * W; i < n; ++i) out[i] = ClampTo(sum[whole][i - whole * W], amplitude);
}

// Which lattice cells a group's lanes lie in, against the cell whose corners are spread over the lanes: the corners
// of a cell that whole groups fall in are spread once for as many groups as stay in it.
enum class GroupCells { SpreadOne, OtherOne, Several };
struct CellSpread {
    bool spread = false;
    int x = 0, y = 0;

    // Marks the cell spread where all lanes share it (OtherOne: spread its corners now) and nothing spread where
    // they do not.
    template <typename IV>
    inline __attribute__((always_inline)) GroupCells Locate(const IV& x0, const IV& y0)
    {
        // Comparing all lanes with the first is enough to know that they share a cell.
        const int firstX = x0[0], firstY = y0[0];
        if (!AllLanes((x0 == firstX) & (y0 == firstY))) {
            // The caller is about to fill the corner vectors lane by lane, which destroys the
            // spread cell. Groups in cells A, A, mixed, A thus give OtherOne, SpreadOne, Several,
            // OtherOne.
            spread = false;
            return GroupCells::Several;
        }
        if (spread && firstX == x && firstY == y) return GroupCells::SpreadOne;
        spread = true;
        x = firstX;
        y = firstY;
        return GroupCells::OtherOne;
    }
};

// FastFieldBlock's record of which lanes cannot pass their level, upward (Side 1) or downward (Side -1); levels
// and sums are taken times Side, so that both read as "cannot rise above". A lane qualifies only where its level
// is finite and on the right side of the value it is given (-Side x amplitude), and its positions stay small
// enough, through the last octave, for every cell offset to lie within one cell.
template <int W, int Side>
struct HiddenLanes {
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    static constexpr int Groups = kFieldBlock / W;
    F level[Groups];
    // Masks with all bits set in a lane that qualifies and 0 elsewhere. Eligible is fixed by Load;
    // hidden only gains lanes as octaves go by.
    I eligible[Groups], hidden[Groups];
    // Set once all lanes of the group are hidden; the group then takes no further part in any
    // octave.
    bool done[Groups];

    inline __attribute__((always_inline)) void Load(const FastFieldView& f, const F* px, const F* py,
                                                    const float* levels, int n)
    {
        const int whole = n / W;
        for (int gi = 0; gi < whole; ++gi) {
            std::memcpy(&level[gi], levels + gi * W, sizeof(F));
            // Negating the level turns "cannot fall below" into "cannot rise above", so the tests
            // further on need only one direction.
            if (Side < 0) level[gi] = -level[gi];
        }
        if (whole * W < n)
            for (int l = 0; l < W; ++l) level[whole][l] = Side * levels[whole * W + l < n ? whole * W + l : n - 1];
        // |position| * 2^(octaves - 1) plus the largest offset stays under 2^23: floors and offsets are exact.
        const float limit = std::ldexp(1.0f, 22 - (f.octaves > 1 ? f.octaves - 1 : 0));
        // With a zero, negative or non-finite amplitude no lane qualifies and everything is
        // sampled in full.
        const bool usable = std::isfinite(f.amplitude) && f.amplitude > 0.0f;
        for (int gi = 0; gi * W < n; ++gi) {
            const F v = level[gi];
            // With five octaves the limit is 2^18; four doublings take a position to at most 2^22,
            // which leaves room for the offset. A position that is not a number fails the
            // comparisons and is not eligible.
            const I small = (px[gi] < limit) & (px[gi] > -limit) & (py[gi] < limit) & (py[gi] > -limit);
            const I finite = (v < HUGE_VALF) & (v > -HUGE_VALF) & (v >= -f.amplitude);
            eligible[gi] = usable ? (small & finite) : I{};
            // The clamp holds each sample to the amplitude, so a level at or above it cannot be
            // passed; such lanes are settled before the first octave.
            hidden[gi] = eligible[gi] & (v >= f.amplitude);
            done[gi] = AllLanes(hidden[gi]);
        }
    }
};

// FastFieldBlock's lanes before octave k: the sum so far plus what the octaves left can add stays under the level.
template <int W, int Side>
inline __attribute__((always_inline)) bool StopsBefore(HiddenLanes<W, Side>& h, int gi, typename Lanes<W>::F sum,
                                                      float reach)
{
    // Upward, a sum of -0.2 with 0.4 still to come stays under a level of 0.3, so the lane is
    // hidden. The result is joined to the earlier ones, so a lane once hidden stays hidden even
    // while its neighbours keep the group going.
    h.hidden[gi] |= h.eligible[gi] & ((Side < 0 ? -sum : sum) + reach < h.level[gi]);
    h.done[gi] = AllLanes(h.hidden[gi]);
    return h.done[gi];
}

// FastFieldBlock's hidden lanes take -Side x amplitude.
template <int W, int Side>
inline __attribute__((always_inline)) void StoreHidden(const HiddenLanes<W, Side>& h, int n, float amplitude,
                                                       float* out)
{
    // Runs after StoreClamped and overwrites its values: the sum of a group that stopped early is
    // incomplete and must not reach the caller.
    const float bound = Side < 0 ? amplitude : -amplitude;
    for (int i = 0; i < n; ++i)
        if (h.hidden[i / W][i % W]) out[i] = bound;
}

// FastFBMField::Sample's operations in the same order, W pixels per operation. The corner gradients and sign
// flips are looked up again only where the lattice cell changes: once for W pixels that share a cell, per pixel
// where a cell edge falls between them. With a Side (1 above, -1 below its levels), a group whose lanes all cannot
// pass their levels stops before its next octave, and every lane found unable to at any octave is given
// -Side x amplitude, whatever its group did.
template <int W, int Side>
inline __attribute__((always_inline)) void FastFieldBlock(const FastFieldView& f, const float* xs, const float* ys,
                                                          const float* levels, int n, float* out)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    // The arrays hold kFieldBlock pixels, so n must not exceed that; SampleRuns cuts its input
    // accordingly.
    constexpr int Groups = kFieldBlock / W;
    F px[Groups], py[Groups], sum[Groups];
    // Rounded up so that a partly filled last group is worked on too: 10 pixels in vectors of 4
    // make 3 groups.
    const int groups = (n + W - 1) / W;
    LoadCells<W>(f.inverseCellSize, xs, ys, n, px, py, sum);
    // Known at compile time, so with Side 0 the level tests drop out and levels may be null.
    constexpr bool skips = Side != 0;
    HiddenLanes<W, Side> hidden;
    if (skips) hidden.Load(f, px, py, levels, n);
    int cellX = 0, cellY = 0;
    bool haveCell = false;
    float cg[4] = {};
    int32_t cfx[4] = {}, cfy[4] = {};  // sign bits to flip
    // Remembers the corners of the last cell looked up. Neighbouring pixels often share a cell,
    // and then the table reads are saved.
    auto lookUp = [&](int x0, int y0) {
        if (haveCell && x0 == cellX && y0 == cellY) return;
        haveCell = true;
        cellX = x0;
        cellY = y0;
        for (int c = 0; c < 4; ++c) {
            // Bit 0 of c steps in x and bit 1 in y, which gives the corner order 00, 10, 01, 11
            // that the blend below expects.
            const int x = x0 + (c & 1), y = y0 + (c >> 1);
            const int h = f.index[(y & f.mask) ^ f.permutation[x & f.mask]];
            cg[c] = f.gradients[h];
            // INT32_MIN has only the sign bit set, so the XOR further down negates exactly as
            // NegatedIf does.
            cfx[c] = h > 127 ? INT32_MIN : 0;
            cfy[c] = (h & 1) != 0 ? INT32_MIN : 0;
        }
    };
    // These outlive a single group: while groups stay in one cell, the vectors filled for the
    // first of them are used again as they are.
    F G[4];
    I FX[4], FY[4];
    CellSpread cells;
    for (int k = 0; k < f.octaves; ++k) {
        const float ox = kOctaveOffsets[k].x, oy = kOctaveOffsets[k].y;
        const float weight = f.weights[k];
        haveCell = false;
        cells.spread = false;
        const float reach = f.remainingReach[k];
        for (int gi = 0; gi < groups; ++gi) {
            // The test comes before the octave's work, so reach still includes this octave. A
            // group that is done stops doubling its positions as well, which does no harm because
            // it never resumes.
            if (skips && (hidden.done[gi] || StopsBefore<W, Side>(hidden, gi, sum[gi], reach))) continue;
            const F qx = px[gi] + ox, qy = py[gi] + oy;
            // The conversion cuts towards zero: -1.25 becomes -1, which is greater than -1.25, and
            // the comparison's -1 then brings it to -2.
            I x0 = __builtin_convertvector(qx, I), y0 = __builtin_convertvector(qy, I);
            x0 += __builtin_convertvector(x0, F) > qx;  // floor: one less where truncation went up
            y0 += __builtin_convertvector(y0, F) > qy;
            const F dx0 = qx - __builtin_convertvector(x0, F), dy0 = qy - __builtin_convertvector(y0, F);
            const F sx = (dx0 * dx0) * (3.0f - 2.0f * dx0), sy = (dy0 * dy0) * (3.0f - 2.0f * dy0);
            const F dx1 = dx0 - 1.0f, dy1 = dy0 - 1.0f;
            const GroupCells where = cells.Locate(x0, y0);
            if (where == GroupCells::OtherOne) {
                lookUp(cells.x, cells.y);
                for (int c = 0; c < 4; ++c) {
                    Splat(G[c], cg[c]);
                    FX[c] = I{} + cfx[c];
                    FY[c] = I{} + cfy[c];
                }
            } else if (where == GroupCells::Several) {
                for (int l = 0; l < W; ++l) {
                    // Lanes next to each other often lie in the same cell, so the remembered
                    // lookup still saves work in a mixed group.
                    lookUp(x0[l], y0[l]);
                    for (int c = 0; c < 4; ++c) {
                        G[c][l] = cg[c];
                        FX[c][l] = cfx[c];
                        FY[c][l] = cfy[c];
                    }
                }
            }
            const F c00 = ((F)((I)dx0 ^ FX[0]) + (F)((I)dy0 ^ FY[0])) + G[0];
            const F c10 = ((F)((I)dx1 ^ FX[1]) + (F)((I)dy0 ^ FY[1])) + G[1];
            const F c01 = ((F)((I)dx0 ^ FX[2]) + (F)((I)dy1 ^ FY[2])) + G[2];
            const F c11 = ((F)((I)dx1 ^ FX[3]) + (F)((I)dy1 ^ FY[3])) + G[3];
            const F a = c00 - (c00 - c10) * sx;
            const F b = c01 - (c01 - c11) * sx;
            const F v = a - (a - b) * sy;
            // Multiplied by octaveAmplitude first and by the weight second, as in Sample; the
            // other grouping could round differently.
            sum[gi] = sum[gi] + (v * f.octaveAmplitude) * weight;
            px[gi] = 2.0f * px[gi];
            py[gi] = 2.0f * py[gi];
        }
    }
    // The order matters: all lanes are stored clamped, and the hidden ones are then replaced.
    StoreClamped<W>(sum, n, f.amplitude, out);
    if (skips) StoreHidden<W, Side>(hidden, n, f.amplitude, out);
}

// Side 0 samples everywhere; levels are read only with a side.
template <int Side>
void FastFieldBlockDefault(const FastFieldView& f, const float* xs, const float* ys, const float* levels, int n,
                           float* out)
{
    FastFieldBlock<4, Side>(f, xs, ys, levels, n, out);
}

#if defined(__x86_64__) || defined(__i386__)
// The block is inlined here and so built with AVX2 instructions. It may run only on a processor
// that has them, which SampleRuns ensures by asking for eight lanes first.
template <int Side>
__attribute__((target("avx2"))) void FastFieldBlockAvx2(const FastFieldView& f, const float* xs, const float* ys,
                                                         const float* levels, int n, float* out)
{
    FastFieldBlock<8, Side>(f, xs, ys, levels, n, out);
}
#endif

// Lets SampleManyAbove and SampleManyBelow give up early; off, they sample every position in full.
std::atomic<bool> fastFieldSkipping{true};

// Eight lanes where the processor has them: the same operations, so the same bits.
std::atomic<int> fastFieldLanes{lanes::Widest()};

}  // namespace

// Below 8 the width is set to 4; from 8 on it is whatever the processor offers at most. The
// setting also governs FBMField::SampleMany. The earlier width is returned so that a caller can
// put it back.
int SetFastFieldLanes(int count)
{
    const int before = fastFieldLanes.load();
    fastFieldLanes.store(count >= 8 ? lanes::Widest() : 4);
    return before;
}

bool SetFastFieldSkipping(bool on) { return fastFieldSkipping.exchange(on); }

namespace {

// FBMField's octave sum with its lattice (gradient) corners and fade, W pixels per operation, for a field that
// does not tile; the same operations in the same order as UnitSample and OctaveSum.
struct GradientFieldView {
    const int32_t* permutation;
    const int32_t* index;
    // Three neighbouring entries are read per hash, h to h + 2, so the table must reach two
    // entries beyond the largest index value.
    const float* gradients;
    const float* weights;
    int octaves;
    int mask;
    bool quintic;
    float amplitude;
    Vector2<float> inverseCellSize;
};

// Runs the octaves over at most kFieldBlock pixels, with the same cell reuse as FastFieldBlock. It
// has no levels and no early stop, and each corner is a sloped plane instead of a pair of signed
// offsets.
template <int W>
inline __attribute__((always_inline)) void GradientFieldBlock(const GradientFieldView& f, const float* xs,
                                                              const float* ys, int n, float* out)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    constexpr int Groups = kFieldBlock / W;
    F px[Groups], py[Groups], sum[Groups];
    const int groups = (n + W - 1) / W;
    LoadCells<W>(f.inverseCellSize, xs, ys, n, px, py, sum);
    int cellX = 0, cellY = 0;
    bool haveCell = false;
    // Each corner has a height and two slopes. The height is halved here, once per lookup, and not
    // again for every pixel.
    float half[4] = {}, slopeX[4] = {}, slopeY[4] = {};
    auto lookUp = [&](int x0, int y0) {
        if (haveCell && x0 == cellX && y0 == cellY) return;
        haveCell = true;
        cellX = x0;
        cellY = y0;
        for (int c = 0; c < 4; ++c) {
            const int x = x0 + (c & 1), y = y0 + (c >> 1);
            const int h = f.index[(y & f.mask) ^ f.permutation[x & f.mask]];
            half[c] = 0.5f * f.gradients[h];
            slopeX[c] = f.gradients[h + 1];
            slopeY[c] = f.gradients[h + 2];
        }
    };
    F H[4], SX[4], SY[4];
    CellSpread cells;
    for (int k = 0; k < f.octaves; ++k) {
        const float ox = kOctaveOffsets[k].x, oy = kOctaveOffsets[k].y;
        const float weight = f.weights[k];
        haveCell = false;
        cells.spread = false;
        for (int gi = 0; gi < groups; ++gi) {
            const F qx = px[gi] + ox, qy = py[gi] + oy;
            I x0 = __builtin_convertvector(qx, I), y0 = __builtin_convertvector(qy, I);
            x0 += __builtin_convertvector(x0, F) > qx;
            y0 += __builtin_convertvector(y0, F) > qy;
            const F fx = qx - __builtin_convertvector(x0, F), fy = qy - __builtin_convertvector(y0, F);
            // Taken from q and the next lattice line and not as fx - 1, because the two can round
            // differently.
            const F fx1 = qx - __builtin_convertvector(x0 + 1, F), fy1 = qy - __builtin_convertvector(y0 + 1, F);
            F sx, sy;
            if (f.quintic) {
                // The fifth-degree fade also has no curvature at the ends, so it joins cells more
                // smoothly than the cubic. At 0.25 it gives about 0.104 where the cubic gives
                // 0.156; both give 0.5 at 0.5.
                sx = ((fx * fx) * fx) * (fx * (fx * 6.0f - 15.0f) + 10.0f);
                sy = ((fy * fy) * fy) * (fy * (fy * 6.0f - 15.0f) + 10.0f);
            } else {
                sx = (fx * fx) * (3.0f - 2.0f * fx);
                sy = (fy * fy) * (3.0f - 2.0f * fy);
            }
            const GroupCells where = cells.Locate(x0, y0);
            if (where == GroupCells::OtherOne) {
                lookUp(cells.x, cells.y);
                for (int c = 0; c < 4; ++c) {
                    Splat(H[c], half[c]);
                    Splat(SX[c], slopeX[c]);
                    Splat(SY[c], slopeY[c]);
                }
            } else if (where == GroupCells::Several) {
                for (int l = 0; l < W; ++l) {
                    lookUp(x0[l], y0[l]);
                    for (int c = 0; c < 4; ++c) {
                        H[c][l] = half[c];
                        SX[c][l] = slopeX[c];
                        SY[c][l] = slopeY[c];
                    }
                }
            }
            // The plane's height at the pixel, measured from that corner; corners on the far side
            // therefore use the negative distances fx1 and fy1.
            const F c00 = (H[0] + fx * SX[0]) + fy * SY[0];
            const F c10 = (H[1] + fx1 * SX[1]) + fy * SY[1];
            const F c01 = (H[2] + fx * SX[2]) + fy1 * SY[2];
            const F c11 = (H[3] + fx1 * SX[3]) + fy1 * SY[3];
            const F ux = 1.0f - sx, uy = 1.0f - sy;
            // The four factors sum to 1 apart from rounding: sx = 0.5 and sy = 0.25 give 0.375,
            // 0.375, 0.125 and 0.125.
            const F v = (((ux * uy) * c00 + (sx * uy) * c10) + (ux * sy) * c01) + (sx * sy) * c11;
            // No separate amplitude is applied, since the constructor already scaled the gradients
            // by it.
            sum[gi] = sum[gi] + weight * v;
            px[gi] = 2.0f * px[gi];
            py[gi] = 2.0f * py[gi];
        }
    }
    StoreClamped<W>(sum, n, f.amplitude, out);
}

void GradientFieldBlockDefault(const GradientFieldView& f, const float* xs, const float* ys, int n, float* out)
{
    GradientFieldBlock<4>(f, xs, ys, n, out);
}

#if defined(__x86_64__) || defined(__i386__)
// Needs a processor with AVX2; SampleMany calls it only when the width is set to eight.
__attribute__((target("avx2"))) void GradientFieldBlockAvx2(const GradientFieldView& f, const float* xs,
                                                             const float* ys, int n, float* out)
{
    GradientFieldBlock<8>(f, xs, ys, n, out);
}
#endif

}  // namespace

template <typename T>
void FBMField<T>::SampleMany(const float* xs, const float* ys, int n, T* out) const
{
    if (this->tiling) {  // lattice coordinates wrap per octave: one sample at a time
        for (int i = 0; i < n; ++i) out[i] = FBMField<T>::Sample(Vector2<float>(xs[i], ys[i]));
        return;
    }
    // Filled by position, so the order has to follow the members of GradientFieldView.
    const GradientFieldView view{this->permutation, this->index,   this->gradients.get(), weights,
                                 octaves,           NewField::TableMask,     this->quintic,         this->amplitude,
                                 this->inverseCellSize};
    // Cuts the run into blocks the stack arrays can hold: 150 positions become 64, 64 and 22.
    for (int start = 0; start < n; start += kFieldBlock) {
        const int m = n - start < kFieldBlock ? n - start : kFieldBlock;
#if defined(__x86_64__) || defined(__i386__)
        // Read anew for each block without ordering. A change in the middle of a run is harmless
        // because both widths give the same samples.
        if (fastFieldLanes.load(std::memory_order_relaxed) == 8) {
            GradientFieldBlockAvx2(view, xs + start, ys + start, m, out + start);
            continue;
        }
#endif
        GradientFieldBlockDefault(view, xs + start, ys + start, m, out + start);
    }
}

template <typename T>
template <int Side>
void FastFBMField<T>::SampleRuns(const float* xs, const float* ys, const float* level, int n, T* out) const
{
    // Filled by position in the order of FastFieldView's members; two neighbouring floats swapped
    // by mistake would still compile.
    const FastFieldView view{permutation, index,     gradients.get(), weights,
                             octaves,     TableMask, octaveAmplitude, amplitude,
                             inverseCellSize, remainingReach};
    for (int start = 0; start < n; start += kFieldBlock) {
        const int m = n - start < kFieldBlock ? n - start : kFieldBlock;
        // Without a side the pointer may be null, so it is not advanced.
        const float* levels = Side != 0 ? level + start : nullptr;
#if defined(__x86_64__) || defined(__i386__)
        if (fastFieldLanes.load(std::memory_order_relaxed) == 8) {
            FastFieldBlockAvx2<Side>(view, xs + start, ys + start, levels, m, out + start);
            continue;
        }
#endif
        FastFieldBlockDefault<Side>(view, xs + start, ys + start, levels, m, out + start);
    }
}

template <typename T>
void FastFBMField<T>::SampleMany(const float* xs, const float* ys, int n, T* out) const
{
    SampleRuns<0>(xs, ys, nullptr, n, out);
}

// Whether a sample is greater than its level comes out the same with skipping on or off, but the
// value itself may be replaced by -amplitude. Callers can therefore rely on the value only where
// it lies above the level.
template <typename T>
void FastFBMField<T>::SampleManyAbove(const float* xs, const float* ys, const float* level, int n, T* out) const
{
    if (fastFieldSkipping.load(std::memory_order_relaxed))
        SampleRuns<1>(xs, ys, level, n, out);
    else
        SampleRuns<0>(xs, ys, nullptr, n, out);
}

// The mirror of SampleManyAbove: being less than the level is what stays reliable, and a position
// that cannot get there may be given +amplitude.
template <typename T>
void FastFBMField<T>::SampleManyBelow(const float* xs, const float* ys, const float* level, int n, T* out) const
{
    if (fastFieldSkipping.load(std::memory_order_relaxed))
        SampleRuns<-1>(xs, ys, level, n, out);
    else
        SampleRuns<0>(xs, ys, nullptr, n, out);
}

// Builds three tables, two slopes and an offset, from one stream of draws. The three channels read
// neighbouring entries of the same tables, so one hash per corner serves all of them.
template <typename T>
ColorGrainField<T>::ColorGrainField(Vector2<float> cell, float a, int seed, float rough, float scale,
                                    int octaveCount)
    : amplitude(a), roughness(rough)
{
    xSlope.reset(new float[gradientCount]);
    ySlope.reset(new float[gradientCount]);
    offsets.reset(new float[gradientCount]);
    // With range 512 the largest hash is 511. Reading four floats from there touches entries 511
    // to 514, and the loop below fills 0 to 515.
    tables = SharedHashTables<TableSize>(seed, 512);
    permutation = tables->permutation;
    index = tables->index;
    PseudoRandomSequence g2(seed);
    // From here on the local array hides the member of the same name, so the shared tables have to
    // be fetched before this line.
    float* tables[3] = {xSlope.get(), ySlope.get(), offsets.get()};
    // Slopes range over the full amplitude and offsets over half of it.
    const float scaleOf[3] = {a, a, 0.5f * a};
    for (int k = 0; k <= 257; ++k) {
        for (int t = 0; t < 3; ++t) {
            // Rounded to float before the multiplication in double; leaving out that step would
            // change the last bits of the tables.
            const float draw = static_cast<float>(g2.Random_Double(1.0));
            const float theta = static_cast<float>(static_cast<double>(draw) * 6.283185308);
            tables[t][2 * k] = std::cos(theta) * scaleOf[t];
            tables[t][2 * k + 1] = std::sin(theta) * scaleOf[t];
        }
    }
    // The tables take turns drawing, so each is shuffled differently. Finishing one table before
    // the next would hand the draws out differently and change the grain of every seed.
    for (int i = 0; i < gradientCount; ++i)
        for (int t = 0; t < 3; ++t) std::swap(tables[t][i], tables[t][g2.Random(gradientCount - 1)]);
    ScaleCellAndWeighOctaves(cell, scale, rough, octaveCount, cellSize, inverseCellSize, weights, octaves);
}

// Writes three clamped values. ColorGrainRunAvx2 repeats these steps for eight pixels at once and
// has to be changed along with them.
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
        // The distance to the next lattice line is taken from q directly, as fx - 1 could round
        // differently.
        const float fx = q.x - static_cast<float>(x0), fx1 = q.x - static_cast<float>(x0 + 1);
        const float fy = q.y - static_cast<float>(y0), fy1 = q.y - static_cast<float>(y0 + 1);
        const float sx = CubicFade(fx), sy = CubicFade(fy);
        // Four hashes per octave are all that is needed; channel c then reads entry h + c of each
        // table.
        const int h00 = index[(y0 & TableMask) ^ permutation[x0 & TableMask]];
        const int h10 = index[(y0 & TableMask) ^ permutation[(x0 + 1) & TableMask]];
        const int h01 = index[((y0 + 1) & TableMask) ^ permutation[x0 & TableMask]];
        const int h11 = index[((y0 + 1) & TableMask) ^ permutation[(x0 + 1) & TableMask]];
        const float w00 = (1 - sx) * (1 - sy), w10 = sx * (1 - sy), w01 = (1 - sx) * sy, w11 = sx * sy;
#if defined(__SSE2__)
        const __m128 vfx = _mm_set1_ps(fx), vfx1 = _mm_set1_ps(fx1), vfy = _mm_set1_ps(fy), vfy1 = _mm_set1_ps(fy1);
        auto corner = [&](int h, __m128 dx, __m128 dy) {
            // Offset plus x term first, then the y term, the same grouping as the scalar branch
            // below.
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
    // Only three of the four stored sums are copied, so out needs no room for the unused lane.
    for (int c = 0; c < 3; ++c) out[c] = ClampTo(sums[c], amplitude);
#else
    for (int c = 0; c < 3; ++c) out[c] = ClampTo(u[c], amplitude);
#endif
}

namespace {

// What a run of colour grain samples reads from its field.
struct ColorGrainView {
    // Borrowed pointers into the field, which must stay alive during the run; SampleMany fills the
    // members by position.
    const int32_t* permutation;
    const int32_t* index;
    const float* xSlope;
    const float* ySlope;
    const float* offsets;
    const float* weights;
    int octaves;
    int mask;
    float amplitude;
    Vector2<float> inverseCellSize;
};

#if defined(__x86_64__) || defined(__i386__)
// Channels 0..2 of table t at the eight lanes' entries h[0..7], one vector per channel: four floats per lane
// are read (the tables hold entries past the last index for the fourth) and turned across.
__attribute__((target("avx2"))) inline void LoadChannels(const float* t, const int32_t* h, __m256 ch[3])
{
    // Lane h[0] is paired with h[4], h[1] with h[5] and so on, because the unpack instructions
    // work within each 128-bit half. The channels then come out in lane order 0 to 7 without a
    // further permutation.
    const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + h[0])), _mm_loadu_ps(t + h[4]), 1);
    const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + h[1])), _mm_loadu_ps(t + h[5]), 1);
    const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + h[2])), _mm_loadu_ps(t + h[6]), 1);
    const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t + h[3])), _mm_loadu_ps(t + h[7]), 1);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    // For the lower half, t0 holds channel 0 of lanes 0 and 1 and then channel 1 of both; t2 does
    // the same for lanes 2 and 3. Joining their low pairs gives channel 0, the high pairs channel
    // 1. The fourth column is never assembled.
    ch[0] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    ch[1] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    ch[2] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
}

// ColorGrainField::Sample's operations in the same order for eight pixels at once, one vector per channel.
__attribute__((target("avx2"))) void ColorGrainRunAvx2(const ColorGrainView& f, const float* xs, const float* ys,
                                                       int n, float* out)
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 onef = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), three = _mm256_set1_ps(3.0f);
    const __m256 hi = _mm256_set1_ps(f.amplitude), lo = _mm256_set1_ps(-f.amplitude);
    for (int start = 0; start < n; start += 8) {
        // The last group may hold fewer than eight pixels: n = 10 gives m = 8 and then m = 2.
        const int m = n - start < 8 ? n - start : 8;
        alignas(32) float bx[8], by[8];
        for (int l = 0; l < 8; ++l) {  // lanes past the end repeat the last pixel and are dropped
            const int j = start + (l < m ? l : m - 1);
            bx[l] = xs[j];
            by[l] = ys[j];
        }
        __m256 px = _mm256_mul_ps(_mm256_load_ps(bx), _mm256_set1_ps(f.inverseCellSize.x));
        __m256 py = _mm256_mul_ps(_mm256_load_ps(by), _mm256_set1_ps(f.inverseCellSize.y));
        __m256 u[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int k = 0; k < f.octaves; ++k) {
            const __m256 qx = _mm256_add_ps(px, _mm256_set1_ps(kOctaveOffsets[k].x));
            const __m256 qy = _mm256_add_ps(py, _mm256_set1_ps(kOctaveOffsets[k].y));
            // floor: one less where truncation went up (the comparison's mask is -1)
            __m256i x0 = _mm256_cvttps_epi32(qx), y0 = _mm256_cvttps_epi32(qy);
            x0 = _mm256_add_epi32(x0, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(x0), qx, _CMP_GT_OQ)));
            y0 = _mm256_add_epi32(y0, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(y0), qy, _CMP_GT_OQ)));
            const __m256i x1 = _mm256_add_epi32(x0, one), y1 = _mm256_add_epi32(y0, one);
            const __m256 fx = _mm256_sub_ps(qx, _mm256_cvtepi32_ps(x0)), fx1 = _mm256_sub_ps(qx, _mm256_cvtepi32_ps(x1));
            const __m256 fy = _mm256_sub_ps(qy, _mm256_cvtepi32_ps(y0)), fy1 = _mm256_sub_ps(qy, _mm256_cvtepi32_ps(y1));
            const __m256 sx = _mm256_mul_ps(_mm256_mul_ps(fx, fx), _mm256_sub_ps(three, _mm256_mul_ps(two, fx)));
            const __m256 sy = _mm256_mul_ps(_mm256_mul_ps(fy, fy), _mm256_sub_ps(three, _mm256_mul_ps(two, fy)));
            const __m256 rx = _mm256_sub_ps(onef, sx), ry = _mm256_sub_ps(onef, sy);
            const __m256 w00 = _mm256_mul_ps(rx, ry), w10 = _mm256_mul_ps(sx, ry);
            const __m256 w01 = _mm256_mul_ps(rx, sy), w11 = _mm256_mul_ps(sx, sy);
            // The hashes lane by lane: on this hardware scalar loads beat gathers.
            alignas(32) int32_t ax[8], ay[8], h[4][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(ax), x0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(ay), y0);
            for (int l = 0; l < 8; ++l) {
                // The mask is applied after adding 1, so the neighbour of the last table entry is
                // the first.
                const int p0 = f.permutation[ax[l] & f.mask], p1 = f.permutation[(ax[l] + 1) & f.mask];
                const int a0 = ay[l] & f.mask, a1 = (ay[l] + 1) & f.mask;
                h[0][l] = f.index[a0 ^ p0];
                h[1][l] = f.index[a0 ^ p1];
                h[2][l] = f.index[a1 ^ p0];
                h[3][l] = f.index[a1 ^ p1];
            }
            // Entry c of dx, dy, w and h must mean the same corner, in the order 00, 10, 01, 11.
            const __m256 dx[4] = {fx, fx1, fx, fx1}, dy[4] = {fy, fy, fy1, fy1};
            const __m256 w[4] = {w00, w10, w01, w11};
            __m256 value[3];
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) {
                __m256 os[3], sxl[3], syl[3];
                LoadChannels(f.offsets, h[c], os);
                LoadChannels(f.xSlope, h[c], sxl);
                LoadChannels(f.ySlope, h[c], syl);
#pragma GCC unroll 3
                for (int ch = 0; ch < 3; ++ch) {
                    const __m256 corner = _mm256_add_ps(_mm256_add_ps(os[ch], _mm256_mul_ps(dx[c], sxl[ch])),
                                                        _mm256_mul_ps(dy[c], syl[ch]));
                    const __m256 term = _mm256_mul_ps(w[c], corner);
                    // The first term is taken as it is and the others are added in corner order,
                    // which gives the sum the grouping it has in Sample.
                    value[ch] = c == 0 ? term : _mm256_add_ps(value[ch], term);
                }
            }
            const __m256 weight = _mm256_set1_ps(f.weights[k]);
#pragma GCC unroll 3
            for (int ch = 0; ch < 3; ++ch) u[ch] = _mm256_add_ps(u[ch], _mm256_mul_ps(weight, value[ch]));
            px = _mm256_mul_ps(two, px);
            py = _mm256_mul_ps(two, py);
        }
        alignas(32) float r[3][8];
        for (int ch = 0; ch < 3; ++ch) {
            // ClampTo: below -a gives -a, else below a keeps the value, else (a not a number too) a
            __m256 v = _mm256_blendv_ps(hi, u[ch], _mm256_cmp_ps(u[ch], hi, _CMP_LT_OQ));
            // This blend comes second, so it has the last word for lanes below the lower limit.
            v = _mm256_blendv_ps(v, lo, _mm256_cmp_ps(u[ch], lo, _CMP_LT_OQ));
            _mm256_store_ps(r[ch], v);
        }
        // Output is interleaved, three values per pixel: the group starting at pixel 8 writes from
        // out + 24.
        float* o = out + 3 * start;
        for (int l = 0; l < m; ++l)
            for (int ch = 0; ch < 3; ++ch) o[3 * l + ch] = r[ch][l];
    }
}
#endif

// Chooses between the eight-pixel run and single samples in ColorGrainField::SampleMany.
std::atomic<bool> colorGrainVectors{true};

}  // namespace

// Returns the setting before the call, so that a caller can restore it.
bool SetColorGrainVectors(bool on) { return colorGrainVectors.exchange(on); }

template <typename T>
void ColorGrainField<T>::SampleMany(const float* xs, const float* ys, int n, T* out) const
{
#if defined(__x86_64__) || defined(__i386__)
    const ColorGrainView view{permutation, index,   xSlope.get(), ySlope.get(),   offsets.get(),
                              weights,     octaves, TableMask,    amplitude,      inverseCellSize};
    // The processor is asked at run time, because the AVX2 function is built even where the rest
    // of the program does not assume those instructions. The switch is read once, so a whole call
    // takes one path.
    if (colorGrainVectors.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2")) {
        ColorGrainRunAvx2(view, xs, ys, n, out);
        return;
    }
#endif
    // Reached when vectors are switched off or not available; out needs 3 x n entries on either
    // path.
    for (int i = 0; i < n; ++i) Sample(Vector2<float>(xs[i], ys[i]), out + 3 * i);
}

// The member definitions are in this source file, so float is the one sample type the fields are
// built for here; another type needs its own lines.
template class NoiseField<float>;
template class FBMField<float>;
template class FastFBMField<float>;
template class ColorGrainField<float>;
