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
