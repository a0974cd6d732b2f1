// The request protocol over the record: rectangles, planes and rates in, advanceState, the host's data out.

#include <new>

#include "image/KvImageBuffer.h"
#include "plugin/KvPhotoshopUtil.h"

using namespace pluginapi;

namespace KvPhotoshopUtil {

int MapRequestResult(int hostResult)
{
    switch (hostResult) {
    case 0: case 1: case -1: case -108: return hostResult;
    case kHostScratchFull: return -108;
    case kHostUserCancelled: return 1;
    default: return -1;
    }
}

void ClearImageRequests()
{
    SetInRect(IntRect(0, 0, 0, 0));
    gFilterRecord->inputRate = kFixedOne;
    SetOutRect(IntRect(0, 0, 0, 0));
    // The empty mask request sits at the corner of the classic filter rectangle, also with 32-bit coordinates.
    const Rect& f = gFilterRecord->filterRect;
    SetMaskRect(IntRect(f.left, f.top, f.left, f.top));
    gFilterRecord->maskRate = kFixedOne;
}

void StillWorking()
{
    ClearImageRequests();
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = 0;
    SetInRect(IntRect(0, 0, 1, 1));
}

int SafeAdvanceState()
{
    return gFilterRecord->advanceState();
}

namespace {

// Clears the requests when the request leaves, also by an exception.
struct ClearOnExit {
    ~ClearOnExit() { ClearImageRequests(); }
};

// What a view may cover: the request as the host delivered it (a host clips requests to the layer), never more
// than was asked, and nothing without data.
IntRect Delivered(const IntRect& delivered, const IntRect& requested, const void* data)
{
    if (!data) return IntRect(0, 0, 0, 0);
    return requested.Intersection(delivered);
}

}  // namespace

int RequestMask(KvImageBuffer*& view, const IntRect& rect)
{
    ClearOnExit clear;
    ClearImageRequests();
    SetMaskRect(rect);
    const int rc = SafeAdvanceState();
    if (rc != 0) return MapRequestResult(rc);
    view = new KvImageBuffer(static_cast<unsigned char*>(gFilterRecord->maskData), gFilterRecord->maskRowBytes, 1, 1,
                             Delivered(GetMaskRect(), rect, gFilterRecord->maskData));
    return 0;
}

int RequestInputOpacityChannel(KvImageBuffer*& view, const IntRect& rect)
{
    ClearOnExit clear;
    ClearImageRequests();
    SetInRect(rect);
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = int16(InputChannels() - 1);
    const int rc = SafeAdvanceState();
    if (rc != 0) return MapRequestResult(rc);
    view = new KvImageBuffer(static_cast<unsigned char*>(gFilterRecord->inData), gFilterRecord->inRowBytes,
                             BytesPerChannel(), 1, Delivered(GetInRect(), rect, gFilterRecord->inData));
    return 0;
}

}  // namespace KvPhotoshopUtil
