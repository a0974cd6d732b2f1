#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "framework/IHostAdapter.h"
#include "preview/ImagePyramid.h"
#include "standalone/ImageInQueue.h"

class IGeneralFilter;
class ImageIO;
class QImage;
class StandaloneHostWindow;

// The standalone application's host: a list of image files presented to the filter core one at a time as a
// document of one layer, no selection and no host services. Each file keeps its own parameter snapshot; the batch
// render loads every file in turn, renders it with its snapshot and writes it over the file it came from.
//
// Lives on the GUI thread. The operations the host interface allows from worker threads (GetDocumentArea,
// GetCurrentFile, ApplyingInNewLayer, ConvertColor, AllocateMemoryBlock, FreeMemoryBlock) read only what a load
// publishes under `stateLock`, so they never see a file half-changed.
class StandaloneHostAdapter : public QObject, public IHostAdapter {
    Q_OBJECT
public:
    StandaloneHostAdapter();
    ~StandaloneHostAdapter() override;

    // The launcher's part: appends the names (with empty snapshots) without clearing the list first.
    void setFileNameList(const QStringList& names);
    // Makes the entry at `index` the current image; false (nothing changed) when it cannot be read or the index
    // lies outside the list. Interactive loads show their error at once and rebuild the pyramid; the others log
    // their error and leave the preview alone.
    bool SetCurrentImage(int index, bool interactive);
    // Rebuilds the 8-bit source from the current image and starts the pyramid over it.
    void LaunchImagePyramidBuilding();
    // The batch render over every entry with its own snapshot; the worst result of the batch (-108 over -1 over
    // 1 over 0). Problems are logged and shown together at the end.
    int Render(IGeneralFilter* filter);
    // Writes the current image over its file; failures go to the log.
    void SaveCurrentImage();

    // Of the host interface: folders and identity.
    QString GetGeneralFilterDir() override;
    QString GetSupportFilesDir() override;

    // Of the host interface: the current image.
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

    // The 8-bit copy of the current image: a view that keeps the source buffer alive for an 8-bit file, a
    // converted copy for a 16-bit file; `result` is left alone for any other depth.
    void GetSourceByteImageUnscaled(boost::shared_ptr<Image<unsigned char>>& result);
    static void ByteImageOf(const boost::shared_ptr<KvImageBuffer>& source,
                            boost::shared_ptr<Image<unsigned char>>& result);
    // Swaps the first and third byte of every 4-byte pixel.
    static void SwapBytes0and2(QImage& image);

    // The settings key of the display's ICC profile (a file path); sRGB when unset or unreadable.
    static const char* const DisplayProfileKey;

    // The identifier of the standalone program.
    static QString StandaloneBundleIdentifier();

    // The launcher window; set by main, not owned.
    StandaloneHostWindow* hostWindow = nullptr;

public slots:
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

protected:
    // Makes a read file the current image (the last steps of a successful load): its index, the file, its pixels
    // and its ICC profile (empty: sRGB). `file` may be null for an image held only in memory.
    void MakeCurrent(int index, const boost::shared_ptr<ImageIO>& file,
                     const boost::shared_ptr<KvImageBuffer>& source, const QString& documentName,
                     const QByteArray& iccProfile, bool interactive);
    // The error log of the last batch render; one line each.
    const QString& ErrorLog() const { return errorLog; }
    // Shows the log in its dialog and waits for it to close.
    void ShowErrorLog();

    ImagePyramid pyramid;
    boost::shared_ptr<KvImageBuffer> sourceBuffer;        // the current file's pixels as read
    boost::shared_ptr<Image<unsigned char>> byteSource;   // level 0 of the pyramid, source of the 8-bit reads
    boost::shared_ptr<ImageIO> currentImage;
    QList<ImageInQueue> files;
    QString errorLog;

private:
    // What the thread-safe calls answer, published under the lock at every load.
    struct Published {
        int currentFile = 0;
        IntRect area;
        int bytesPerSample = 0;
        int channels = 0;
        QString documentName;
    };
    Published Current() const;
    void SetCurrentIndex(int index);

    mutable QMutex stateLock;
    Published published;
    QByteArray profile;                                  // the current file's ICC profile; empty means sRGB
    boost::weak_ptr<KvImageBuffer> primedOutput;         // the output buffer already seeded with the input
    QMetaObject::Connection dialogConnection;             // the pyramid's completion to the open dialog
};
