#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "image/KvImageUtilsScale.h"
#include "image/KvImageUtilsScaleSupport.h"

namespace KvImageUtils {

using scale_detail::ReflectIntoSource;
using scale_detail::TruncatePosition;

namespace {

// Weight of a tap at distance `delta`: a truncated table index, never interpolated.
inline float TableWeight(const float* table, int last, float lastF, float c, float delta)
{
    const float q = std::fabs(delta) * c * lastF;
    return q >= lastF ? table[last] : table[static_cast<int>(q)];
}

// Normalises N raw weights to sum 1: summed in tap order, one reciprocal.
template <int N>
inline void Normalise(float* w)
{
    float sum = 0;
    for (int k = 0; k < N; ++k) sum += w[k];
    const float inverse = 1.0f / sum;
    for (int k = 0; k < N; ++k) w[k] = w[k] * inverse;
}

// One source row filtered to the destination's width: out[i * P + m] = sum over taps, in tap order.
// The fixed loops are unrolled so that the accumulators stay in registers; the order of each sum is kept.
template <typename T, int N, int P>
void FilterRowFixed(const T* row, const ptrdiff_t* offsets, const float* weights, int W, float* out)
{
    for (int i = 0; i < W; ++i, offsets += N, weights += N, out += P) {
        float acc[P];
        const T* s0 = row + offsets[0];
        const float w0 = weights[0];
#pragma GCC unroll 4
        for (int m = 0; m < P; ++m) acc[m] = static_cast<float>(s0[m]) * w0;
#pragma GCC unroll 8
        for (int k = 1; k < N; ++k) {
            const T* s = row + offsets[k];
            const float w = weights[k];
#pragma GCC unroll 4
            for (int m = 0; m < P; ++m) acc[m] += static_cast<float>(s[m]) * w;
        }
#pragma GCC unroll 4
        for (int m = 0; m < P; ++m) out[m] = acc[m];
    }
}

template <typename T, int N>
void FilterRowAny(const T* row, const ptrdiff_t* offsets, const float* weights, int W, int P, float* out)
{
    for (int i = 0; i < W; ++i, offsets += N, weights += N, out += P)
        for (int m = 0; m < P; ++m) {
            float v = static_cast<float>(row[offsets[0] + m]) * weights[0];
#pragma GCC unroll 8
            for (int k = 1; k < N; ++k) v += static_cast<float>(row[offsets[k] + m]) * weights[k];
            out[m] = v;
        }
}

template <typename T, int N>
void FilterRow(const T* row, const ptrdiff_t* offsets, const float* weights, int W, int P, float* out)
{
    switch (P) {
    case 1: FilterRowFixed<T, N, 1>(row, offsets, weights, W, out); break;
    case 2: FilterRowFixed<T, N, 2>(row, offsets, weights, W, out); break;
    case 3: FilterRowFixed<T, N, 3>(row, offsets, weights, W, out); break;
    case 4: FilterRowFixed<T, N, 4>(row, offsets, weights, W, out); break;
    default: FilterRowAny<T, N>(row, offsets, weights, W, P, out); break;
    }
}

// One destination row out of the ring: v = sum over taps of weight k times row k, in tap order; blocks of
// eight samples let the compiler run the independent sums side by side.
template <typename T, int N>
void CombineRows(const float* const* b, const float* w, size_t length, T* out)
{
    constexpr float top = static_cast<float>(SampleTraits<T>::FullScale);
    size_t e = 0;
    for (; e + 8 <= length; e += 8) {
        float v[8];
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) v[q] = w[0] * b[0][e + q];
#pragma GCC unroll 8
        for (int k = 1; k < N; ++k)
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q) v[q] += w[k] * b[k][e + q];
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) {
            // Truncate, then clamp: written branch-free, the same as TruncateClamp.
            float c = v[q] > 0 ? v[q] : 0.0f;
            c = c < top ? c : top;
            out[e + q] = static_cast<T>(static_cast<int>(c));
        }
    }
    for (; e < length; ++e) {
        float v = w[0] * b[0][e];
#pragma GCC unroll 8
        for (int k = 1; k < N; ++k) v += w[k] * b[k][e];
        out[e] = scale_detail::TruncateClamp<T>(v);
    }
}

// The separable tap kernel: a horizontal pass of each needed source row into a ring of N filtered rows, then
// a vertical pass out of the ring. Positions carry no half-pixel offset; taps reflect at the source's edges.
template <typename T, int N>
void ScaleTaps(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
               const std::vector<float>& table, const char* name)
{
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return;
    scale_detail::RequireScalable(dst, src, dstArea, name);
    if (table.empty()) throw std::invalid_argument(std::string(name) + ": empty weight table");

    constexpr int h = N / 2 - 1;
    const float c = N == 4 ? 0.5f : 0.25f;
    const int last = static_cast<int>(table.size() - 1);
    const float lastF = static_cast<float>(last);
    const float* tab = table.data();

    const double sx = static_cast<double>(srcArea.Width()) / static_cast<double>(dstArea.Width());
    const double sy = static_cast<double>(srcArea.Height()) / static_cast<double>(dstArea.Height());
    const IntRect sb = src.Bounds();
    const int W = db.Width();
    const int H = db.Height();
    const int P = src.pixelStep;
    const int SW = sb.Width();
    const int SH = sb.Height();

    // Column taps: weights and the reflected sample offsets within a source row.
    std::vector<float> colWeights(static_cast<size_t>(W) * N);
    std::vector<ptrdiff_t> colOffsets(static_cast<size_t>(W) * N);
    const double xBase = db.left * sx + 0;
    for (int i = 0; i < W; ++i) {
        const float g = static_cast<float>(i * sx + xBase);
        const int n = TruncatePosition(g);
        const float f = g - static_cast<float>(n);
        float* w = &colWeights[static_cast<size_t>(i) * N];
        for (int k = 0; k < N; ++k) w[k] = TableWeight(tab, last, lastF, c, f + static_cast<float>(h - k));
        Normalise<N>(w);
        for (int k = 0; k < N; ++k) {
            const long long e = static_cast<long long>(n) - h + k - sb.left;
            colOffsets[static_cast<size_t>(i) * N + k] = static_cast<ptrdiff_t>(ReflectIntoSource(e, SW)) * P;
        }
    }

    // Row taps: the first row of each window and its weights.
    std::vector<float> rowWeights(static_cast<size_t>(H) * N);
    std::vector<long long> windowStart(static_cast<size_t>(H));
    const double yBase = db.top * sy + 0;
    for (int j = 0; j < H; ++j) {
        const float g = static_cast<float>(j * sy + yBase);
        const int n = TruncatePosition(g);
        float* w = &rowWeights[static_cast<size_t>(j) * N];
        for (int k = 0; k < N; ++k) w[k] = TableWeight(tab, last, lastF, c, g - static_cast<float>(n - h + k));
        Normalise<N>(w);
        windowStart[j] = static_cast<long long>(n) - h;
    }

    // Ring of filtered rows; window row k (source row L + k) lives in buffer (sigma + k) mod N.
    const size_t rowLength = static_cast<size_t>(W) * static_cast<size_t>(P);
    std::vector<float> ringStore(rowLength * N, 0.0f);
    float* ring[N];
    for (int k = 0; k < N; ++k) ring[k] = ringStore.data() + rowLength * k;
    int sigma = 0;
    long long L = static_cast<long long>(sb.top) - 100;

    for (int j = 0; j < H; ++j) {
        const long long Q = windowStart[j];
        if (Q > L) {
            const int a = static_cast<int>(std::min<long long>(N, Q - L));
            sigma = (sigma + a) % N;
            for (int m = N - a; m < N; ++m) {
                const int r = ReflectIntoSource(Q + m - sb.top, SH);
                FilterRow<T, N>(src.RowStart(sb.top + r), colOffsets.data(), colWeights.data(), W, P,
                                ring[(sigma + m) % N]);
            }
            L = Q;
        }
        const float* w = &rowWeights[static_cast<size_t>(j) * N];
        const float* b[N];
        for (int k = 0; k < N; ++k) b[k] = ring[(sigma + k) % N];
        CombineRows<T, N>(b, w, rowLength, dst.RowStart(db.top + j));
    }
}

}  // namespace

template <typename T>
void ScaleImage4tap(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                    const std::vector<float>& table)
{
    ScaleTaps<T, 4>(dst, src, srcArea, dstArea, table, "ScaleImage4tap");
}

template <typename T>
void ScaleImage8tap(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                    const std::vector<float>& table)
{
    ScaleTaps<T, 8>(dst, src, srcArea, dstArea, table, "ScaleImage8tap");
}

template void ScaleImage4tap<unsigned char>(Image<unsigned char>&, const Image<unsigned char>&, const IntRect&,
                                            const IntRect&, const std::vector<float>&);
template void ScaleImage4tap<unsigned short>(Image<unsigned short>&, const Image<unsigned short>&, const IntRect&,
                                             const IntRect&, const std::vector<float>&);
template void ScaleImage8tap<unsigned char>(Image<unsigned char>&, const Image<unsigned char>&, const IntRect&,
                                            const IntRect&, const std::vector<float>&);
template void ScaleImage8tap<unsigned short>(Image<unsigned short>&, const Image<unsigned short>&, const IntRect&,
                                             const IntRect&, const std::vector<float>&);

}  // namespace KvImageUtils
