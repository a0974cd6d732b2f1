// Colour conversion through the host's colour services, with fixed formulas for pairs the host cannot convert.

#include <cmath>
#include <cstring>

#include "plugin/KvPhotoshopUtil.h"

using namespace pluginapi;

namespace KvPhotoshopUtil {

namespace {

// Probed pairs, indexed by the position of the space in this list.
constexpr short kProbedSpaces[3] = {kColorSpaceRGB, kColorSpaceGray, kColorSpaceCMYK};
// The answers hold until ForgetHostColorProbe, even when gFilterRecord changes in between.
bool s_probeFilled = false;
bool s_probe[3][3] = {};  // [source][result]

// Spaces outside the list, such as HSB and Lab, give -1, which Host_Can_Convert_Colors reads as
// not convertible.
int ProbeIndex(short space)
{
    for (int i = 0; i < 3; ++i)
        if (kProbedSpaces[i] == space) return i;
    return -1;
}

ColorServicesInfo ConversionRequest(short source, const short* in, short result)
{
    // Zeroed first so that fields not set below reach the host as 0. Four components are read
    // whatever the space, so the input needs four elements even for gray.
    ColorServicesInfo info;
    std::memset(&info, 0, sizeof info);
    info.infoSize = int32(sizeof(ColorServicesInfo));
    info.selector = kColorServicesConvertColor;
    info.sourceSpace = source;
    info.resultSpace = result;
    for (int i = 0; i < 4; ++i) info.colorComponents[i] = in[i];
    info.selectorParameter.value = 0;
    return info;
}

void FillProbe()
{
    s_probeFilled = true;  // before the first probe: a probe that fails is not repeated
    static const short testColor[4] = {50, 100, 150, 200};
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) {
            // Without a record or its colour callback the pair counts as unconvertible, and since
            // the table is already marked filled, that answer stays.
            if (!gFilterRecord || !gFilterRecord->colorServices) {
                s_probe[s][r] = false;
                continue;
            }
            ColorServicesInfo info = ConversionRequest(kProbedSpaces[s], testColor, kProbedSpaces[r]);
            s_probe[s][r] = SafeColorServices(&info) == 0;
        }
}

}  // namespace

// Checks nothing itself: the record and its callback must exist. FillProbe tests for both, and
// Convert_Color relies on the probe.
int SafeColorServices(ColorServicesInfo* info)
{
    return gFilterRecord->colorServices(info);
}

int PixelOrgSpaceToColorServicesSpace(ColorSpace space)
{
    switch (space) {
    case COLOR_SPACE_HSB: return kColorSpaceHSB;
    case COLOR_SPACE_CMYK: return kColorSpaceCMYK;
    case COLOR_SPACE_LAB: return kColorSpaceLab;
    // Duotone shares gray's service space, so converting back yields COLOR_SPACE_GRAY.
    case COLOR_SPACE_GRAY: case COLOR_SPACE_DUOTONE: return kColorSpaceGray;
    default: return kColorSpaceRGB;
    }
}

ColorSpace ColorServicesSpaceToPixelOrgSpace(int space)
{
    switch (space) {
    case kColorSpaceRGB: return COLOR_SPACE_RGB;
    case kColorSpaceHSB: return COLOR_SPACE_HSB;
    case kColorSpaceCMYK: return COLOR_SPACE_CMYK;
    case kColorSpaceLab: return COLOR_SPACE_LAB;
    case kColorSpaceGray: return COLOR_SPACE_GRAY;
    default: return COLOR_SPACE_UNSPECIFIED;
    }
}

bool Host_Can_Convert_Colors(short source, short result)
{
    if (!s_probeFilled) FillProbe();
    const int s = ProbeIndex(source), r = ProbeIndex(result);
    return s >= 0 && r >= 0 && s_probe[s][r];
}

void ForgetHostColorProbe()
{
    s_probeFilled = false;
    std::memset(s_probe, 0, sizeof s_probe);
}

// Tries a plain copy, then the host, then the fixed formulas. Some formulas write just the
// result's own components: RGB to gray sets d[0] and leaves the other three alone.
void Convert_Color(short source, const short* c, short result, short* d)
{
    if (source == result) {
        for (int i = 0; i < 4; ++i) d[i] = c[i];
        return;
    }
    if (Host_Can_Convert_Colors(source, result)) {
        ColorServicesInfo info = ConversionRequest(source, c, result);
        const bool converted = SafeColorServices(&info) == 0;
        // A pair that passed the probe can still fail here; the source values are then handed on
        // unconverted, and the formulas are not tried.
        for (int i = 0; i < 4; ++i) d[i] = converted ? info.colorComponents[i] : c[i];
        return;
    }
    // CMYK counts ink inverted: 255 is none.
    if (source == kColorSpaceRGB && result == kColorSpaceCMYK) {
        // The largest component becomes black, and the others are raised by 255 - m: RGB (200,
        // 100, 50) gives m = 200 and CMYK (255, 155, 105, 200).
        int m = c[0];
        if (c[1] > m) m = c[1];
        if (c[2] > m) m = c[2];
        d[0] = short(c[0] + 255 - m);
        d[1] = short(c[1] + 255 - m);
        d[2] = short(c[2] + 255 - m);
        d[3] = short(m);
    } else if (source == kColorSpaceGray && result == kColorSpaceCMYK) {
        d[0] = d[1] = d[2] = 0;
        d[3] = c[0];
    } else if (source == kColorSpaceRGB && result == kColorSpaceGray) {
        // Adding 1 before dividing rounds to nearest: a sum of 5 gives 2, a sum of 4 gives 1.
        d[0] = short((c[0] + c[1] + c[2] + 1) / 3);
    } else if (source == kColorSpaceCMYK && result == kColorSpaceGray) {
        d[0] = c[3];
    } else if (source == kColorSpaceCMYK && result == kColorSpaceRGB) {
        // Black scales each component: 155 with c[3] = 200 gives 121.57, rounded to 122.
        const double k = c[3] / 255.0;
        d[0] = short(std::floor(c[0] * k + 0.5));
        d[1] = short(std::floor(c[1] * k + 0.5));
        d[2] = short(std::floor(c[2] * k + 0.5));
    } else if (source == kColorSpaceGray && result == kColorSpaceRGB) {
        d[0] = d[1] = d[2] = c[0];
    } else {
        for (int i = 0; i < 4; ++i) d[i] = c[i];
    }
}

}  // namespace KvPhotoshopUtil
