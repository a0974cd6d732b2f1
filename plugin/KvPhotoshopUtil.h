#pragma once

#include <cstdint>

#include "foundation/IntRect.h"
#include "foundation/PixelOrganization.h"
#include "foundation/Vector2.h"
#include "platform/pluginapi/PluginApi.h"

class KvImageBuffer;

// The record of the selector call in progress; null outside one. Everything below reads it afresh, so it may
// only be used on the thread the host called the plug-in on, during a selector call.
extern pluginapi::FilterRecord* gFilterRecord;

// The host's coordinate forms, from the 32-bit fields when the plug-in has switched to them and the host offers
// them, else from the classic 16-bit fields (sign-extended on reading, cut to 16 bits on writing).
pluginapi::VPoint GetImageSize();
pluginapi::VPoint GetWholeSize();
pluginapi::VPoint GetFloatCoord();
pluginapi::VRect GetFilterRect();
pluginapi::VRect GetInRect();
pluginapi::VRect GetOutRect();
pluginapi::VRect GetMaskRect();
void SetInRect(const pluginapi::VRect& rect);
void SetOutRect(const pluginapi::VRect& rect);
void SetMaskRect(const pluginapi::VRect& rect);

namespace KvPhotoshopUtil {

// ---- Conversions, field by field (x is the column h, y the row v).
IntRect VRectToIntRect(const pluginapi::VRect& r);
pluginapi::VRect IntRectToVRect(const IntRect& r);
Vector2<int> VPointToIntVector2(const pluginapi::VPoint& p);
pluginapi::VPoint IntVector2ToVPoint(const Vector2<int>& v);

// ---- Coordinates in the plug-in's own types.
void Enable32BitCoordinates();
bool Using32BitCoordinates();
IntRect GetFilterRect();
IntRect GetInRect();
IntRect GetOutRect();
IntRect GetMaskRect();
Vector2<int> GetImageSize();
Vector2<int> GetWholeSize();
Vector2<int> GetFloatCoord();
void SetInRect(const IntRect& rect);
void SetOutRect(const IntRect& rect);
void SetMaskRect(const IntRect& rect);

// ---- Areas.
IntRect LayerArea();
IntRect DocumentArea();
// The whole mask's bounds while the invocation holds one, else the filter rectangle.
IntRect SelectionBoundingBox();

// ---- Depth, planes and organisation.
int BytesPerChannel();
int BitsPerChannel();
int MaskBytesPerChannel();
int InputChannels();
int OutputChannels();
int InputChannels(const pluginapi::FilterRecord* record);
int OutputChannels(const pluginapi::FilterRecord* record);
int ColorChannels();
bool HasOpacity();
PixelOrganization InputOrganization();
ColorSpace ImageModeToPixelOrgSpace(int imageMode);
int PixelOrgSpaceToImageMode(ColorSpace space);
bool In_Alpha(const pluginapi::FilterRecord* record);
bool Out_Alpha(const pluginapi::FilterRecord* record);

// ---- Filter cases and host modes.
bool SelectionExists();
bool LayerWithoutSelection();
bool ShowUserInterface();
void* GetHostWindowID();

// ---- Capabilities and host handles.
bool Verify_Host_Capabilities(bool unused = false);
bool HostHandleProcsAvailable(const pluginapi::HandleProcs* procs);
pluginapi::Handle HostNewHandle(int32_t size);
void HostDisposeHandle(pluginapi::Handle handle);
int HostGetHandleSize(pluginapi::Handle handle);
void* HostLockHandle(pluginapi::Handle handle, bool moveHigh);
void HostUnlockHandle(pluginapi::Handle handle);

// ---- Properties.
void Watch_Cursor_Active(pluginapi::FilterRecord* record, bool active);
// The preference, the action playback and the companion plug-in's presence (looked up once per process).
bool OutputOnNewLayerAvailable();
// Forgets the cached look-up, as a fresh load of the plug-in would; for tests.
void ForgetNewLayerLookUp();

// ---- The host's foreground and background colours, 0..255.
void GetForegroundColor(unsigned char* red, unsigned char* green, unsigned char* blue);
void GetBackgroundColor(unsigned char* red, unsigned char* green, unsigned char* blue);

// ---- Pixel requests.
// The host's answer as a plug-in result: 0, 1, -1 and -108 kept, -12100 to -108, -128 to 1, the rest -1.
int MapRequestResult(int hostResult);
void ClearImageRequests();
// One requested sample (plane 0 at the origin), so that the host comes back with Continue.
void StillWorking();
int SafeAdvanceState();
// On 0 a new view (not owning) of the host's 8-bit selection over `rect`; the view is valid until the next
// advanceState or the end of the selector call. Any other result leaves `view` alone.
int RequestMask(KvImageBuffer*& view, const IntRect& rect);
// The same for the last input plane, at the document's sample size.
int RequestInputOpacityChannel(KvImageBuffer*& view, const IntRect& rect);

// ---- Colour services.
int SafeColorServices(pluginapi::ColorServicesInfo* info);
int PixelOrgSpaceToColorServicesSpace(ColorSpace space);
ColorSpace ColorServicesSpaceToPixelOrgSpace(int space);
// Whether the host converts between the two spaces (colour-services numbering); probes once per process.
bool Host_Can_Convert_Colors(short source, short result);
void Convert_Color(short source, const short* in, short result, short* out);
// Forgets the probe, as a fresh load of the plug-in would; for tests.
void ForgetHostColorProbe();

}  // namespace KvPhotoshopUtil
