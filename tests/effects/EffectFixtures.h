#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "image/RenderExceptions.h"
#include "render/RenderParameters.h"
#include "tests/support/ImageBuilders.h"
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

using TestImages::Pattern;

}  // namespace EffectFixtures
