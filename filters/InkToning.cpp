#include "filters/InkToning.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/LaneMath.h"
#include "filters/FilmRenderPipeline.h"

namespace {

float SmoothStep(float x) { return x * x * (3.0f - 2.0f * x); }

}  // namespace

float Ink::Weight(float I) const
{
    const float p = position;
    float L;
    if (I < p - 0.5f)
        L = 0.0f;
    else if (I > p)
        L = 1.0f;
    else
        L = SmoothStep((I - (p - 0.5f)) / 0.5f);
    float K;
    if (I < p)
        K = 0.0f;
    else if (p < 0.5f)
        K = I > 1.0f ? 1.0f : SmoothStep((I - p) / (1.0f - p));
    else
        K = I > p + 0.5f ? 1.0f : SmoothStep((I - p) / 0.5f);
    return strength * (L - K);
}

template <typename T>
void ToneRowOneByOne(const InkToning& toning, const float* gray, int grayStep, T* colors, int pixelStep, int count)
{
    const Ink& ink1 = toning.first;
    const Ink& ink2 = toning.second;
    const float* g = gray;
    T* o = colors;
    for (int i = 0; i < count; ++i, o += pixelStep, g += grayStep) {
        const float I = g[0];
        const float w1 = ink1.Weight(I);
        const float w2 = ink2.Weight(I);
        const float R = w1 + w2;
        const float S = R < 1.0f ? R : 1.0f;
        for (int c = 0; c < toning.channels; ++c) {
            float toned = I;
            if (!(static_cast<double>(S) < 0.0001)) {
                const float lift = static_cast<float>(0.8 * static_cast<double>(I));
                const float a = ink1.color[c] + (1.0f - ink1.color[c]) * lift;
                const float b = ink2.color[c] + (1.0f - ink2.color[c]) * lift;
                const float m = b + (a - b) * (w1 / R);
                toned = I + (m - I) * S;
            }
            T& sample = o[c];
            const float v = FilmSamples<T>::ToUnit(sample);
            sample = FilmSamples<T>::FromUnit(v + (toned - v) * toning.blend);
        }
    }
}

namespace {

template <int W>
using Lanes = lanes::Of<W>;

// The helpers give their results through references: vectors cross no call even where one is not inlined.
template <int W>
inline __attribute__((always_inline)) void SmoothSteps(const typename Lanes<W>::F& x, typename Lanes<W>::F& out)
{
    out = x * x * (3.0f - 2.0f * x);
}

// Ink::Weight with its branches as selects: every lane keeps what its branch gives.
template <int W>
inline __attribute__((always_inline)) void Weights(const Ink& ink, const typename Lanes<W>::F& I,
                                                   typename Lanes<W>::F& weight)
{
    using F = typename Lanes<W>::F;
    const F zero = F{} + 0.0f, one = F{} + 1.0f;
    const float p = ink.position;
    const float low = p - 0.5f;
    F rising;
    SmoothSteps<W>((I - low) / 0.5f, rising);
    const F L = I < low ? zero : (I > p ? one : rising);
    F falling;
    if (p < 0.5f) {
        SmoothSteps<W>((I - p) / (1.0f - p), falling);
        falling = I > 1.0f ? one : falling;
    } else {
        SmoothSteps<W>((I - p) / 0.5f, falling);
        falling = I > p + 0.5f ? one : falling;
    }
    const F K = I < p ? zero : falling;
    weight = ink.strength * (L - K);
}

// A vector of the samples at `offsets`, built from scalars in registers: lanes stored one by one to memory and
// read back as a vector would stall the read.
template <typename V, typename T, size_t... k>
inline __attribute__((always_inline)) void Gather(const T* samples, const int* offsets, V& v,
                                                  std::index_sequence<k...>)
{
    using E = std::remove_reference_t<decltype(v[0])>;
    v = V{static_cast<E>(samples[offsets[k]])...};
}

// Samples of lane pixels as unit floats, and back; the same operations as FilmSamples<T>.
template <typename T, int W>
inline __attribute__((always_inline)) void LoadUnits(const T* colors, const int* offsets, typename Lanes<W>::F& v)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    if constexpr (std::is_same<T, float>::value) {
        Gather(colors, offsets, v, std::make_index_sequence<W>());
    } else {
        I n;
        Gather(colors, offsets, n, std::make_index_sequence<W>());
        v = __builtin_convertvector(n, F);
        v = std::is_same<T, unsigned char>::value ? v / 255.0f : v / 32768.0f;
    }
}

// The first `used` lanes of v to the samples at `offsets`; a whole group unrolled, lane by lane from registers.
template <typename V, typename T, int W>
inline __attribute__((always_inline)) void Scatter(const V& v, T* samples, const int* offsets, int used)
{
    if (used == W) {
        for (int l = 0; l < W; ++l) samples[offsets[l]] = static_cast<T>(v[l]);
    } else {
        for (int l = 0; l < used; ++l) samples[offsets[l]] = static_cast<T>(v[l]);
    }
}

template <typename T, int W>
inline __attribute__((always_inline)) void StoreUnits(const typename Lanes<W>::F& x, T* colors, const int* offsets,
                                                      int used)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    if constexpr (std::is_same<T, float>::value) {
        Scatter<F, T, W>(x, colors, offsets, used);
    } else {
        const float full = std::is_same<T, unsigned char>::value ? 255.0f : 32768.0f;
        const F scaled = (x < 1.0f ? x : F{} + 1.0f) * full;
        // Below 0 and NaN give 0; what is kept lies within the sample scale before it is truncated.
        const I n = __builtin_convertvector(x >= 0.0f ? scaled : F{}, I);
        Scatter<I, T, W>(n, colors, offsets, used);
    }
}

// W samples of T side by side, and the masks that shuffle them: signed integers of T's size.
template <typename T, int W>
struct Packed {
    using E = std::conditional_t<sizeof(T) == 1, int8_t, std::conditional_t<sizeof(T) == 2, int16_t, int32_t>>;
    typedef T V __attribute__((vector_size(W * sizeof(T))));
    typedef E K __attribute__((vector_size(W * sizeof(T))));
};

// Channel ch of W pixels of three samples from the three vectors that hold them (lane l's sample is at 3l + ch
// of the three side by side): first from the first two, then the rest from the third.
template <typename T, int W, int ch, size_t... l>
inline __attribute__((always_inline)) void Unpack(const typename Packed<T, W>::V* in, typename Packed<T, W>::V& out,
                                                  std::index_sequence<l...>)
{
    using K = typename Packed<T, W>::K;
    using E = std::remove_reference_t<decltype(K{}[0])>;
    const K first{static_cast<E>(3 * l + ch < 2 * W ? 3 * l + ch : 0)...};
    const K second{static_cast<E>(3 * l + ch < 2 * W ? l : 3 * l + ch - W)...};
    out = __builtin_shuffle(__builtin_shuffle(in[0], in[1], first), in[2], second);
}

// The reverse: vector o of the three from the channels (its lane j is sample g % 3 of pixel g / 3, g = oW + j).
template <typename T, int W, int o, size_t... j>
inline __attribute__((always_inline)) void Pack(const typename Packed<T, W>::V* channels,
                                                typename Packed<T, W>::V& out, std::index_sequence<j...>)
{
    using K = typename Packed<T, W>::K;
    using E = std::remove_reference_t<decltype(K{}[0])>;
    constexpr int g0 = o * W;
    const K first{static_cast<E>((g0 + j) % 3 == 0 ? (g0 + j) / 3 : ((g0 + j) % 3 == 1 ? W + (g0 + j) / 3 : 0))...};
    const K second{static_cast<E>((g0 + j) % 3 == 2 ? W + (g0 + j) / 3 : j)...};
    out = __builtin_shuffle(__builtin_shuffle(channels[0], channels[1], first), channels[2], second);
}

// Packed samples as unit floats and back, as LoadUnits and StoreUnits do them.
template <typename T, int W>
inline __attribute__((always_inline)) void PackedToUnits(const typename Packed<T, W>::V& samples,
                                                         typename Lanes<W>::F& v)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    if constexpr (std::is_same<T, float>::value) {
        v = samples;
    } else {
        v = __builtin_convertvector(__builtin_convertvector(samples, I), F);
        v = std::is_same<T, unsigned char>::value ? v / 255.0f : v / 32768.0f;
    }
}

template <typename T, int W>
inline __attribute__((always_inline)) void UnitsToPacked(const typename Lanes<W>::F& x,
                                                         typename Packed<T, W>::V& samples)
{
    using F = typename Lanes<W>::F;
    using I = typename Lanes<W>::I;
    if constexpr (std::is_same<T, float>::value) {
        samples = x;
    } else {
        const float full = std::is_same<T, unsigned char>::value ? 255.0f : 32768.0f;
        const F scaled = (x < 1.0f ? x : F{} + 1.0f) * full;
        const I n = __builtin_convertvector(x >= 0.0f ? scaled : F{}, I);
        samples = __builtin_convertvector(n, typename Packed<T, W>::V);
    }
}

// ToneRowOneByOne, W pixels per operation; lanes past the end repeat the last pixel and are not written.
template <typename T, int W>
inline __attribute__((always_inline)) void ToneLanes(const InkToning& toning, const float* gray, int grayStep,
                                                     T* colors, int pixelStep, int count)
{
    using F = typename Lanes<W>::F;
    using M = typename Lanes<W>::I;
    using D = typename Lanes<W>::D;
    using L = typename Lanes<W>::L;
    const Ink& ink1 = toning.first;
    const Ink& ink2 = toning.second;
    const bool packed = pixelStep == 3 && toning.channels == 3;
    for (int start = 0; start < count; start += W) {
        const int used = count - start < W ? count - start : W;
        int offsets[W], grays[W];
        for (int l = 0; l < W; ++l) {
            const int i = start + (l < used ? l : used - 1);
            offsets[l] = i * pixelStep;
            grays[l] = i * grayStep;
        }
        F I;
        Gather(gray, grays, I, std::make_index_sequence<W>());
        F w1, w2;
        Weights<W>(ink1, I, w1);
        Weights<W>(ink2, I, w2);
        const F R = w1 + w2;
        const F S = R < 1.0f ? R : F{} + 1.0f;
        // The strength test and the lift in double, as one pixel at a time does them.
        const L faint = __builtin_convertvector(S, D) < 0.0001;
        const M untoned = __builtin_convertvector(faint, M);
        const F lift = __builtin_convertvector(0.8 * __builtin_convertvector(I, D), F);
        const F share = w1 / R;
        F toned[3];
        for (int c = 0; c < toning.channels; ++c) {
            const F a = ink1.color[c] + (1.0f - ink1.color[c]) * lift;
            const F b = ink2.color[c] + (1.0f - ink2.color[c]) * lift;
            const F m = b + (a - b) * share;
            toned[c] = untoned ? I : I + (m - I) * S;
        }
        if (packed && used == W) {
            // Pixels of exactly three colour samples: whole vectors in, shuffled apart and back together.
            using V = typename Packed<T, W>::V;
            V in[3], channel[3];
            std::memcpy(in, colors + static_cast<long>(start) * 3, sizeof in);
            Unpack<T, W, 0>(in, channel[0], std::make_index_sequence<W>());
            Unpack<T, W, 1>(in, channel[1], std::make_index_sequence<W>());
            Unpack<T, W, 2>(in, channel[2], std::make_index_sequence<W>());
            for (int c = 0; c < 3; ++c) {
                F v;
                PackedToUnits<T, W>(channel[c], v);
                UnitsToPacked<T, W>(v + (toned[c] - v) * toning.blend, channel[c]);
            }
            Pack<T, W, 0>(channel, in[0], std::make_index_sequence<W>());
            Pack<T, W, 1>(channel, in[1], std::make_index_sequence<W>());
            Pack<T, W, 2>(channel, in[2], std::make_index_sequence<W>());
            std::memcpy(colors + static_cast<long>(start) * 3, in, sizeof in);
            continue;
        }
        for (int c = 0; c < toning.channels; ++c) {
            F v;
            LoadUnits<T, W>(colors + c, offsets, v);
            StoreUnits<T, W>(v + (toned[c] - v) * toning.blend, colors + c, offsets, used);
        }
    }
}

template <typename T>
void ToneRowPortable(const InkToning& toning, const float* gray, int grayStep, T* colors, int pixelStep, int count)
{
    ToneLanes<T, 4>(toning, gray, grayStep, colors, pixelStep, count);
}

#if defined(__x86_64__) || defined(__i386__)
template <typename T>
__attribute__((target("avx2"))) void ToneRowAvx2(const InkToning& toning, const float* gray, int grayStep,
                                                  T* colors, int pixelStep, int count)
{
    ToneLanes<T, 8>(toning, gray, grayStep, colors, pixelStep, count);
}
#endif

std::atomic<int> inkToningLanes{::lanes::Widest()};

}  // namespace

int SetInkToningLanes(int lanes)
{
    return inkToningLanes.exchange(lanes <= 1 ? 1 : (lanes >= 8 ? ::lanes::Widest() : 4));
}

template <typename T>
void ToneRow(const InkToning& toning, const float* gray, int grayStep, T* colors, int pixelStep, int count)
{
    const int lanes = inkToningLanes.load(std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
    if (lanes == 8) {
        ToneRowAvx2<T>(toning, gray, grayStep, colors, pixelStep, count);
        return;
    }
#endif
    if (lanes == 4)
        ToneRowPortable<T>(toning, gray, grayStep, colors, pixelStep, count);
    else
        ToneRowOneByOne<T>(toning, gray, grayStep, colors, pixelStep, count);
}

template void ToneRowOneByOne<unsigned char>(const InkToning&, const float*, int, unsigned char*, int, int);
template void ToneRowOneByOne<unsigned short>(const InkToning&, const float*, int, unsigned short*, int, int);
template void ToneRowOneByOne<float>(const InkToning&, const float*, int, float*, int, int);
template void ToneRow<unsigned char>(const InkToning&, const float*, int, unsigned char*, int, int);
template void ToneRow<unsigned short>(const InkToning&, const float*, int, unsigned short*, int, int);
template void ToneRow<float>(const InkToning&, const float*, int, float*, int, int);
