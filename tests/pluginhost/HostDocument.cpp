/*
 * Holds the pixels and the selection the test host works on. A layer is one block of bytes with
 * the planes of a pixel side by side, and reads and writes go through one address calculation that
 * does no bounds checks. The pattern is a pure function of place and depth, so a test can work out
 * what the host must have served without keeping a copy.
 */
#include "tests/pluginhost/HostDocument.h"

#include <algorithm>
#include <cstring>

namespace pluginhost {

Layer::Layer(int width, int height, int planes, int bytesPerSample)
    : width_(width), height_(height), planes_(planes), bytesPerSample_(bytesPerSample),
      data_(size_t(width) * size_t(height) * size_t(planes) * size_t(bytesPerSample), 0)
{
}

const uint8_t* Layer::samplePointer(int x, int y, int plane) const
{
    // In a 64-pixel-wide layer of 3 byte planes, x 30, y 20, plane 1 lies at (20 * 64 + 30) * 3 +
    // 1 = 3931.
    return data_.data() + ((size_t(y) * size_t(width_) + size_t(x)) * size_t(planes_) + size_t(plane)) *
                              size_t(bytesPerSample_);
}

uint8_t* Layer::samplePointer(int x, int y, int plane)
{
    return const_cast<uint8_t*>(static_cast<const Layer*>(this)->samplePointer(x, y, plane));
}

uint32_t Layer::sample(int x, int y, int plane) const
{
    const uint8_t* p = samplePointer(x, y, plane);
    switch (bytesPerSample_) {
    case 1: return *p;
    // Copied byte by byte, since the address need not be aligned for the wider type.
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

void Layer::setSample(int x, int y, int plane, uint32_t value)
{
    uint8_t* p = samplePointer(x, y, plane);
    switch (bytesPerSample_) {
    case 1: *p = uint8_t(value); break;
    case 2: { const uint16_t v = uint16_t(value); std::memcpy(p, &v, 2); break; }
    default: std::memcpy(p, &value, 4); break;
    }
}

uint32_t Layer::PatternValue(int x, int y, int plane, int bytesPerSample, int seed)
{
    const uint32_t v = uint32_t(x * 7 + y * 13 + plane * 61 + seed * 101) % 256u;
    switch (bytesPerSample) {
    case 1: return v;
    case 2: return (v * 32768u + 128u) / 255u;  // the 16-bit scale ends at 32768
    default: { const float f = float(v) / 255.0f; uint32_t bits; std::memcpy(&bits, &f, 4); return bits; }
    }
}

void Layer::fillPattern(int seed)
{
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            for (int p = 0; p < planes_; ++p) setSample(x, y, p, PatternValue(x, y, p, bytesPerSample_, seed));
}

bool Layer::operator==(const Layer& other) const
{
    return width_ == other.width_ && height_ == other.height_ && planes_ == other.planes_ &&
           bytesPerSample_ == other.bytesPerSample_ && data_ == other.data_;
}

pluginapi::VRect HostDocument::effectiveFilterRect() const
{
    const pluginapi::VRect& r = filterRect;
    // Four zeros stand for the whole layer; another empty rectangle is passed on as it is.
    if (r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0) return {0, 0, height, width};
    return r;
}

void HostDocument::selectRectangle(const pluginapi::VRect& rect, uint8_t value, int feather)
{
    selection.assign(size_t(width) * size_t(height), 0);
    for (int y = std::max(0, rect.top); y < std::min(height, rect.bottom); ++y) {
        for (int x = std::max(0, rect.left); x < std::min(width, rect.right); ++x) {
            int v = value;
            if (feather > 0) {
                // Measured from the rectangle, not from its clipped part, so a side beyond the
                // layer causes no falloff at the layer's border.
                const int edge = std::min({x - rect.left, rect.right - 1 - x, y - rect.top, rect.bottom - 1 - y});
                // With value 255 and feather 3 the samples run 63, 127, 191 from the edge inwards,
                // then 255.
                if (edge < feather) v = value * (edge + 1) / (feather + 1);
            }
            selection[size_t(y) * size_t(width) + size_t(x)] = uint8_t(v);
        }
    }
}

}  // namespace pluginhost
