#pragma once

#include <cstdint>
#include <cstring>

namespace TestSupport {

// A float's bit pattern and back, for tests that compare samples bit for bit (NaNs, -0).
inline uint32_t BitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline float FloatWithBits(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

}  // namespace TestSupport
