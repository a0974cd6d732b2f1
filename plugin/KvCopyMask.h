#pragma once

#include "foundation/IntRect.h"
#include "image/Image.h"

class KvImageBuffer;

// The host's selection copied once, at Start, into plug-in memory: a single-channel mask in the document's
// sample type (full is 255, 32768 or 1.0), null when no selection limits the filter. Results are the plug-in's
// codes (0, 1, -1, -108); the record's requests are cleared afterwards whatever the result.
namespace KvCopyMask {

int CopyWholeMask(KvImageBuffer*& mask, bool supportsAutoSelecting, bool& autoSelecting, bool& wholeArea);
int WholeMaskFromExplicitSelection(KvImageBuffer*& mask, bool& wholeArea);
int WholeMaskFromOpacityChannel(KvImageBuffer*& mask, bool& wholeArea, bool& autoSelecting);
int WholeMaskFromImplicitSelection(KvImageBuffer*& mask);

template <typename T>
int WholeMaskImageFromHostMaskData(KvImageBuffer*& mask, const SingleChannelImage<unsigned char>& selection,
                                   bool& wholeArea);
template <typename T>
int WholeMaskImageFromConstantArea(KvImageBuffer*& mask, const IntRect& rect, T value);
template <typename T>
int WholeMaskImageFromInputOpacityChannel(KvImageBuffer*& mask, const SingleChannelImage<T>& opacity,
                                          bool& wholeArea, bool& autoSelecting);

}  // namespace KvCopyMask
