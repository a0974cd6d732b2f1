#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "framework/FilterParameters.h"
#include "framework/IHostAdapter.h"

class QThread;

// Every operation of the host interface, in the interface's order.
enum class HostOp {
    GetGeneralFilterDir,
    GetSupportFilesDir,
    GetBytesPerChannel,
    GetDocumentArea,
    GetDocumentName,
    GetLayerArea,
    GetSelectionBoundingBox,
    MaskExists,
    ReadMaskPixels,
    ReadInputPixels,
    ReadScaledInputPixelsBuffer,
    ReadScaledInputPixelsImage,
    WriteOutputPixels,
    CheckAbort,
    UpdateProgress,
    GetInputOrganization,
    GetHostWindowID,
    GetHostWindow,
    ConvertColor,
    PickColor,
    GetForegroundColor,
    GetBackgroundColor,
    OutputOnNewLayerAvailable,
    AllocateMemoryBlock,
    FreeMemoryBlock,
    AutoSelecting,
    ApplyingInNewLayer,
    ColorCorrect,
    Scripted,
    MultipleFiles,
    NumberOfFiles,
    GetCurrentFile,
    MoveToNextFile,
    MoveToPreviousFile,
    TakeSnapshot,
    isStandAlone,
    GetHostBundleIdentifier,
    SetFilterDialog,
    BuildImagePyramid,
    DestroyImagePyramid,
};
constexpr int HostOpCount = static_cast<int>(HostOp::DestroyImagePyramid) + 1;
const char* HostOpName(HostOp op);

// One logged call: the operation, the rectangle it worked on (pixel operations), a number it was given
// (progress fraction, allocation size, interactive flag) and the calling thread.
struct HostCall {
    HostOp op;
    IntRect area;
    double value;
    QThread* thread;
};

// An in-memory host: one layer of 1- or 2-byte samples in any organisation, an optional selection mask,
// configurable answers for every operation, injectable result codes, an abort after N polls and a log of calls.
// Every operation may be called from any thread; configure `answers` before the core runs.
class TestHostAdapter : public QObject, public IHostAdapter {
public:
    struct Answers {
        QString generalFilterDir;
        QString supportFilesDir;
        QString documentName = QStringLiteral("Test image");
        QString hostBundleIdentifier;
        int bytesPerChannel = 1;   // the layer's depth unless changed
        IntRect documentArea;      // the layer area unless changed
        IntRect selection;         // the selection bounding box; the layer area unless changed
        bool maskExists = false;
        PixelOrganization organization;
        void* hostWindowID = nullptr;
        QWidget* hostWindow = nullptr;
        bool outputOnNewLayerAvailable = false;
        bool autoSelecting = false;
        bool applyingInNewLayer = false;
        bool scripted = false;
        bool standAlone = true;
        int numberOfFiles = 1;
        std::set<int> unloadableFiles;  // files MoveToNextFile fails to load
        int pickResult = 1;             // 0 chosen, 1 cancelled, -1 failed
        ColorSpace pickedSpace = COLOR_SPACE_RGB;
        std::array<short, 4> pickedColor{{0, 0, 0, 0}};
        ColorSpace foregroundSpace = COLOR_SPACE_RGB;
        std::array<short, 4> foreground{{170, 170, 170, 0}};
        ColorSpace backgroundSpace = COLOR_SPACE_RGB;
        std::array<short, 4> background{{85, 85, 85, 0}};
        bool heapMemory = false;   // AllocateMemoryBlock answers null unless set
        int abortAfterPolls = -1;  // CheckAbort answers true from poll abortAfterPolls + 1 on; -1 never
        // When set, CheckAbort answers this for the poll number (1-based) instead.
        std::function<bool(int poll)> abortWhen;
        // When set, ConvertColor calls it instead of its own conversions.
        std::function<void(ColorSpace, const short*, ColorSpace, short*)> convertColor;
    };

    TestHostAdapter(int width, int height, int bytesPerChannel = 1,
                    const PixelOrganization& organization = PixelOrganization::RGB());
    ~TestHostAdapter() override;

    Answers answers;

    // The layer. Samples are at the layer's depth (0..255 or 0..32768).
    int Width() const { return width; }
    int Height() const { return height; }
    int LayerBytesPerChannel() const { return depth; }
    int LayerSample(int x, int y, int c) const;
    void SetLayerSample(int x, int y, int c, int value);
    void FillLayer(const std::function<int(int x, int y, int c)>& f);
    // What WriteOutputPixels stored; starts as a copy of the layer when the host is built or FillLayer runs.
    int ResultSample(int x, int y, int c) const;

    // A selection: its bounding box and its coverage at the layer's depth (0 outside the box).
    void SetSelection(const IntRect& box, const std::function<int(int x, int y)>& coverage);
    void ClearSelection();

    // Calls of `op` after the first `afterSuccessfulCalls` answer `code` (pixel operations only).
    void InjectResult(HostOp op, KvResult code, int afterSuccessfulCalls = 0);
    void ClearInjectedResults();

    // The log.
    std::vector<HostCall> Calls() const;
    int CountOf(HostOp op) const;
    std::vector<IntRect> AreasOf(HostOp op) const;
    std::vector<double> ProgressValues() const;
    void ClearLog();
    int LiveMemoryBlocks() const;
    int CurrentFileIndex() const;
    std::map<int, FilterParametersMap> Snapshots() const;
    const QObject* FilterDialog() const;

    // The host interface.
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
    KvResult ReadScaledInputPixels(KvImageBuffer& buffer, const Vector2<int>& scaledSize,
                                   Interpolation hint) override;
    KvResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& scaledSize,
                                   Interpolation hint) override;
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
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

private:
    struct Injection {
        KvResult code;
        int after;
    };

    // Logs the call and answers an injected code, if any; the lock must be held.
    KvResult Enter(HostOp op, const IntRect& area = IntRect(), double value = 0);
    int FullScale() const { return depth == 2 ? 32768 : 255; }
    size_t Offset(int x, int y, int c) const;
    int Read(const std::vector<unsigned char>& plane, int x, int y, int c) const;
    void Write(std::vector<unsigned char>& plane, int x, int y, int c, int value);
    int Coverage(int x, int y) const;
    KvResult Scaled(KvImageBuffer& buffer, const Vector2<int>& scaledSize);

    const int width;
    const int height;
    const int depth;
    const int samples;
    std::vector<unsigned char> layer;
    std::vector<unsigned char> result;
    IntRect maskBox;
    std::vector<int> mask;

    mutable std::mutex mutex;
    std::vector<HostCall> log;
    std::array<int, HostOpCount> callCounts{};
    std::map<HostOp, Injection> injections;
    int polls = 0;
    int currentFile = 0;
    std::set<void*> liveBlocks;
    std::map<int, FilterParametersMap> snapshots;
    const QObject* dialog = nullptr;
};
