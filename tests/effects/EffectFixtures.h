#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "image/RenderExceptions.h"
#include "render/RenderParameters.h"
#include "tests/support/TestAbort.h"

namespace EffectFixtures {

using TestSupport::NeverAbort;
using TestSupport::AbortAfter;
using TestSupport::RecordingSink;

// Render parameters of a render over a layer of the given size at `scale`, the layer at the origin.
template <typename T>
struct Render {
    Render(int layerWidth, int layerHeight, double scale = 1.0)
    {
        rp.layerArea = IntRect(0, 0, layerWidth, layerHeight);
        rp.selectionArea = rp.layerArea;
        rp.scale = scale;
        const int rw = static_cast<int>(layerWidth / scale), rh = static_cast<int>(layerHeight / scale);
        rp.renderArea = IntRect(0, 0, rw, rh);
        rp.renderSelectionArea = rp.renderArea;
        rp.parameters = &parameters;
        rp.abortTester = &never;
    }
    Render(const Render& o) : parameters(o.parameters), rp(o.rp)
    {
        rp.parameters = &parameters;
        rp.abortTester = &never;
    }
    Render& operator=(const Render&) = delete;
    Render& Set(const char (&key)[5], const QVariant& v)
    {
        parameters.SetParameter(KvKey(key), v);
        return *this;
    }

    FilterParameters parameters;
    NeverAbort never;
    RenderParameters<T> rp;
};

// Sample-for-sample copy of an image's area into a new image of the same organisation.
template <typename T>
void CopyInto(const Image<T>& from, Image<T>& to)
{
    const IntRect r = to.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(to.PixelAt(r.left, y), from.PixelAt(r.left, y), sizeof(T) * r.Width() * to.SamplesPerPixel());
}

// Deterministic pixel values spread over the range, different per channel.
inline float Pattern(int x, int y, int c)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h % 10000u) / 10000.0f;
}

}  // namespace EffectFixtures
