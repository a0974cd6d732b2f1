/*
 * Gives the plug-in one way to read and write the host's filter record. Rectangles and sizes pass
 * through Big, which selects the 32-bit block when it is switched on; otherwise the 16-bit fields
 * are used. The versions inside the namespace convert the results to the plug-in's own rectangle
 * and vector types. Channel counts, colour spaces, selection state and handles come from the same
 * record, so gFilterRecord must point at the current one beforehand. The answer of the new-layer
 * look-up is kept in statics between calls.
 */
#include "plugin/KvPhotoshopUtil.h"

#include <QSettings>

#include "framework/PreferenceKeys.h"
#include "image/KvImageBuffer.h"
#include "plugin/FilterGlobals.h"
#include "plugin/HostSuites.h"

using namespace pluginapi;

FilterRecord* gFilterRecord = nullptr;

namespace {

// Evaluated at each access, so switching the flag on takes effect at once. Null also stands for a
// missing record, but the accessors below then read the classic fields, so they still need one.
BigDocumentData* Big()
{
    FilterRecord* r = gFilterRecord;
    if (r && r->bigDocumentData && r->bigDocumentData->pluginUsing32BitCoordinates != 0) return r->bigDocumentData;
    return nullptr;
}

VRect Widen(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }
VPoint Widen(const Point& p) { return VPoint{p.v, p.h}; }
// Keeps 16 bits of each edge: 40000 would become -25536. Coordinates past 32767 therefore need the
// 32-bit block.
Rect Narrow(const VRect& r)
{
    return Rect{int16(r.top), int16(r.left), int16(r.bottom), int16(r.right)};
}

int ModeColorGuess(int mode, int planes)
{
    switch (mode) {
    case kModeGray8: case kModeDuotone8: return 1;
    case kModeCMYK8: return 4;
    // Multichannel has no fixed number of colours, so the record's plane total is used;
    // ModeColorPlanes answers 0 there instead.
    case kModeMultichannel: return planes;
    default: return 3;
    }
}

// The colour planes a mode implies, for the alpha tests of records without plane counts.
int ModeColorPlanes(int mode)
{
    switch (mode) {
    case kModeGray8: case kModeDuotone8: return 1;
    case kModeCMYK8: return 4;
    case kModeMultichannel: return 0;
    default: return 3;
    }
}

}  // namespace

VPoint GetImageSize() { return Big() ? Big()->imageSize32 : Widen(gFilterRecord->imageSize); }
VPoint GetWholeSize() { return Big() ? Big()->wholeSize32 : Widen(gFilterRecord->wholeSize); }
VPoint GetFloatCoord() { return Big() ? Big()->floatCoord32 : Widen(gFilterRecord->floatCoord); }
VRect GetFilterRect() { return Big() ? Big()->filterRect32 : Widen(gFilterRecord->filterRect); }
VRect GetInRect() { return Big() ? Big()->inRect32 : Widen(gFilterRecord->inRect); }
VRect GetOutRect() { return Big() ? Big()->outRect32 : Widen(gFilterRecord->outRect); }
VRect GetMaskRect() { return Big() ? Big()->maskRect32 : Widen(gFilterRecord->maskRect); }

// This setter and the two below write only the form in use; the other form keeps its old value.
void SetInRect(const VRect& rect)
{
    if (BigDocumentData* b = Big()) b->inRect32 = rect;
    else gFilterRecord->inRect = Narrow(rect);
}
void SetOutRect(const VRect& rect)
{
    if (BigDocumentData* b = Big()) b->outRect32 = rect;
    else gFilterRecord->outRect = Narrow(rect);
}
void SetMaskRect(const VRect& rect)
{
    if (BigDocumentData* b = Big()) b->maskRect32 = rect;
    else gFilterRecord->maskRect = Narrow(rect);
}

namespace KvPhotoshopUtil {

// The two types order their edges differently: IntRect(10, 20, 30, 40) is left, top, right, bottom
// and becomes VRect{20, 10, 40, 30}. Points swap in the same way, with v as y and h as x.
IntRect VRectToIntRect(const VRect& r) { return IntRect(r.left, r.top, r.right, r.bottom); }
VRect IntRectToVRect(const IntRect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }
Vector2<int> VPointToIntVector2(const VPoint& p) { return Vector2<int>(p.h, p.v); }
VPoint IntVector2ToVPoint(const Vector2<int>& v) { return VPoint{v.y, v.x}; }

// Call it before setting any rectangle: values written earlier stay in the 16-bit fields, while
// the getters read the 32-bit ones from then on. Without the host's block it changes nothing, so
// Using32BitCoordinates tells whether it took effect.
void Enable32BitCoordinates()
{
    if (gFilterRecord && gFilterRecord->bigDocumentData) gFilterRecord->bigDocumentData->pluginUsing32BitCoordinates = 1;
}
bool Using32BitCoordinates() { return Big() != nullptr; }

// The leading :: picks the global accessor; without it the name would resolve to this namespace's
// own function.
IntRect GetFilterRect() { return VRectToIntRect(::GetFilterRect()); }
IntRect GetInRect() { return VRectToIntRect(::GetInRect()); }
IntRect GetOutRect() { return VRectToIntRect(::GetOutRect()); }
IntRect GetMaskRect() { return VRectToIntRect(::GetMaskRect()); }
Vector2<int> GetImageSize() { return VPointToIntVector2(::GetImageSize()); }
Vector2<int> GetWholeSize() { return VPointToIntVector2(::GetWholeSize()); }
Vector2<int> GetFloatCoord() { return VPointToIntVector2(::GetFloatCoord()); }
void SetInRect(const IntRect& rect) { ::SetInRect(IntRectToVRect(rect)); }
void SetOutRect(const IntRect& rect) { ::SetOutRect(IntRectToVRect(rect)); }
void SetMaskRect(const IntRect& rect) { ::SetMaskRect(IntRectToVRect(rect)); }

// Starts at the origin in the layer's own coordinates. KvCopyMask compares the selection's bounds
// with it to decide whether to trim the mask.
IntRect LayerArea()
{
    const Vector2<int> s = GetImageSize();
    return IntRect(0, 0, s.x, s.y);
}

IntRect DocumentArea()
{
    const Vector2<int> s = GetWholeSize();
    return IntRect(0, 0, s.x, s.y);
}

IntRect SelectionBoundingBox()
{
    // Once the mask is copied its bounds replace the filter rectangle, and they can be tighter,
    // since building the mask may trim empty margins.
    if (gFilterGlobals && gFilterGlobals->wholeMask) return gFilterGlobals->wholeMask->bounds;
    return GetFilterRect();
}

// A depth of 0 is read as 8 bits. Depths 8, 16 and 32 give 1, 2 and 4 bytes, the sizes KvCopyMask
// has cases for.
int BytesPerChannel() { return gFilterRecord->depth == 0 ? 1 : gFilterRecord->depth / 8; }
int BitsPerChannel() { return gFilterRecord->depth == 0 ? 8 : gFilterRecord->depth; }
// The host's mask stays at one byte per sample whatever the document's depth.
int MaskBytesPerChannel() { return 1; }

// When the three counts are all zero, the record's plane total is used. Three layer planes plus
// one transparency plane give 4, so RequestInputOpacityChannel asks for plane 3, the last one.
int InputChannels(const FilterRecord* r)
{
    const int sum = r->inLayerPlanes + r->inTransparencyMask + r->inNonLayerPlanes;
    return sum != 0 ? sum : r->planes;
}
int OutputChannels(const FilterRecord* r)
{
    const int sum = r->outLayerPlanes + r->outTransparencyMask + r->outNonLayerPlanes;
    return sum != 0 ? sum : r->planes;
}
int InputChannels() { return InputChannels(gFilterRecord); }
int OutputChannels() { return OutputChannels(gFilterRecord); }

// Leaves the transparency plane out of the sum, unlike InputChannels; without counts, the image
// mode supplies the number.
int ColorChannels()
{
    const FilterRecord* r = gFilterRecord;
    const int sum = r->inLayerPlanes + r->inNonLayerPlanes;
    return sum != 0 ? sum : ModeColorGuess(r->imageMode, r->planes);
}

bool HasOpacity()
{
    const FilterRecord* r = gFilterRecord;
    const int sum = r->outLayerPlanes + r->outTransparencyMask + r->outNonLayerPlanes;
    return r->outTransparencyMask == 1 && (sum != 0 || r->planes != 0);
}

ColorSpace ImageModeToPixelOrgSpace(int mode)
{
    switch (mode) {
    case kModeGray8: case kModeGray16: case kModeGray32: return COLOR_SPACE_GRAY;
    case kModeCMYK8: case kModeCMYK16: return COLOR_SPACE_CMYK;
    case kModeDuotone8: case kModeDuotone16: return COLOR_SPACE_DUOTONE;
    case kModeLab8: case kModeLab16: return COLOR_SPACE_LAB;
    default: return COLOR_SPACE_RGB;
    }
}

// The result is an 8-bit mode whatever the depth was: kModeGray16 maps to COLOR_SPACE_GRAY and
// comes back as kModeGray8. HSB and unspecified fall to RGB.
int PixelOrgSpaceToImageMode(ColorSpace space)
{
    switch (space) {
    case COLOR_SPACE_CMYK: return kModeCMYK8;
    case COLOR_SPACE_LAB: return kModeLab8;
    case COLOR_SPACE_GRAY: return kModeGray8;
    case COLOR_SPACE_DUOTONE: return kModeDuotone8;
    default: return kModeRGB8;
    }
}

PixelOrganization InputOrganization()
{
    return PixelOrganization::Make(ImageModeToPixelOrgSpace(gFilterRecord->imageMode), ColorChannels(), HasOpacity());
}

bool In_Alpha(const FilterRecord* record)
{
    const FilterRecord* c = gFilterRecord;
    if (c->inLayerPlanes + c->inTransparencyMask + c->inNonLayerPlanes != 0 || c->planes != 0)
        return record->inTransparencyMask == 1;
    // Reached when the current record carries no plane counts. With an RGB mode, a record of 4
    // input channels leaves 4 - 3 = 1 and counts as having alpha; one of 3 leaves 0 and does not.
    return InputChannels(record) - ModeColorPlanes(c->imageMode) == 1;
}

bool Out_Alpha(const FilterRecord* record)
{
    const FilterRecord* c = gFilterRecord;
    if (c->outLayerPlanes + c->outTransparencyMask + c->outNonLayerPlanes != 0 || c->planes != 0)
        return record->outTransparencyMask == 1;
    return OutputChannels(record) - ModeColorPlanes(c->imageMode) == 1;
}

bool SelectionExists()
{
    const int c = gFilterRecord->filterCase;
    return c == kFilterCaseFlatWithSelection || c == kFilterCaseEditableTransparencyWithSelection ||
           c == kFilterCaseProtectedTransparencyWithSelection;
}

// Not the opposite of SelectionExists: a case in neither list makes both false. Only the layer
// cases with transparency count here, as CopyWholeMask uses the answer to select by opacity.
bool LayerWithoutSelection()
{
    const int c = gFilterRecord->filterCase;
    return c == kFilterCaseEditableTransparencyNoSelection || c == kFilterCaseProtectedTransparencyNoSelection;
}

bool ShowUserInterface()
{
    const DescriptorParameters* d = gFilterRecord->descriptorParameters;
    // Without a descriptor block there are no play settings to obey, so the interface is shown.
    return !d || d->playInfo == kPlayDisplay;
}

void* GetHostWindowID() { return nullptr; }

// Should succeed before the rest is used, because SafeAdvanceState, SafeColorServices and the
// handle wrappers call through these pointers without testing them.
bool Verify_Host_Capabilities(bool)
{
    const FilterRecord* r = gFilterRecord;
    return r && r->handleProcs && r->abortProc && r->progressProc && r->bufferProcs && r->displayPixels &&
           r->advanceState && r->colorServices;
}

// Goes further than Verify_Host_Capabilities, which tests only that the block exists: here the
// entries inside it are tested as well.
bool HostHandleProcsAvailable(const HandleProcs* p)
{
    return p && p->newProc && p->disposeProc && p->getSizeProc && p->setSizeProc && p->lockProc && p->unlockProc;
}

// This wrapper and the four after it expect HostHandleProcsAvailable to have been true for the
// record's block.
Handle HostNewHandle(int32_t size) { return gFilterRecord->handleProcs->newProc(size); }
void HostDisposeHandle(Handle handle) { gFilterRecord->handleProcs->disposeProc(handle); }
int HostGetHandleSize(Handle handle) { return gFilterRecord->handleProcs->getSizeProc(handle); }
void* HostLockHandle(Handle handle, bool moveHigh) { return gFilterRecord->handleProcs->lockProc(handle, moveHigh ? 1 : 0); }
void HostUnlockHandle(Handle handle) { gFilterRecord->handleProcs->unlockProc(handle); }

void Watch_Cursor_Active(FilterRecord* record, bool active)
{
    if (!record || !record->propertyProcs || !record->propertyProcs->setPropertyProc) return;
    // The property suspends the watch cursor, so the value is inverted: active writes 0 and
    // inactive writes 1. The host's result is ignored.
    record->propertyProcs->setPropertyProc(kHostSignatureEditor, kPropertyWatchSuspension, 0, active ? 0 : 1, nullptr);
}

namespace {
// Remember the registry's answer, so the host is asked once until ForgetNewLayerLookUp.
bool s_firstNewLayerLookUp = true;
bool s_newLayerCompanionPresent = false;
}  // namespace

bool OutputOnNewLayerAvailable()
{
    if (QSettings().value(OUTPUT_ON_NEW_LAYER_STR, false).toBool()) return false;
    const FilterRecord* r = gFilterRecord;
    if (r->propertyProcs && r->propertyProcs->getPropertyProc) {
        intptr_t playing = 0;
        if (r->propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyPlayingAction, 0, &playing, nullptr) == 0 &&
            playing != 0)
            return false;
    }
    // The setting and the playing-action property are checked on every call, ahead of the
    // remembered answer, because they can change between calls.
    if (!s_firstNewLayerLookUp) return s_newLayerCompanionPresent;
    s_firstNewLayerLookUp = false;  // a failed look-up is remembered as well
    // Missing suites are remembered as a missing companion too, so AcquireHostSuites must run
    // before the first look-up.
    if (!s_SPRegistry || !s_PSActionDescriptor) return false;
    Descriptor found = nullptr;
    if (s_SPRegistry->get(kNewLayerCompanionRegistryKey, &found) == 0 && found) {
        s_newLayerCompanionPresent = true;
        // Only the key's presence matters; the descriptor handed out by the registry is freed at
        // once so that it does not leak.
        s_PSActionDescriptor->free(found);
        return true;
    }
    return false;
}

void ForgetNewLayerLookUp()
{
    s_firstNewLayerLookUp = true;
    s_newLayerCompanionPresent = false;
}

void GetForegroundColor(unsigned char* red, unsigned char* green, unsigned char* blue)
{
    // The high byte of each 16-bit component is kept: 65535 gives 255 and 32768 gives 128.
    // GetBackgroundColor reduces its colour in the same way.
    const RGBColor16& c = gFilterRecord->foreground;
    *red = uint8(c.red >> 8);
    *green = uint8(c.green >> 8);
    *blue = uint8(c.blue >> 8);
}

void GetBackgroundColor(unsigned char* red, unsigned char* green, unsigned char* blue)
{
    const RGBColor16& c = gFilterRecord->background;
    *red = uint8(c.red >> 8);
    *green = uint8(c.green >> 8);
    *blue = uint8(c.blue >> 8);
}

}  // namespace KvPhotoshopUtil
