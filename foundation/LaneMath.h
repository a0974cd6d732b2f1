#pragma once

#include <cstdint>

// Float and integer vectors (GCC vector extensions) of 4 or 8 lanes, and lane forms of scalar helpers that give
// each lane exactly the scalar result. Written once as templates; a caller compiles them for the instruction set
// it picks at run time, and inlines them (always_inline), so that no vector crosses a call.
namespace lanes {

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t UInt4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef uint32_t UInt8 __attribute__((vector_size(32)));

template <int W>
struct Of;
template <>
struct Of<4> {
    using F = Float4;
    using I = Int4;
    using U = UInt4;
};
template <>
struct Of<8> {
    using F = Float8;
    using I = Int8;
    using U = UInt8;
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

// Whether any lane of a comparison's mask is set.
template <typename I>
inline __attribute__((always_inline)) bool AnyLane(const I& mask)
{
    constexpr int W = sizeof(I) / sizeof(mask[0]);
    int32_t any = 0;
    for (int l = 0; l < W; ++l) any |= mask[l];
    return any != 0;
}

}  // namespace lanes
