#pragma once

#include <QString>
#include <cstdint>

#include "foundation/IntRect.h"
#include "foundation/Vector2.h"
#include "image/Image.h"
#include "image/KvImageBuffer.h"
#include "image/KvResult.h"
#include "foundation/PixelOrganization.h"

class FilterParametersMap;
class QObject;
class QWidget;

// The one interface through which the filter core reaches its host. The core never owns the adapter.
//
// Coordinates are layer pixels, (0, 0) at the layer's top-left, half-open rectangles. Samples cross at the host's
// depth (1 byte 0..255, or 2 bytes 0..32768), interleaved in the order of GetInputOrganization(). The caller
// allocates every buffer it passes; an implementation writes only inside the buffer's bounds and row length.
// Texts that may be absent are empty.
//
// Called from render tasks on worker threads, and so safe to call from any thread: GetDocumentArea,
// GetCurrentFile, ApplyingInNewLayer, ConvertColor, AllocateMemoryBlock and FreeMemoryBlock. Everything else is
// called on the GUI thread or the final render's calling thread.
class IHostAdapter {
public:
    // Quality hint of the scaled reads.
    enum Interpolation {
        HOST_SCALE_FAST = 1,
        HOST_SCALE_QUALITY = 2,
    };

    // Folders and identity.
    virtual QString GetGeneralFilterDir() = 0;  // folder of the deliverable's executable
    virtual QString GetSupportFilesDir() = 0;

    // Geometry and format.
    virtual int GetBytesPerChannel() = 0;
    virtual IntRect GetDocumentArea() = 0;
    virtual QString GetDocumentName() = 0;
    virtual IntRect GetLayerArea() = 0;
    virtual IntRect GetSelectionBoundingBox() = 0;
    virtual bool MaskExists() = 0;

    // Pixels.
    virtual KvResult ReadMaskPixels(const IntRect& area, KvImageBuffer& mask) = 0;
    virtual KvResult ReadInputPixels(KvImageBuffer& buffer) = 0;
    virtual KvResult ReadScaledInputPixels(KvImageBuffer& buffer, const Vector2<int>& scaledSize,
                                           Interpolation hint) = 0;
    virtual KvResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& scaledSize,
                                           Interpolation hint) = 0;
    virtual KvResult WriteOutputPixels(const KvImageBuffer& buffer) = 0;

    // Abort and progress of the final render.
    virtual bool CheckAbort() = 0;
    virtual void UpdateProgress(double fraction) = 0;

    virtual PixelOrganization GetInputOrganization() = 0;
    virtual void* GetHostWindowID() = 0;  // opaque native handle, may be null
    virtual QWidget* GetHostWindow() = 0;

    // Colours: a colour space and four components in the convention of KvColor.
    virtual void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) = 0;
    virtual int PickColor(ColorSpace& space, short* components) = 0;
    virtual void GetForegroundColor(ColorSpace& space, short* components) = 0;
    virtual void GetBackgroundColor(ColorSpace& space, short* components) = 0;

    virtual bool OutputOnNewLayerAvailable() = 0;

    // Host memory.
    virtual void* AllocateMemoryBlock(uint32_t size) = 0;
    virtual void FreeMemoryBlock(void* block) = 0;

    // Modes.
    virtual bool AutoSelecting() = 0;
    virtual bool ApplyingInNewLayer() = 0;
    virtual void ColorCorrect(Image<unsigned char>* image, unsigned char* display) = 0;
    virtual bool Scripted() = 0;

    // Batch of files.
    virtual bool MultipleFiles() = 0;
    virtual int NumberOfFiles() = 0;
    virtual int GetCurrentFile() = 0;
    virtual bool MoveToNextFile(bool interactive) = 0;
    virtual bool MoveToPreviousFile() = 0;
    virtual void TakeSnapshot(const FilterParametersMap& parameters) = 0;

    virtual bool isStandAlone() = 0;
    virtual QString GetHostBundleIdentifier() = 0;

    virtual ~IHostAdapter();

    // Dialog and image pyramid.
    virtual void SetFilterDialog(const QObject* dialog) = 0;
    virtual void BuildImagePyramid() = 0;
    virtual void DestroyImagePyramid() = 0;
};
