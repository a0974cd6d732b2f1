#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/Image.h"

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

// Two float images sample for sample, bit for bit over a's bounds; with `anyNaN` any NaN matches any NaN (which
// operand's NaN an addition passes on is the compiler's choice).
inline bool SameBits(const Image<float>& a, const Image<float>& b, bool anyNaN = false)
{
    const IntRect r = a.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int i = 0; i < r.Width() * a.pixelStep; ++i) {
            const float u = a.RowStart(y)[i], v = b.RowStart(y)[i];
            if (anyNaN && std::isnan(u) && std::isnan(v)) continue;
            if (BitsOf(u) != BitsOf(v)) return false;
        }
    return true;
}

}  // namespace TestSupport
