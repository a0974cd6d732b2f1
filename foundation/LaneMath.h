#pragma once

#include <cstdint>

// Float and integer vectors (GCC vector extensions) of 4 or 8 lanes, and lane forms of scalar helpers that give
// each lane exactly the scalar result. Written once as templates; a caller compiles them for the instruction set
// it picks at run time, and inlines them (always_inline), so that no vector crosses a call.
namespace lanes {

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t UInt4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef int64_t Long4 __attribute__((vector_size(32)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef uint32_t UInt8 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));
typedef int64_t Long8 __attribute__((vector_size(64)));

// W lanes of floats (F), of their comparison masks (I, U) and of doubles and their masks (D, L).
template <int W>
struct Of;
template <>
struct Of<4> {
    using F = Float4;
    using I = Int4;
    using U = UInt4;
    using D = Double4;
    using L = Long4;
};
template <>
struct Of<8> {
    using F = Float8;
    using I = Int8;
    using U = UInt8;
    using D = Double8;
    using L = Long8;
};

// The lanes the widest instance works with: 8 where the processor has AVX2, else 4.
inline int Widest()
{
#if defined(__x86_64__) || defined(__i386__)
    static const int widest = __builtin_cpu_supports("avx2") ? 8 : 4;
    return widest;
#else
    return 4;
#endif
}

// v in every lane of r, bit for bit (adding it to a vector of zeros would turn -0 into 0).
template <typename V, typename S>
inline __attribute__((always_inline)) void Splat(V& r, S v)
{
    for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(S)); ++l) r[l] = v;
}

// Whether all lanes, or any lane, of a comparison's mask are set: the lanes taken as whole words.
template <typename M>
inline __attribute__((always_inline)) bool AllLanes(const M& mask)
{
    static_assert(sizeof(M) % sizeof(uint64_t) == 0, "lanes fill whole words");
    uint64_t words[sizeof(M) / sizeof(uint64_t)];
    __builtin_memcpy(words, &mask, sizeof words);
    uint64_t all = ~uint64_t(0);
    for (uint64_t w : words) all &= w;
    return all == ~uint64_t(0);
}

template <typename M>
inline __attribute__((always_inline)) bool AnyLane(const M& mask)
{
    static_assert(sizeof(M) % sizeof(uint64_t) == 0, "lanes fill whole words");
    uint64_t words[sizeof(M) / sizeof(uint64_t)];
    __builtin_memcpy(words, &mask, sizeof words);
    uint64_t any = 0;
    for (uint64_t w : words) any |= w;
    return any != 0;
}

// Pixels of three or four samples packed in a row, W of them split into one vector per sample (x0 y0 z0 x1 ...
// becomes x, y, z) and joined back; with four samples the fourth comes back as it went. Only data moves, so the
// samples keep their bits.
template <int W>
struct Packed;

template <>
struct Packed<4> {
    using F = Float4;
    static inline __attribute__((always_inline)) void Split3(const float* p, F& x, F& y, F& z)
    {
        F a, b, c;
        __builtin_memcpy(&a, p, sizeof a);
        __builtin_memcpy(&b, p + 4, sizeof b);
        __builtin_memcpy(&c, p + 8, sizeof c);
        x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 0), c, 0, 1, 2, 5);
        y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 0), c, 0, 1, 2, 6);
        z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 0, 0), c, 0, 1, 4, 7);
    }
    static inline __attribute__((always_inline)) void Join3(const F& x, const F& y, const F& z, float* p)
    {
        const F a = __builtin_shufflevector(__builtin_shufflevector(x, y, 0, 4, 0, 1), z, 0, 1, 4, 3);
        const F b = __builtin_shufflevector(__builtin_shufflevector(x, y, 5, 0, 2, 6), z, 0, 5, 2, 3);
        const F c = __builtin_shufflevector(__builtin_shufflevector(x, y, 0, 3, 7, 0), z, 6, 1, 2, 7);
        __builtin_memcpy(p, &a, sizeof a);
        __builtin_memcpy(p + 4, &b, sizeof b);
        __builtin_memcpy(p + 8, &c, sizeof c);
    }
    static inline __attribute__((always_inline)) void Split4(const float* p, F& x, F& y, F& z, F& w)
    {
        F a, b, c, d;
        __builtin_memcpy(&a, p, sizeof a);
        __builtin_memcpy(&b, p + 4, sizeof b);
        __builtin_memcpy(&c, p + 8, sizeof c);
        __builtin_memcpy(&d, p + 12, sizeof d);
        Transpose(a, b, c, d, x, y, z, w);
    }
    static inline __attribute__((always_inline)) void Join4(const F& x, const F& y, const F& z, const F& w, float* p)
    {
        F a, b, c, d;
        Transpose(x, y, z, w, a, b, c, d);
        __builtin_memcpy(p, &a, sizeof a);
        __builtin_memcpy(p + 4, &b, sizeof b);
        __builtin_memcpy(p + 8, &c, sizeof c);
        __builtin_memcpy(p + 12, &d, sizeof d);
    }
    static inline __attribute__((always_inline)) void Transpose(const F& a, const F& b, const F& c, const F& d, F& x,
                                                                F& y, F& z, F& w)
    {
        const F ab = __builtin_shufflevector(a, b, 0, 4, 1, 5), cd = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        const F ab2 = __builtin_shufflevector(a, b, 2, 6, 3, 7), cd2 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        x = __builtin_shufflevector(ab, cd, 0, 1, 4, 5);
        y = __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
        z = __builtin_shufflevector(ab2, cd2, 0, 1, 4, 5);
        w = __builtin_shufflevector(ab2, cd2, 2, 3, 6, 7);
    }
};

template <>
struct Packed<8> {
    using F = Float8;
    static inline __attribute__((always_inline)) void Split3(const float* p, F& x, F& y, F& z)
    {
        F a, b, c;
        __builtin_memcpy(&a, p, sizeof a);
        __builtin_memcpy(&b, p + 8, sizeof b);
        __builtin_memcpy(&c, p + 16, sizeof c);
        x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c, 0, 1, 2, 3, 4, 5, 10,
                                    13);
        y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c, 0, 1, 2, 3, 4, 8, 11,
                                    14);
        z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c, 0, 1, 2, 3, 4, 9, 12,
                                    15);
    }
    static inline __attribute__((always_inline)) void Join3(const F& x, const F& y, const F& z, float* p)
    {
        const F a = __builtin_shufflevector(__builtin_shufflevector(x, y, 0, 8, 0, 1, 9, 0, 2, 10), z, 0, 1, 8, 3, 4,
                                            9, 6, 7);
        const F b = __builtin_shufflevector(__builtin_shufflevector(x, y, 0, 3, 11, 0, 4, 12, 0, 5), z, 10, 1, 2, 11,
                                            4, 5, 12, 7);
        const F c = __builtin_shufflevector(__builtin_shufflevector(x, y, 13, 0, 6, 14, 0, 7, 15, 0), z, 0, 13, 2, 3,
                                            14, 5, 6, 15);
        __builtin_memcpy(p, &a, sizeof a);
        __builtin_memcpy(p + 8, &b, sizeof b);
        __builtin_memcpy(p + 16, &c, sizeof c);
    }
    static inline __attribute__((always_inline)) void Split4(const float* p, F& x, F& y, F& z, F& w)
    {
        F a, b, c, d;
        __builtin_memcpy(&a, p, sizeof a);
        __builtin_memcpy(&b, p + 8, sizeof b);
        __builtin_memcpy(&c, p + 16, sizeof c);
        __builtin_memcpy(&d, p + 24, sizeof d);
        const F xyAB = __builtin_shufflevector(a, b, 0, 4, 8, 12, 1, 5, 9, 13);
        const F xyCD = __builtin_shufflevector(c, d, 0, 4, 8, 12, 1, 5, 9, 13);
        const F zwAB = __builtin_shufflevector(a, b, 2, 6, 10, 14, 3, 7, 11, 15);
        const F zwCD = __builtin_shufflevector(c, d, 2, 6, 10, 14, 3, 7, 11, 15);
        x = __builtin_shufflevector(xyAB, xyCD, 0, 1, 2, 3, 8, 9, 10, 11);
        y = __builtin_shufflevector(xyAB, xyCD, 4, 5, 6, 7, 12, 13, 14, 15);
        z = __builtin_shufflevector(zwAB, zwCD, 0, 1, 2, 3, 8, 9, 10, 11);
        w = __builtin_shufflevector(zwAB, zwCD, 4, 5, 6, 7, 12, 13, 14, 15);
    }
    static inline __attribute__((always_inline)) void Join4(const F& x, const F& y, const F& z, const F& w, float* p)
    {
        const F xy = __builtin_shufflevector(x, y, 0, 8, 1, 9, 2, 10, 3, 11);
        const F zw = __builtin_shufflevector(z, w, 0, 8, 1, 9, 2, 10, 3, 11);
        const F xy2 = __builtin_shufflevector(x, y, 4, 12, 5, 13, 6, 14, 7, 15);
        const F zw2 = __builtin_shufflevector(z, w, 4, 12, 5, 13, 6, 14, 7, 15);
        const F a = __builtin_shufflevector(xy, zw, 0, 1, 8, 9, 2, 3, 10, 11);
        const F b = __builtin_shufflevector(xy, zw, 4, 5, 12, 13, 6, 7, 14, 15);
        const F c = __builtin_shufflevector(xy2, zw2, 0, 1, 8, 9, 2, 3, 10, 11);
        const F d = __builtin_shufflevector(xy2, zw2, 4, 5, 12, 13, 6, 7, 14, 15);
        __builtin_memcpy(p, &a, sizeof a);
        __builtin_memcpy(p + 8, &b, sizeof b);
        __builtin_memcpy(p + 16, &c, sizeof c);
        __builtin_memcpy(p + 24, &d, sizeof d);
    }
};

// std::fmod(x, 1.0f) in every lane: x - trunc(x) is exact, and taking x's sign keeps -0 and the zero remainders
// of negative whole numbers (-0). Infinite and not-a-number lanes give not-a-number.
template <typename F, typename I>
inline __attribute__((always_inline)) F RemainderOfOne(const F& x)
{
    const I bits = (I)x;
    const I sign = bits & INT32_MIN;
    const F magnitude = (F)(bits & INT32_MAX);
    // From 2^23 up every float is whole; below, the int round trip truncates without overflow.
    const I fractional = magnitude < 8388608.0f;
    const F safe = fractional ? x : F{};
    const F whole = fractional ? __builtin_convertvector(__builtin_convertvector(safe, I), F) : x;
    const F r = x - whole;
    return (F)(((I)r & INT32_MAX) | sign);
}

// Positive_fMod(x, 1.0f) in every lane: a negative remainder moved up by 1. That sum lies in [0, 1] (or is not a
// number), so its own remainder of one is itself, but +0 for 1.
template <typename F, typename I>
inline __attribute__((always_inline)) F PositiveRemainderOfOne(const F& x)
{
    const F r = RemainderOfOne<F, I>(x);
    const F moved = r < 0.0f ? 1.0f + r : r;
    return moved == 1.0f ? F{} : moved;
}

}  // namespace lanes
