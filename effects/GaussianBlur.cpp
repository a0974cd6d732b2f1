#include "effects/GaussianBlur.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "foundation/KvMath.h"
#include "image/ParallelFor.h"

// Both paths work on groups of lines (or runs of samples) side by side in vectors of doubles. Vector
// lanes never mix: each computes with the same IEEE operations, in the same order, as one line alone,
// so the samples are the same at any vector width and any number of threads. The 4-double variants are
// compiled for AVX2 and chosen at run time; with -ffp-contract=off nothing is fused.

namespace {

typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef float F2 __attribute__((vector_size(8)));
typedef float F4 __attribute__((vector_size(16)));

template <typename D>
struct VectorOf;
template <>
struct VectorOf<D2> {
    typedef F2 Floats;
    static constexpr int width = 2;
};
template <>
struct VectorOf<D4> {
    typedef F4 Floats;
    static constexpr int width = 4;
};

#define BLUR_INLINE inline __attribute__((always_inline))

// Vectors come back through references: nothing here may pass one by value between functions compiled
// for different instruction sets.
template <typename D>
BLUR_INLINE void Load(D& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename D>
BLUR_INLINE void Store(double* p, const D& v)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename D>
BLUR_INLINE void Splat(D& v, double x)
{
    v = D{};
    for (int i = 0; i < VectorOf<D>::width; ++i) v[i] = x;
}

template <typename D>
BLUR_INLINE void LoadFloats(D& v, const float* p)
{
    typename VectorOf<D>::Floats f;
    std::memcpy(&f, p, sizeof f);
    v = __builtin_convertvector(f, D);
}

template <typename D>
BLUR_INLINE void StoreFloats(float* p, const D& v)
{
    const typename VectorOf<D>::Floats f = __builtin_convertvector(v, typename VectorOf<D>::Floats);
    std::memcpy(p, &f, sizeof f);
}

std::atomic<bool> wideVectorsAllowed{true};

bool WideVectors()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && wideVectorsAllowed.load(std::memory_order_relaxed);
}

// Scratch memory of one kind, one piece per worker at a time; every piece goes back with the pool.
template <typename Scratch>
class ScratchPool {
public:
    // `ready` pieces are had at once, so that a refused allocation comes before any change to the image.
    ScratchPool(size_t doubles_, int ready) : doubles(doubles_)
    {
        all.reserve(static_cast<size_t>(ready > 0 ? ready : 0));
        idle.reserve(all.capacity());
        for (int i = 0; i < ready; ++i) {
            all.push_back(std::make_unique<Scratch>(doubles));
            idle.push_back(all.back().get());
        }
    }

    class Lease {
    public:
        explicit Lease(ScratchPool& p) : pool(p), scratch(p.Take()) {}
        ~Lease() { pool.Give(scratch); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Scratch& operator*() const { return *scratch; }
        Scratch* operator->() const { return scratch; }

    private:
        ScratchPool& pool;
        Scratch* scratch;
    };

private:
    Scratch* Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (idle.empty()) {
            std::unique_ptr<Scratch> made = std::make_unique<Scratch>(doubles);
            all.push_back(std::move(made));
            idle.reserve(all.size());  // so that giving back never allocates
            return all.back().get();
        }
        Scratch* s = idle.back();
        idle.pop_back();
        return s;
    }
    void Give(Scratch* s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(s);
    }

    const size_t doubles;
    std::mutex mutex;
    std::vector<std::unique_ptr<Scratch>> all;
    std::vector<Scratch*> idle;
};

// Doubles on a cache-line boundary, left uninitialised.
class AlignedDoubles {
public:
    explicit AlignedDoubles(size_t n)
        : data(static_cast<double*>(::operator new(n * sizeof(double), std::align_val_t(64))))
    {
    }
    ~AlignedDoubles() { ::operator delete(data, std::align_val_t(64)); }
    AlignedDoubles(const AlignedDoubles&) = delete;
    AlignedDoubles& operator=(const AlignedDoubles&) = delete;

    double* const data;
};

// Polls the caller's abort tester from the pool's threads one at a time, so that a tester need not be
// safe to call from several threads at once.
class SerialAbort {
public:
    explicit SerialAbort(AbortTester& a) : abort(a) {}
    bool Test() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return abort.Test();
    }
    void TestThrow() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        abort.TestThrow();
    }

private:
    AbortTester& abort;
    mutable std::mutex mutex;
};

// Maps fractions onto start .. end and passes on only values above the last one; for one thread.
class RisingProgress : public ProgressUpdateSink {
public:
    RisingProgress(ProgressUpdateSink* parent_, double start_, double end_) : parent(parent_), start(start_), end(end_)
    {
    }
    void Update(double fraction) override
    {
        const double v = start + fraction * (end - start);
        if (!parent || !(v > last)) return;
        last = v;
        parent->Update(v);
    }

private:
    ProgressUpdateSink* parent;
    double start;
    double end;
    double last = -HUGE_VAL;
};

// ---- recursive path

// Lines filtered side by side; 16 or 32 lanes keep the dividers busy while each lane's recursion waits on
// its own division.
constexpr int kRowLanes = 16;
constexpr int kColumnLanes = 32;
constexpr int kMostLanes = kRowLanes > kColumnLanes ? kRowLanes : kColumnLanes;
// Positions before a line in the buffers: only the last three samples of the left pad are ever read.
constexpr int kHead = 3;

// Forward then backward recursion over `lanes` interleaved lines in place: positions 0 .. 2 hold the left
// pad, 3 .. total - 1 the line and its right pad. The backward pass overwrites each position once it has
// read it: out[i] needs only in[i] and out[i + 1 .. i + 3].
template <typename D, int N>
BLUR_INLINE void Recurse(double* w, int total, const RecursiveGaussianCoefficients& k)
{
    constexpr int W = VectorOf<D>::width;
    constexpr int lanes = N * W;
    D B, b0, b1, b2, b3;
    Splat(B, k.B);
    Splat(b0, k.b0);
    Splat(b1, k.b1);
    Splat(b2, k.b2);
    Splat(b3, k.b3);
    for (int i = kHead; i < total; ++i) {
        double* cur = w + static_cast<ptrdiff_t>(i) * lanes;
        #pragma GCC unroll 16
        for (int v = 0; v < N; ++v) {
            double* p = cur + v * W;
            D x, p1, p2, p3;
            Load(x, p);
            Load(p1, p - lanes);
            Load(p2, p - 2 * lanes);
            Load(p3, p - 3 * lanes);
            Store(p, B * x + (b1 * p1 + b2 * p2 + b3 * p3) / b0);
        }
    }
    for (int i = total - 4; i >= kHead; --i) {
        double* cur = w + static_cast<ptrdiff_t>(i) * lanes;
        #pragma GCC unroll 16
        for (int v = 0; v < N; ++v) {
            double* p = cur + v * W;
            D x, n1, n2, n3;
            Load(x, p);
            Load(n1, p + lanes);
            Load(n2, p + 2 * lanes);
            Load(n3, p + 3 * lanes);
            Store(p, B * x + (b1 * n1 + b2 * n2 + b3 * n3) / b0);
        }
    }
}

// The pads around `length` loaded positions: the first and last sample of each line, or 0.
template <int lanes>
BLUR_INLINE void Pad(double* w, int length, int pad, bool extendEdges)
{
    const double* first = w + kHead * lanes;
    const double* last = w + static_cast<ptrdiff_t>(kHead + length - 1) * lanes;
    for (int i = 0; i < kHead; ++i)
        for (int l = 0; l < lanes; ++l) w[i * lanes + l] = extendEdges ? first[l] : 0.0;
    double* tail = w + static_cast<ptrdiff_t>(kHead + length) * lanes;
    for (int i = 0; i < pad; ++i)
        for (int l = 0; l < lanes; ++l) tail[static_cast<ptrdiff_t>(i) * lanes + l] = extendEdges ? last[l] : 0.0;
}

struct RecursiveJob {
    Image<float>* image;
    int pad;
    bool extendEdges;
    RecursiveGaussianCoefficients k;
    const Image<float>* source = nullptr;  // where the row pass reads its lines; null: the image itself
    const BlurMix* mix = nullptr;          // where the column pass puts its samples; null: back into the image
    // With a one-sample image: the sample of the source's pixels the rows are read from and of the mix's pixels
    // the columns go to; -1 where source and mix have the image's organisation.
    int sample = -1;
};

// Lines firstLine .. firstLine + count - 1 of the rows: line j is sample j % spp of row j / spp, so that a
// batch reads whole pixels. Lanes beyond `count` repeat the last line and are not written back.
template <typename D, int N>
BLUR_INLINE void RowBatch(const RecursiveJob& job, int firstLine, int count, double* w)
{
    constexpr int lanes = N * VectorOf<D>::width;
    Image<float>& image = *job.image;
    const IntRect r = image.Bounds();
    const int length = r.Width();
    const int spp = image.pixelStep;
    const Image<float>& source = job.source ? *job.source : image;
    const int sourceStep = job.sample >= 0 ? source.pixelStep : spp;
    const int sourceFirst = job.sample >= 0 ? job.sample : 0;
    float* lane[lanes];
    const float* from[lanes];
    for (int l = 0; l < lanes; ++l) {
        const int j = firstLine + (l < count ? l : count - 1);
        lane[l] = image.RowStart(r.top + j / spp) + j % spp;
        from[l] = source.PixelAt(r.left, r.top + j / spp) + sourceFirst + j % spp;
    }
    for (int x = 0; x < length; ++x) {
        double* dst = w + static_cast<ptrdiff_t>(kHead + x) * lanes;
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * sourceStep;
        for (int l = 0; l < lanes; ++l) dst[l] = static_cast<double>(from[l][at]);
    }
    Pad<lanes>(w, length, job.pad, job.extendEdges);
    Recurse<D, N>(w, kHead + length + job.pad, job.k);
    for (int x = 0; x < length; ++x) {
        const double* src = w + static_cast<ptrdiff_t>(kHead + x) * lanes;
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * spp;
        for (int l = 0; l < count; ++l) lane[l][at] = static_cast<float>(src[l]);
    }
}

// The blurred samples of a column batch (as floats, as they would have been stored) mixed into the mix's image:
// s + (b - s) x a in double for each of its samples s, a the opacity, times the weight at the sample's pixel where
// there is one.
template <typename D, int N>
BLUR_INLINE void MixColumns(const BlurMix& mix, const IntRect& r, int spp, int first, int count, const double* w,
                            int sample)
{
    constexpr int W = VectorOf<D>::width;
    constexpr int lanes = N * W;
    const int length = r.Height();
    if (sample >= 0) {
        // One sample of wider pixels: lane l is pixel first + l.
        const int step = mix.into->pixelStep;
        for (int y = 0; y < length; ++y) {
            float* into = mix.into->PixelAt(r.left + first, r.top + y) + sample;
            const double* src = w + static_cast<ptrdiff_t>(kHead + y) * lanes;
            for (int l = 0; l < count; ++l, into += step) {
                const double at = mix.weight ? mix.opacity * mix.weight(r.left + first + l, r.top + y) : mix.opacity;
                const double b = static_cast<float>(src[l]);
                const double s = *into;
                *into = static_cast<float>(s + (b - s) * at);
            }
        }
        return;
    }
    const bool whole = count == lanes && !mix.weight;
    D a;
    Splat(a, mix.opacity);
    for (int y = 0; y < length; ++y) {
        float* into = mix.into->PixelAt(r.left, r.top + y) + first;
        const double* src = w + static_cast<ptrdiff_t>(kHead + y) * lanes;
        if (whole) {
            #pragma GCC unroll 16
            for (int v = 0; v < N; ++v) {
                D blurred, s;
                Load(blurred, src + v * W);
                const D b = __builtin_convertvector(__builtin_convertvector(blurred, typename VectorOf<D>::Floats), D);
                LoadFloats(s, into + v * W);
                StoreFloats(into + v * W, s + (b - s) * a);
            }
        } else {
            // The weight is the pixel's: asked once for its samples side by side.
            int weighed = -1;
            double at = mix.opacity;
            for (int l = 0; l < count; ++l) {
                const int pixel = (first + l) / spp;
                if (mix.weight && pixel != weighed) {
                    at = mix.opacity * mix.weight(r.left + pixel, r.top + y);
                    weighed = pixel;
                }
                const double b = static_cast<float>(src[l]);
                const double s = into[l];
                into[l] = static_cast<float>(s + (b - s) * at);
            }
        }
    }
}

// Sample columns first .. first + count - 1 of the row-major image, each one line of its channel: the
// lanes are consecutive samples of a row, so every channel's columns are read in one pass.
template <typename D, int N>
BLUR_INLINE void ColumnBatch(const RecursiveJob& job, int first, int count, double* w)
{
    constexpr int W = VectorOf<D>::width;
    constexpr int lanes = N * W;
    Image<float>& image = *job.image;
    const IntRect r = image.Bounds();
    const int length = r.Height();
    for (int y = 0; y < length; ++y) {
        const float* src = image.RowStart(r.top + y) + first;
        double* dst = w + static_cast<ptrdiff_t>(kHead + y) * lanes;
        if (count == lanes) {
            #pragma GCC unroll 16
            for (int v = 0; v < N; ++v) {
                D d;
                LoadFloats(d, src + v * W);
                Store(dst + v * W, d);
            }
        } else {
            for (int l = 0; l < count; ++l) dst[l] = static_cast<double>(src[l]);
            for (int l = count; l < lanes; ++l) dst[l] = 0.0;
        }
    }
    Pad<lanes>(w, length, job.pad, job.extendEdges);
    Recurse<D, N>(w, kHead + length + job.pad, job.k);
    if (job.mix) {
        MixColumns<D, N>(*job.mix, r, image.pixelStep, first, count, w, job.sample);
        return;
    }
    for (int y = 0; y < length; ++y) {
        float* dst = image.RowStart(r.top + y) + first;
        const double* src = w + static_cast<ptrdiff_t>(kHead + y) * lanes;
        if (count == lanes) {
            #pragma GCC unroll 16
            for (int v = 0; v < N; ++v) {
                D d;
                Load(d, src + v * W);
                StoreFloats(dst + v * W, d);
            }
        } else {
            for (int l = 0; l < count; ++l) dst[l] = static_cast<float>(src[l]);
        }
    }
}

void RowBatchNarrow(const RecursiveJob& job, int firstLine, int count, double* w)
{
    RowBatch<D2, kRowLanes / 2>(job, firstLine, count, w);
}
__attribute__((target("avx2"))) void RowBatchWide(const RecursiveJob& job, int firstLine, int count, double* w)
{
    RowBatch<D4, kRowLanes / 4>(job, firstLine, count, w);
}
void ColumnBatchNarrow(const RecursiveJob& job, int first, int count, double* w)
{
    ColumnBatch<D2, kColumnLanes / 2>(job, first, count, w);
}
__attribute__((target("avx2"))) void ColumnBatchWide(const RecursiveJob& job, int first, int count, double* w)
{
    ColumnBatch<D4, kColumnLanes / 4>(job, first, count, w);
}

// Before each line of a batch: one report of the lines begun so far (from the calling thread only, so that
// the values rise) and one abort test (from any thread).
class LineAnnouncer {
public:
    LineAnnouncer(const SerialAbort& abort_, ProgressUpdateSink* sink_, double from_, double to_, int lines_)
        : abort(abort_), sink(sink_), from(from_), to(to_), lines(lines_), caller(std::this_thread::get_id())
    {
    }
    void Announce(int count)
    {
        const int begun = started.fetch_add(count);
        const bool report = sink && std::this_thread::get_id() == caller;
        for (int l = 0; l < count; ++l) {
            if (report) sink->Update(from + static_cast<double>(begun + l) / lines * (to - from));
            abort.TestThrow();
        }
        reported = reported || report;
    }
    // Called by the calling thread once the pass has ended: a pass whose lines all went to other threads still
    // reports where it began.
    void Finish()
    {
        if (sink && !reported) sink->Update(from);
    }

private:
    const SerialAbort& abort;
    ProgressUpdateSink* sink;
    double from, to;
    int lines;
    std::thread::id caller;
    std::atomic<int> started{0};
    bool reported = false;  // by the calling thread
};

void RecursiveBlur(Image<float>& image, double sigma, AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink,
                   double start, double end, const Image<float>* source = nullptr, const BlurMix* mix = nullptr,
                   int sample = -1)
{
    const IntRect r = image.Bounds();
    const int width = r.Width();
    const int height = r.Height();
    if (width <= 3 || height <= 3) return;
    const RecursiveJob job{&image, GaussianBlurPadLength(sigma, extendEdges), extendEdges, RecursiveGaussianFor(sigma),
                           source, mix, sample};

    const int spp = image.pixelStep;
    const long long longest = static_cast<long long>(width > height ? width : height) + job.pad + kHead;
    const long long rowLines = static_cast<long long>(height) * spp;
    const long long columnLines = static_cast<long long>(width) * spp;
    if (longest > INT_MAX || rowLines > INT_MAX || columnLines > INT_MAX ||
        static_cast<unsigned long long>(longest) > SIZE_MAX / sizeof(double) / kMostLanes)
        throw std::bad_alloc();
    const int rowBatches = static_cast<int>((rowLines + kRowLanes - 1) / kRowLanes);
    const int columnBatches = static_cast<int>((columnLines + kColumnLanes - 1) / kColumnLanes);
    const int rowRun = ParallelRunFor(static_cast<long long>(width) * kRowLanes);
    const int columnRun = ParallelRunFor(static_cast<long long>(height) * kColumnLanes);
    const int rowRuns = (rowBatches + rowRun - 1) / rowRun;
    const int columnRuns = (columnBatches + columnRun - 1) / columnRun;
    const int mostRuns = rowRuns > columnRuns ? rowRuns : columnRuns;
    const int threads = ParallelThreads();
    ScratchPool<AlignedDoubles> buffers(static_cast<size_t>(longest) * kMostLanes,
                                        mostRuns < threads ? mostRuns : threads);

    const bool wide = WideVectors();
    const SerialAbort polls(abort);
    const double middle = start + (end - start) / 2;

    LineAnnouncer rowLinesBegun(polls, sink, start, middle, static_cast<int>(rowLines));
    ParallelFor(rowBatches, rowRun, [&](int b) {
        const int first = b * kRowLanes;
        const int count = rowLines - first < kRowLanes ? static_cast<int>(rowLines - first) : kRowLanes;
        rowLinesBegun.Announce(count);
        ScratchPool<AlignedDoubles>::Lease w(buffers);
        (wide ? RowBatchWide : RowBatchNarrow)(job, first, count, w->data);
    });
    rowLinesBegun.Finish();

    LineAnnouncer columnLinesBegun(polls, sink, middle, end, static_cast<int>(columnLines));
    ParallelFor(columnBatches, columnRun, [&](int b) {
        const int first = b * kColumnLanes;
        const int count = columnLines - first < kColumnLanes ? static_cast<int>(columnLines - first) : kColumnLanes;
        columnLinesBegun.Announce(count);
        ScratchPool<AlignedDoubles>::Lease w(buffers);
        (wide ? ColumnBatchWide : ColumnBatchNarrow)(job, first, count, w->data);
    });
    columnLinesBegun.Finish();
}

// ---- direct path

// Output samples computed side by side.
constexpr int kDirectBlock = 32;

// One worker's source rows in double, widened by two pixels at each end by the edge rule, each held in
// slot row % 5 (the five rows a output row reads are consecutive), a row of zeros and its output row.
struct DirectScratch {
    explicit DirectScratch(size_t rowLength) : length(rowLength), rows(7 * rowLength)
    {
        for (int i = 0; i < 5; ++i) held[i] = INT_MIN;
        for (size_t i = 0; i < length; ++i) Zeros()[i] = 0.0;
    }
    size_t length;
    AlignedDoubles rows;
    int held[5];
    double* Row(int slot) const { return rows.data + static_cast<size_t>(slot) * length; }
    double* Zeros() const { return Row(5); }
    double* Out() const { return Row(6); }
};

struct DirectJob {
    int samples;  // of a row of the image
    int spp;
    const double (*weights)[5];
};

// Every sample of the row alike (colour or not): acc = sum over kernel rows j, then columns i, of
// weight[i][j] x neighbour, from 0.
template <typename D, int N>
BLUR_INLINE void DirectRow(const DirectJob& job, const double* const rows[5], double* out)
{
    constexpr int W = VectorOf<D>::width;
    static_assert(N * W <= kDirectBlock, "the slack covers one block");
    const int spp = job.spp;
    for (int s = 0; s < job.samples; s += N * W) {
        D acc[N];
        #pragma GCC unroll 16
        for (int v = 0; v < N; ++v) Splat(acc[v], 0.0);
        for (int j = 0; j < 5; ++j) {
            const double* row = rows[j] + s;
            for (int i = 0; i < 5; ++i) {
                D weight;
                Splat(weight, job.weights[i][j]);
                const double* p = row + i * spp;
                #pragma GCC unroll 16
                for (int v = 0; v < N; ++v) {
                    D x;
                    Load(x, p + v * W);
                    acc[v] = acc[v] + weight * x;
                }
            }
        }
        #pragma GCC unroll 16
        for (int v = 0; v < N; ++v) Store(out + s + v * W, acc[v]);
    }
}

// Samples between float and double, a vector at a time.
template <typename D>
BLUR_INLINE void Widen(const float* from, double* to, int n)
{
    constexpr int W = VectorOf<D>::width;
    int i = 0;
    for (; i + W <= n; i += W) {
        D d;
        LoadFloats(d, from + i);
        Store(to + i, d);
    }
    for (; i < n; ++i) to[i] = static_cast<double>(from[i]);
}

template <typename D>
BLUR_INLINE void Narrow(const double* from, float* to, int n)
{
    constexpr int W = VectorOf<D>::width;
    int i = 0;
    for (; i + W <= n; i += W) {
        D d;
        Load(d, from + i);
        StoreFloats(to + i, d);
    }
    for (; i < n; ++i) to[i] = static_cast<float>(from[i]);
}

struct DirectKernels {
    void (*row)(const DirectJob&, const double* const[5], double*);
    void (*widen)(const float*, double*, int);
    void (*narrow)(const double*, float*, int);
};

void DirectRowNarrow(const DirectJob& job, const double* const rows[5], double* out)
{
    DirectRow<D2, 8>(job, rows, out);
}
void WidenNarrow(const float* from, double* to, int n) { Widen<D2>(from, to, n); }
void NarrowNarrow(const double* from, float* to, int n) { Narrow<D2>(from, to, n); }
__attribute__((target("avx2"))) void DirectRowWide(const DirectJob& job, const double* const rows[5], double* out)
{
    DirectRow<D4, 8>(job, rows, out);
}
__attribute__((target("avx2"))) void WidenWide(const float* from, double* to, int n) { Widen<D4>(from, to, n); }
__attribute__((target("avx2"))) void NarrowWide(const double* from, float* to, int n) { Narrow<D4>(from, to, n); }

}  // namespace

namespace gaussian_blur_detail {

void AllowWideVectors(bool allowed) { wideVectorsAllowed.store(allowed, std::memory_order_relaxed); }

}  // namespace gaussian_blur_detail

GaussianBlurPath ChooseGaussianBlurPath(double sigma)
{
    if (!(sigma >= 0.01)) return GaussianBlurPath::None;  // also a sigma that is not a number
    if (sigma < 0.5) return GaussianBlurPath::Direct;
    return GaussianBlurPath::Recursive;
}

RecursiveGaussianCoefficients RecursiveGaussianFor(double sigma)
{
    RecursiveGaussianCoefficients k;
    const double q = sigma >= 2.5 ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    const double q2 = q * q;
    const double q3 = q * q * q;
    k.q = q;
    k.b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    k.b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    k.b2 = -(1.4281 * q2 + 1.26661 * q3);
    k.b3 = 0.422205 * q3;
    k.B = 1.0 - (k.b1 + k.b2 + k.b3) / k.b0;
    return k;
}

int GaussianBlurPadLength(double sigma, bool extendEdges)
{
    const double n = std::floor((extendEdges ? 6.0 : 3.0) * sigma + 0.5);
    const double least = extendEdges ? 10.0 : 3.0;
    if (!(n <= static_cast<double>(INT_MAX / 4))) throw std::bad_alloc();
    return n < least ? static_cast<int>(least) : static_cast<int>(n);
}

// The kernel reads the image as if padded by two pixels on each side (mirrored, or 0 without extendEdges).
// Each worker blurs a band of rows in place from top to bottom, keeping the five source rows it reads in
// double; the rows its neighbours overwrite (two on each side of every boundary between bands) are saved
// first, so no padded copy of the whole image is needed.
bool GaussianBlurSimple<float>::PerformBlur(Image<float>& image, AbortTester& abort, bool extendEdges,
                                            ProgressUpdateSink* sink, double start, double end) const
{
    const IntRect r = image.Bounds();
    if (r.IsEmpty()) return false;
    const PixelOrganization org = image.Organization();
    const int spp = org.samplesPerPixel;
    const int width = r.Width();
    const int height = r.Height();
    const long long paddedSamples = static_cast<long long>(width + 2 * radius) * spp;
    if (paddedSamples + kDirectBlock > INT_MAX) throw std::bad_alloc();

    double weights[5][5];
    double sum = 0.0;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const double di = 2 - i;
            const double dj = 2 - j;
            weights[i][j] = std::exp(-(di * di + dj * dj) * inverseTwoSigmaSquared);
            sum += weights[i][j];
        }
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) weights[i][j] /= sum;

    int colorIndex[Pixel<float>::MaxSamples];
    const int colors = org.colorChannels < Pixel<float>::MaxSamples ? org.colorChannels : Pixel<float>::MaxSamples;
    for (int c = 0; c < colors; ++c) colorIndex[c] = org.ColorIndex(c);
    const int alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    // Without alpha and with colours only, the row is written as computed.
    const bool whole = alpha < 0 && colors == spp;

    const int threads = ParallelThreads();
    const int share = (height + 4 * threads - 1) / (4 * threads);
    const int least = ParallelRunFor(static_cast<long long>(width) * spp);
    const int rowsPerBand = share > least ? share : least;
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;

    // The rows next to each boundary, as they are before any band writes.
    std::vector<int> savedAt(static_cast<size_t>(height), -1);
    std::vector<int> savedRows;
    for (int b = 1; b < bands; ++b)
        for (int y = r.top + b * rowsPerBand - 2; y < r.top + b * rowsPerBand + 2; ++y)
            if (y >= r.top && y < r.bottom && savedAt[static_cast<size_t>(y - r.top)] < 0) {
                savedAt[static_cast<size_t>(y - r.top)] = static_cast<int>(savedRows.size());
                savedRows.push_back(y);
            }
    const size_t rowBytes = sizeof(float) * static_cast<size_t>(width) * static_cast<size_t>(spp);
    std::unique_ptr<Image<float>> saved;
    if (!savedRows.empty()) {
        saved = std::make_unique<Image<float>>(org, IntRect(r.left, 0, r.right, static_cast<int>(savedRows.size())));
        ParallelFor(static_cast<int>(savedRows.size()), ParallelRunFor(static_cast<long long>(width) * spp),
                    [&](int i) { std::memcpy(saved->RowStart(i), image.RowStart(savedRows[static_cast<size_t>(i)]), rowBytes); });
    }

    const DirectJob job{width * spp, spp, weights};
    // Slack after each row so that the last block reads and writes inside the scratch.
    const size_t rowLength = static_cast<size_t>(paddedSamples) + kDirectBlock;
    ScratchPool<DirectScratch> scratch(rowLength, bands < threads ? bands : threads);
    const DirectKernels kernels = WideVectors() ? DirectKernels{DirectRowWide, WidenWide, NarrowWide}
                                                : DirectKernels{DirectRowNarrow, WidenNarrow, NarrowNarrow};
    const SerialAbort polls(abort);
    RisingProgress progress(sink, start, end);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> rowsDone{0};

    // Source row sy, widened into `to`: the band's own rows are still unwritten when first read.
    auto widenRow = [&](int sy, int bandTop, int bandBottom, double* to) {
        const float* from = sy >= bandTop && sy < bandBottom ? image.RowStart(sy)
                                                             : saved->RowStart(savedAt[static_cast<size_t>(sy - r.top)]);
        kernels.widen(from, to + radius * spp, width * spp);
        for (int x = r.left - radius; x < r.left; ++x)
            for (int c = 0; c < spp; ++c) to[(x - r.left + radius) * spp + c] = 0.0;
        for (int x = r.right; x < r.right + radius; ++x)
            for (int c = 0; c < spp; ++c) to[(x - r.left + radius) * spp + c] = 0.0;
        for (size_t i = static_cast<size_t>(paddedSamples); i < rowLength; ++i) to[i] = 0.0;
        if (!extendEdges) return;
        auto edge = [&](int x) {
            int sx = r.left + Positive_iModInline(x - r.left, 2 * width - 1);
            if (sx > r.right - 1) sx = 2 * r.right - sx - 2;
            for (int c = 0; c < spp; ++c)
                to[(x - r.left + radius) * spp + c] = static_cast<double>(from[(sx - r.left) * spp + c]);
        };
        for (int x = r.left - radius; x < r.left; ++x) edge(x);
        for (int x = r.right; x < r.right + radius; ++x) edge(x);
    };

    struct Stopped {};
    try {
        ParallelFor(bands, 1, [&](int b) {
            const int bandTop = r.top + b * rowsPerBand;
            const int bandBottom = bandTop + rowsPerBand < r.bottom ? bandTop + rowsPerBand : r.bottom;
            ScratchPool<DirectScratch>::Lease s(scratch);
            for (int y = bandTop; y < bandBottom; ++y) {
                if (polls.Test()) throw Stopped();
                const double* rows[5];
                for (int j = 0; j < 5; ++j) {
                    const int py = y - 2 + j;
                    int sy = py;
                    if (extendEdges) {
                        sy = r.top + Positive_iModInline(py - r.top, 2 * height - 1);
                        if (sy > r.bottom - 1) sy = 2 * r.bottom - sy - 2;
                    } else if (py < r.top || py >= r.bottom) {
                        rows[j] = s->Zeros();
                        continue;
                    }
                    const int slot = Positive_iModInline(sy, 5);
                    if (s->held[slot] != sy) {
                        widenRow(sy, bandTop, bandBottom, s->Row(slot));
                        s->held[slot] = sy;
                    }
                    rows[j] = s->Row(slot);
                }
                double* out = s->Out();
                kernels.row(job, rows, out);
                float* dst = image.RowStart(y);
                if (whole) {
                    kernels.narrow(out, dst, width * spp);
                } else {
                    const double* centre = rows[2] + radius * spp;
                    for (int x = 0; x < width; ++x) {
                        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * spp;
                        if (alpha >= 0 && centre[at + alpha] == 0.0) continue;
                        for (int c = 0; c < colors; ++c)
                            dst[at + colorIndex[c]] = static_cast<float>(out[at + colorIndex[c]]);
                    }
                }
                const int done = rowsDone.fetch_add(1) + 1;
                if (std::this_thread::get_id() == caller) progress.Update(static_cast<double>(done) / height);
            }
        });
        // Rows that all went to other threads are reported once they are done.
        progress.Update(static_cast<double>(rowsDone.load()) / height);
    } catch (const Stopped&) {
        return true;
    }
    return false;
}

template <typename T>
KvResult GaussianBlur(Image<T>& image, double sigma, AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink,
                      double start, double end)
{
    switch (ChooseGaussianBlurPath(sigma)) {
    case GaussianBlurPath::None:
        break;
    case GaussianBlurPath::Direct:
        GaussianBlurSimple<float>(sigma).PerformBlur(image, abort, extendEdges, sink, start, end);
        break;
    case GaussianBlurPath::Recursive:
        RecursiveBlur(image, sigma, abort, extendEdges, sink, start, end);
        break;
    }
    return KV_RESULT_SUCCESS;
}

template KvResult GaussianBlur<float>(Image<float>&, double, AbortTester&, bool, ProgressUpdateSink*, double, double);

bool GaussianBlurFrom(const Image<float>& source, Image<float>& scratch, double sigma, AbortTester& abort,
                      bool extendEdges, ProgressUpdateSink* sink, double start, double end, const BlurMix* mix)
{
    const IntRect r = source.Bounds();
    if (ChooseGaussianBlurPath(sigma) != GaussianBlurPath::Recursive || r.Width() <= 3 || r.Height() <= 3)
        return false;
    if (!(scratch.Bounds() == r) || !(scratch.Organization() == source.Organization())) return false;
    if (mix && (!mix->into || !(mix->into->Bounds() == r) || !(mix->into->Organization() == source.Organization())))
        return false;
    RecursiveBlur(scratch, sigma, abort, extendEdges, sink, start, end, &source, mix);
    return true;
}

bool GaussianBlurSampleFrom(const Image<float>& source, int sample, Image<float>& scratch, double sigma,
                            AbortTester& abort, bool extendEdges, ProgressUpdateSink* sink, double start, double end,
                            const BlurMix* mix)
{
    const IntRect r = source.Bounds();
    if (ChooseGaussianBlurPath(sigma) != GaussianBlurPath::Recursive || r.Width() <= 3 || r.Height() <= 3)
        return false;
    if (sample < 0 || sample >= source.SamplesPerPixel() || !(scratch.Bounds() == r) || scratch.pixelStep != 1)
        return false;
    if (mix && (!mix->into || !(mix->into->Bounds() == r) || !(mix->into->Organization() == source.Organization())))
        return false;
    RecursiveBlur(scratch, sigma, abort, extendEdges, sink, start, end, &source, mix, sample);
    return true;
}
