#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/IHostAdapter.h"
#include "platform/pluginapi/PluginApi.h"
#include "preview/ImagePyramid.h"

class QThread;

using ByteImage = Image<unsigned char>;
using UInt8 = unsigned char;

// A block of host pixel memory: what was asked, the host's buffer and its locked address.
struct AllocateMemoryParameters {
    int32_t size = 0;
    pluginapi::BufferID bufferID = nullptr;
    void* data = nullptr;
};

// One colour conversion carried to the host's thread.
struct ColorConversionParameters {
    ColorSpace sourceSpace;
    const short* source;
    ColorSpace resultSpace;
    short* result;
};

// The filter core's host inside an image editor: every request of the core becomes calls on the current filter
// record. Lives on the host's thread; host memory, colour conversion and display colour correction asked for on
// worker threads are carried to that thread as blocking queued calls, which it serves whenever it processes
// posted events (the final render's wait loop, the dialog's event loop).
class PhotoshopHostAdapter : public QObject, public IHostAdapter {
    Q_OBJECT
public:
    PhotoshopHostAdapter();
    ~PhotoshopHostAdapter() override;

    QString GetGeneralFilterDir() override;
    QString GetSupportFilesDir() override;
    int GetBytesPerChannel() override;
    IntRect GetDocumentArea() override;
    QString GetDocumentName() override;
    IntRect GetLayerArea() override;
    IntRect GetSelectionBoundingBox() override;
    bool MaskExists() override;
    KvResult ReadMaskPixels(const IntRect& area, KvImageBuffer& mask) override;
    KvResult ReadInputPixels(KvImageBuffer& buffer) override;
    KvResult ReadScaledInputPixels(KvImageBuffer& buffer, const Vector2<int>& size, Interpolation hint) override;
    KvResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, Interpolation hint) override;
    KvResult WriteOutputPixels(const KvImageBuffer& buffer) override;
    bool CheckAbort() override;
    void UpdateProgress(double fraction) override;
    PixelOrganization GetInputOrganization() override;
    void* GetHostWindowID() override;
    QWidget* GetHostWindow() override;
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override;
    int PickColor(ColorSpace& space, short* components) override;
    void GetForegroundColor(ColorSpace& space, short* components) override;
    void GetBackgroundColor(ColorSpace& space, short* components) override;
    bool OutputOnNewLayerAvailable() override;
    void* AllocateMemoryBlock(uint32_t size) override;
    void FreeMemoryBlock(void* block) override;
    bool AutoSelecting() override;
    bool ApplyingInNewLayer() override;
    void ColorCorrect(Image<unsigned char>* image, unsigned char* display) override;
    bool Scripted() override;
    bool MultipleFiles() override;
    int NumberOfFiles() override;
    int GetCurrentFile() override;
    bool MoveToNextFile(bool interactive) override;
    bool MoveToPreviousFile() override;
    void TakeSnapshot(const FilterParametersMap& parameters) override;
    bool isStandAlone() override;
    QString GetHostBundleIdentifier() override;
    void SetFilterDialog(const QObject* dialog) override;

    // Pixel requests at a sampling rate (the requested rectangle is in the coordinates of the layer sampled
    // at that rate).
    KvResult ReadInputPixelsAdvanceState(KvImageBuffer& buffer, int rate);
    KvResult ReadInputPixelsAdvanceState(Image<unsigned char>& image, int rate);
    KvResult WriteOutputPixelsAdvanceState(const KvImageBuffer& buffer);
    void SetDocumentName();

    // The sampling rate for a scaled read, the region of the sampled layer to read and the sampled document.
    int CalculateUpscaledRectangle(IntRect& readRegion, IntRect& sampledDocument, const IntRect& destination,
                                   const Vector2<int>& size);

    // Takes the values that worker threads may ask for from the current record and state. Called at
    // construction and at every selector call, on the host's thread.
    void RefreshCachedValues();

    // The adapter the memory hooks use, and the host's thread; null while no adapter exists.
    static IHostAdapter* RegisteredAdapter();
    static QThread* MainThread();
    // Live host blocks by address; touched only on the host's thread.
    static QMap<void*, AllocateMemoryParameters> MemoryBlocksMap;

    ImagePyramid imagePyramid;
    bool scripted = false;

public slots:
    void _InternalAllocMemory(void* parameters);
    void _InternalFreeMemory(void* parameters);
    void _InternalColorCorrect(ByteImage* image, UInt8* display = nullptr);
    void _InternalConvertColor(void* conversion);
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

private:
    // Runs `operation` on the host's thread, waiting for it when called from another thread.
    template <typename Operation>
    void RunOnMainThread(Operation operation);
    KvResult ReadHostInput(KvImageBuffer& buffer, const IntRect& rect, int rate, bool toBytes);

    std::vector<unsigned char> displayBitmap;
    pluginapi::VRect displayBitmapRect{0, 0, -1, -1};  // inclusive; empty before the first use
    QWidget* hostWindow = nullptr;
    QString documentName;

    mutable std::mutex cacheMutex;
    IntRect cachedDocumentArea;
    std::atomic<bool> cachedApplyingInNewLayer{false};
};
