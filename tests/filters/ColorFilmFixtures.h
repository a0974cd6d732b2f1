#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/KvColor.h"
#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "image/RenderExceptions.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/TestAbort.h"

namespace ColorFilmFixtures {

using TestSupport::AbortAfter;
using TestSupport::NeverAbort;
using TestSupport::RecordingSink;

// Colours convert as they are (a step's unit tests run without a live filter and its host).
struct IdentityColorHook {
    IdentityColorHook() : previous(KvColor::fnConvertColor.exchange(nullptr)) {}
    ~IdentityColorHook() { KvColor::fnConvertColor.store(previous); }
    KvColor::ConvertColorFunction previous;
};

// The key of a four-character code given at run time.
inline int KvKeyOf(const char* k)
{
    const char code[5] = {k[0], k[1], k[2], k[3], 0};
    return KvKey(code);
}

inline FilterParameters Params(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    FilterParameters p;
    for (const auto& e : entries) {
        p.SetParameter(KvKeyOf(e.first), e.second);
    }
    return p;
}

using TestImages::Pattern;

// A float image whose sample c of (x, y) is f(x, y, c).
inline Image<float>* MakeFloat(const PixelOrganization& o, const IntRect& r,
                               const std::function<float(int, int, int)>& f)
{
    auto* img = new Image<float>(o, r);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < o.samplesPerPixel; ++c) img->PixelAt(x, y)[c] = f(x, y, c);
    return img;
}

}  // namespace ColorFilmFixtures
