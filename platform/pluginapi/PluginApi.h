#pragma once

// The filter plug-in interface between an image editor and this plug-in: the filter record handed to every
// selector call, the procedures reached through it and the suites acquired by name and version.
//
// This is our own declaration, written from what the plug-in reads and writes. It claims no binary
// compatibility with any real host: field order, sizes and error values are ours, and only a host built
// against this header (tests/pluginhost) speaks it.

#include <cstddef>
#include <cstdint>

namespace pluginapi {

// ---- Scalars -------------------------------------------------------------------------------------------

using int16 = std::int16_t;
using int32 = std::int32_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;

// Error of a host procedure or a suite call: 0 is success.
using HostError = int16;
using SuiteError = int32;

// Keys, signatures and descriptor types are four characters packed big-end first: 'vers' is 0x76657273.
constexpr uint32 FourCC(const char (&code)[5])
{
    return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16) | (uint32(uint8(code[2])) << 8) |
           uint32(uint8(code[3]));
}

// Sampling rates are fixed point with 16 fraction bits.
using Fixed = int32;
constexpr Fixed kFixedOne = 0x10000;

// ---- Selectors and results -----------------------------------------------------------------------------

enum Selector : int16 {
    kSelectorAbout = 0,
    kSelectorParameters = 1,
    kSelectorPrepare = 2,
    kSelectorStart = 3,
    kSelectorContinue = 4,
    kSelectorFinish = 5,
};

// Host answers the plug-in interprets; any other non-zero value is a general failure.
constexpr HostError kHostNoError = 0;
constexpr HostError kHostUserCancelled = -128;
constexpr HostError kHostOutOfMemory = -108;
constexpr HostError kHostScratchFull = -12100;  // the host's own pixel memory is exhausted

constexpr uint32 kHostSignatureEditor = FourCC("8BIM");

// ---- Geometry ------------------------------------------------------------------------------------------

// Rectangles are half-open: bottom and right lie just outside. v is the row, h the column.
struct Rect {
    int16 top, left, bottom, right;
};
struct Point {
    int16 v, h;
};
struct VRect {
    int32 top, left, bottom, right;
};
struct VPoint {
    int32 v, h;
};

// ---- Host memory ---------------------------------------------------------------------------------------

struct HostHandleRecord;  // defined by the host
using Handle = HostHandleRecord*;

struct HostBufferRecord;  // defined by the host
using BufferID = HostBufferRecord*;

// Movable blocks the host keeps for the plug-in (the parameter block, descriptors, property values).
struct HandleProcs {
    Handle (*newProc)(int32 size);  // null when the host has no memory
    void (*disposeProc)(Handle handle);  // a null handle is ignored
    int32 (*getSizeProc)(Handle handle);
    HostError (*setSizeProc)(Handle handle, int32 size);
    void* (*lockProc)(Handle handle, uint8 moveHigh);  // null when it cannot be locked
    void (*unlockProc)(Handle handle);
};

// Pixel memory: allocate, lock for an address, and later unlock and free, in that order.
struct BufferProcs {
    HostError (*allocateProc)(int32 size, BufferID* buffer);
    void* (*lockProc)(BufferID buffer, uint8 moveHigh);
    void (*unlockProc)(BufferID buffer);
    void (*freeProc)(BufferID buffer);
};

// ---- Properties ----------------------------------------------------------------------------------------

// Keys the plug-in asks for, all under kHostSignatureEditor with index 0.
constexpr uint32 kPropertyVersion = FourCC("vers");       // simple: major version << 16 | minor << 8 | fix
constexpr uint32 kPropertyDocumentName = FourCC("unnm");  // complex: UTF-16 name with its terminating zero
constexpr uint32 kPropertyPlayingAction = FourCC("plip"); // simple: non-zero while an action plays back
constexpr uint32 kPropertyWatchSuspension = FourCC("wtch");  // set: 1 suspends the host's busy cursor

struct PropertyProcs {
    // A complex value comes back as a new handle that the caller disposes of.
    HostError (*getPropertyProc)(uint32 signature, uint32 key, int32 index, intptr_t* simpleValue,
                                 Handle* complexValue);
    HostError (*setPropertyProc)(uint32 signature, uint32 key, int32 index, intptr_t simpleValue,
                                 Handle complexValue);
};

// ---- Pixel hand-over and display -----------------------------------------------------------------------

using AdvanceStateProc = HostError (*)();
using AbortProc = uint8 (*)();  // non-zero: the user asked to stop
using ProgressProc = void (*)(int32 done, int32 total);

// Image modes of the record's imageMode and of PixelMap::imageMode.
enum ImageMode : int16 {
    kModeGray8 = 1,
    kModeRGB8 = 3,
    kModeCMYK8 = 4,
    kModeMultichannel = 7,
    kModeDuotone8 = 8,
    kModeLab8 = 9,
    kModeGray16 = 10,
    kModeLab16 = 12,
    kModeCMYK16 = 13,
    kModeDuotone16 = 15,
    kModeRGB32 = 16,
    kModeGray32 = 17,
};

// Pixels the plug-in asks the host to draw with its display colour management: 8-bit samples, colBytes
// from one pixel to the next, planeBytes from one sample of a pixel to the next.
struct PixelMap {
    int32 version;  // 0
    VRect bounds;
    int32 imageMode;
    int32 rowBytes;
    int32 colBytes;
    int32 planeBytes;
    void* baseAddr;
    const void* masks;  // always null
};

// The target of displayPixels on this platform: a 32-bit bitmap of `width` x `height` pixels, 4 bytes per
// pixel in the order alpha, red, green, blue, `rowBytes` apart. Rows are stored bottom-up: memory row 0
// is the bottom row of the picture, so picture row i lives in memory row height - 1 - i.
struct DisplayBitmap {
    uint8* pixels;
    int32 width;
    int32 height;
    int32 rowBytes;
};

// The platform context handed to displayPixels: the bitmap and the picture's rectangle in it.
struct DisplayContext {
    DisplayBitmap* bitmap;
    VRect rect;
};

using DisplayPixelsProc = HostError (*)(const PixelMap* source, const VRect* sourceRect, int32 destRow,
                                         int32 destCol, void* platformContext);

// ---- Colour services -----------------------------------------------------------------------------------

enum ColorServicesSelector : int16 {
    kColorServicesChooseColor = 0,
    kColorServicesConvertColor = 1,
};

// Spaces of the colour services; the picker asks with kColorSpaceChosenByUser and gets the chosen one.
enum ColorServicesSpace : int16 {
    kColorSpaceChosenByUser = -1,
    kColorSpaceRGB = 0,
    kColorSpaceHSB = 1,
    kColorSpaceCMYK = 2,
    kColorSpaceLab = 3,
    kColorSpaceGray = 4,
    kColorSpaceHSL = 5,
    kColorSpaceXYZ = 6,
};

// One request to the colour services. Components are 0..255 in the order of the space; CMYK counts ink
// inverted (255 no ink). The host writes the result space and components back.
struct ColorServicesInfo {
    int32 infoSize;  // sizeof(ColorServicesInfo); the host refuses any other value
    int16 selector;
    int16 sourceSpace;
    int16 resultSpace;
    void* reservedSourceSpaceInfo;  // null
    void* reservedResultSpaceInfo;  // null
    int16 colorComponents[4];
    void* reserved;  // null
    union {
        const char* pickerPrompt;  // choose colour: null for no prompt
        intptr_t value;            // convert colour: 0
    } selectorParameter;
};
// The plug-in fills infoSize with these sizes; a change of layout must be a deliberate one.
static_assert(sizeof(void*) != 8 || sizeof(ColorServicesInfo) == 56, "colour-services record of 56 bytes");
static_assert(sizeof(void*) != 4 || sizeof(ColorServicesInfo) == 36, "colour-services record of 36 bytes");

using ColorServicesProc = HostError (*)(ColorServicesInfo* info);

// ---- Scripting -----------------------------------------------------------------------------------------

struct HostDescriptorRecord;  // defined by the host
using Descriptor = HostDescriptorRecord*;
struct HostZStringRecord;  // defined by the host
using ZString = HostZStringRecord*;

// How the host plays a recorded step.
enum PlayInfo : int16 {
    kPlayDontDisplay = 0,  // run without the dialog unless information is missing
    kPlayDisplay = 1,      // show the dialog
    kPlaySilent = 2,       // never show the dialog
};

// The scripting parameters of the record: a descriptor in handle form that the host records and plays back.
struct DescriptorParameters {
    int16 playInfo;
    Handle descriptor;  // null when the host hands none; the plug-in may replace it
};

// Descriptor value types.
constexpr uint32 kTypeText = FourCC("TEXT");
constexpr uint32 kTypeBoolean = FourCC("bool");
constexpr uint32 kTypeFloat = FourCC("doub");
constexpr uint32 kTypeInteger = FourCC("long");

// ---- Suites --------------------------------------------------------------------------------------------

// Every suite is acquired by name and version and released with the same pair.
struct BasicSuite {
    SuiteError (*acquireSuite)(const char* name, int32 version, const void** suite);
    SuiteError (*releaseSuite)(const char* name, int32 version);
};

constexpr const char* kChannelPortsSuiteName = "Photoshop ChannelPorts Suite for Plug-ins";
constexpr int32 kChannelPortsSuiteVersion = 3;
constexpr const char* kRegistrySuiteName = "61e608b0-40fd-11d1-8da3-00c04fd5f7ee";
constexpr int32 kRegistrySuiteVersion = 1;
constexpr const char* kDescriptorSuiteName = "df135115-c769-11d0-8079-00c04fd7ec47";
constexpr int32 kDescriptorSuiteVersion = 2;
constexpr const char* kHandleSuiteName = "Photoshop Handle Suite for Plug-ins";
constexpr int32 kHandleSuiteVersion = 2;
constexpr const char* kColorSpaceSuiteName = "Photoshop ColorSpace Suite for Plug-ins";
constexpr int32 kColorSpaceSuiteVersion = 1;
constexpr const char* kZStringSuiteName = "AS ZString Suite";
constexpr int32 kZStringSuiteVersion = 1;
// The channel-ports and colour-space suites are acquired and released but never called: they stay opaque.

// Descriptors: key/value lists. Getters fail for a missing key or another type; a failed getter leaves its
// out-argument as it was.
struct DescriptorSuite {
    SuiteError (*make)(Descriptor* descriptor);
    SuiteError (*free)(Descriptor descriptor);
    SuiteError (*handleToDescriptor)(Handle handle, Descriptor* descriptor);  // the handle stays the caller's
    SuiteError (*asHandle)(Descriptor descriptor, Handle* handle);            // a new handle
    SuiteError (*getCount)(Descriptor descriptor, uint32* count);
    SuiteError (*getKey)(Descriptor descriptor, uint32 index, uint32* key);
    SuiteError (*getType)(Descriptor descriptor, uint32 key, uint32* type);
    SuiteError (*hasKey)(Descriptor descriptor, uint32 key, uint8* present);
    SuiteError (*getBoolean)(Descriptor descriptor, uint32 key, uint8* value);
    SuiteError (*getInteger)(Descriptor descriptor, uint32 key, int32* value);
    SuiteError (*getFloat)(Descriptor descriptor, uint32 key, double* value);
    SuiteError (*getZString)(Descriptor descriptor, uint32 key, ZString* value);  // a new reference
    SuiteError (*putBoolean)(Descriptor descriptor, uint32 key, uint8 value);
    SuiteError (*putInteger)(Descriptor descriptor, uint32 key, int32 value);
    SuiteError (*putFloat)(Descriptor descriptor, uint32 key, double value);
    SuiteError (*putString)(Descriptor descriptor, uint32 key, const char* text);  // 8-bit text, as 'TEXT'
    SuiteError (*putZString)(Descriptor descriptor, uint32 key, ZString value);    // as 'TEXT'
};

// Reference-counted UTF-16 strings.
struct ZStringSuite {
    SuiteError (*makeFromUnicode)(const uint16* units, size_t count, ZString* string);
    // Length in UTF-16 units, without a terminating zero.
    SuiteError (*lengthAsUnicodeCString)(ZString string, size_t* length);
    // Copies at most capacity - 1 units and a terminating zero.
    SuiteError (*asUnicodeCString)(ZString string, uint16* buffer, size_t capacity);
    SuiteError (*release)(ZString string);
};

// The host's registry of descriptors that plug-ins leave under a key for the session.
// The companion automation plug-in that makes new layers registers itself under this key.
constexpr const char* kNewLayerCompanionRegistryKey = "97E6EE9C-F28D-478c-82B5-7BBD53C36CE6";

struct RegistrySuite {
    SuiteError (*get)(const char* key, Descriptor* descriptor);  // a new descriptor the caller frees
};

// Handles reached through a suite (used for handles the host creates, such as property values).
struct HandleSuite {
    void (*dispose)(Handle handle);
    int32 (*getSize)(Handle handle);
    void* (*lock)(Handle handle, uint8 moveHigh);
    void (*unlock)(Handle handle);
};

// ---- The filter record ---------------------------------------------------------------------------------

struct RGBColor16 {
    uint16 red, green, blue;
};

// Coordinates beyond the 16-bit range: used for a field when bigDocumentData is set and the plug-in has put
// a non-zero value in pluginUsing32BitCoordinates; the classic 16-bit fields otherwise.
struct BigDocumentData {
    int32 pluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint floatCoord32;
    VPoint wholeSize32;
};

// The record of one selector call. The host may hand a different record on every call; everything the
// plug-in writes into it is read by the host only during the call. Requests (in, out, mask) are answered by
// advanceState, whose data pointers stay valid until the next advanceState or the end of the selector call.
struct FilterRecord {
    uint32 hostSig;
    PropertyProcs* propertyProcs;
    BasicSuite* sSPBasic;
    int32 maxSpace;  // bytes the plug-in may expect to reserve

    Handle parameters;  // the plug-in's own, kept by the host between runs
    DescriptorParameters* descriptorParameters;

    AbortProc abortProc;
    ProgressProc progressProc;
    AdvanceStateProc advanceState;
    BufferProcs* bufferProcs;
    HandleProcs* handleProcs;
    DisplayPixelsProc displayPixels;
    ColorServicesProc colorServices;

    Point imageSize;   // the layer
    Point wholeSize;   // the document
    Rect filterRect;   // the area to filter
    Point floatCoord;  // top-left of a floating selection in the document

    Rect inRect;
    int16 inLoPlane, inHiPlane;
    Fixed inputRate;
    void* inData;
    int32 inRowBytes;

    Rect outRect;
    int16 outLoPlane, outHiPlane;
    void* outData;
    int32 outRowBytes;

    Rect maskRect;
    Fixed maskRate;
    void* maskData;  // 8-bit, one sample per pixel
    int32 maskRowBytes;

    uint8 haveMask;    // the host has a selection
    uint8 isFloating;  // the selection floats
    uint8 autoMask;    // the host masks the result with the selection itself

    int16 filterCase;
    int16 imageMode;
    int32 depth;  // bits per sample; 0 from old hosts means 8
    int16 planes;

    int16 inLayerPlanes, inTransparencyMask, inLayerMasks, inInvertedLayerMasks, inNonLayerPlanes;
    int16 outLayerPlanes, outTransparencyMask, outLayerMasks, outInvertedLayerMasks, outNonLayerPlanes;

    RGBColor16 foreground;
    RGBColor16 background;

    BigDocumentData* bigDocumentData;
};

// Situations of layer and selection (FilterRecord::filterCase).
enum FilterCase : int16 {
    kFilterCaseFlatNoSelection = 1,
    kFilterCaseFlatWithSelection = 2,
    kFilterCaseFloatingSelection = 3,
    kFilterCaseEditableTransparencyNoSelection = 4,
    kFilterCaseEditableTransparencyWithSelection = 5,
    kFilterCaseProtectedTransparencyNoSelection = 6,
    kFilterCaseProtectedTransparencyWithSelection = 7,
};

// ---- Entry points --------------------------------------------------------------------------------------

// Every selector call: `data` is a slot the host keeps for the plug-in; `result` receives the answer.
using EntryPoint = void (*)(int16 selector, FilterRecord* record, intptr_t* data, int16* result);

constexpr const char* kBlackAndWhiteEntryPointName = "BlackAndWhiteEntryPoint";
constexpr const char* kColorFilmEntryPointName = "ColorFilmEntryPoint";

}  // namespace pluginapi
