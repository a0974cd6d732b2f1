#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pluginapi/PluginApi.h"

namespace pluginhost {

// The pixels of a layer as the test host keeps them: every plane of a pixel side by side (colour planes
// first, the transparency plane last), `bytesPerSample` bytes per sample in the machine's byte order.
class Layer {
public:
    Layer() = default;
    Layer(int width, int height, int planes, int bytesPerSample);

    int width() const { return width_; }
    int height() const { return height_; }
    int planes() const { return planes_; }
    int bytesPerSample() const { return bytesPerSample_; }

    // The raw sample: a value of 0..255 or 0..32768, or the bits of a float for 4-byte samples.
    uint32_t sample(int x, int y, int plane) const;
    void setSample(int x, int y, int plane, uint32_t value);

    // A pattern that differs from pixel to pixel and plane to plane, within the sample range.
    void fillPattern(int seed = 0);
    // The value fillPattern puts at a place, for tests that check what the host served.
    static uint32_t PatternValue(int x, int y, int plane, int bytesPerSample, int seed = 0);

    bool operator==(const Layer& other) const;
    bool operator!=(const Layer& other) const { return !(*this == other); }

    const uint8_t* samplePointer(int x, int y, int plane) const;
    uint8_t* samplePointer(int x, int y, int plane);

private:
    int width_ = 0, height_ = 0, planes_ = 0, bytesPerSample_ = 1;
    std::vector<uint8_t> data_;
};

// What the editor has open when the filter runs: one layer of a document, its selection and its situation.
struct HostDocument {
    int width = 64, height = 48;            // the layer
    int wholeWidth = 0, wholeHeight = 0;    // the document; 0 means the layer's size
    int depth = 8;                           // bits per sample: 8, 16 or 32
    pluginapi::int16 imageMode = pluginapi::kModeRGB8;
    int colorPlanes = 3;
    bool transparency = false;               // a transparency plane after the colour planes
    bool colorPlanesAreLayerPlanes = true;   // false: a flat image, whose colour planes are non-layer planes
    bool reportPlaneCounts = true;           // false: an old host that gives only `planes`
    pluginapi::int16 filterCase = pluginapi::kFilterCaseFlatNoSelection;
    bool floating = false;
    pluginapi::VRect filterRect{0, 0, 0, 0};  // all zero: the whole layer
    pluginapi::VPoint floatCoord{0, 0};
    std::vector<uint8_t> selection;           // width x height samples; empty: no selection
    pluginapi::RGBColor16 foreground{0, 0, 0};
    pluginapi::RGBColor16 background{0xFFFF, 0xFFFF, 0xFFFF};
    bool bigDocument = true;                  // offer 32-bit coordinates

    int planes() const { return colorPlanes + (transparency ? 1 : 0); }
    int bytesPerSample() const { return depth / 8; }
    pluginapi::VRect effectiveFilterRect() const;

    // A selection of `value` inside `rect` and 0 outside; with `feather` > 0 the value falls off linearly
    // over that many pixels inside the rectangle's edge.
    void selectRectangle(const pluginapi::VRect& rect, uint8_t value = 255, int feather = 0);
};

}  // namespace pluginhost
