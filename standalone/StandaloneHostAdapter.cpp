/*
 * Keeps the file list and the state around the current image, and drives the batch render. A load
 * in SetCurrentImage ends in MakeCurrent, which swaps in the pixels and publishes the facts other
 * threads may ask for; Render repeats this for each entry, hands the filter that entry's snapshot
 * and saves the file when the filter succeeds. `published` is touched only under stateLock, while
 * sourceBuffer, byteSource and the pyramid have no lock and belong to the GUI thread. The pyramid
 * is torn down before its source is replaced and built again only afterwards.
 */
#include "standalone/StandaloneHostAdapter.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <new>

#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "render/FinalRendering.h"
#include "standalone/StandaloneHostWindow.h"

StandaloneHostAdapter::StandaloneHostAdapter() : QObject(nullptr) {}

// The pyramid works from byteSource, so its computation has to end before the members are
// destroyed. The wait processes events, so slots can still run during destruction.
StandaloneHostAdapter::~StandaloneHostAdapter() { DestroyImagePyramid(); }

// Answers with a copy taken under the lock, so the fields of one call belong together; two
// separate calls may straddle a load.
StandaloneHostAdapter::Published StandaloneHostAdapter::Current() const
{
    QMutexLocker lock(&stateLock);
    return published;
}

// Moves the index alone: the published area, depth and name stay those of the last image loaded.
void StandaloneHostAdapter::SetCurrentIndex(int index)
{
    QMutexLocker lock(&stateLock);
    published.currentFile = index;
}

void StandaloneHostAdapter::setFileNameList(const QStringList& names)
{
    for (const QString& name : names) files.append(ImageInQueue(name));
}

bool StandaloneHostAdapter::MultipleFiles() { return files.size() > 1; }

int StandaloneHostAdapter::NumberOfFiles() { return static_cast<int>(files.size()); }

int StandaloneHostAdapter::GetCurrentFile() { return Current().currentFile; }

// `source` must not be null, as it is read at once; a null `file` makes the image readable but not
// writable.
void StandaloneHostAdapter::MakeCurrent(int index, const boost::shared_ptr<ImageIO>& file,
                                        const boost::shared_ptr<KvImageBuffer>& source, const QString& documentName,
                                        const QByteArray& iccProfile, bool interactive)
{
    // The 8-bit source is made before anything changes, so that running out of memory here leaves the previous
    // image current. It is made anew on every load: a view of the previous file's buffer would outlive it.
    boost::shared_ptr<Image<unsigned char>> newByteSource;
    // A 16-bit file gets its 8-bit copy here only on an interactive load; otherwise byteSource
    // stays empty until a scaled 8-bit read needs it.
    if (source->bytesPerSample == 1 || interactive) ByteImageOf(source, newByteSource);

    // Tearing the pyramid down processes events, which may still read the previous image: it stays whole until
    // then, and the new one replaces it in one step afterwards.
    DestroyImagePyramid();
    currentImage = file;
    sourceBuffer = source;
    byteSource = newByteSource;
    profile = iccProfile;
    // Forgetting the seeded buffer makes the first WriteOutputPixels after this load copy the new
    // input into the new output.
    primedOutput.reset();
    {
        QMutexLocker lock(&stateLock);
        published.currentFile = index;
        published.area = source->bounds;
        published.bytesPerSample = source->bytesPerSample;
        published.channels = source->channels;
        published.documentName = documentName;
    }
    if (interactive) BuildImagePyramid();
}

bool StandaloneHostAdapter::MoveToNextFile(bool interactive)
{
    // With three files and index 1 this loads entry 2; the next call computes 3 and returns false
    // with the index still at 2. The index starts at 0, so entry 0 is never reached this way and
    // needs its own SetCurrentImage.
    const int next = Current().currentFile + 1;
    if (next >= NumberOfFiles()) return false;
    // The index stays on the new entry even when it cannot be read, so the batch buttons step over it.
    SetCurrentIndex(next);
    return SetCurrentImage(next, interactive);
}

bool StandaloneHostAdapter::MoveToPreviousFile() { return false; }

void StandaloneHostAdapter::TakeSnapshot(const FilterParametersMap& parameters)
{
    // The index may name an entry that could not be read, since MoveToNextFile stays on it; the
    // snapshot then belongs to that entry.
    const int index = Current().currentFile;
    if (index < 0 || index >= files.size()) return;
    files[index].snapshot = parameters;
}

void StandaloneHostAdapter::LaunchImagePyramidBuilding()
{
    try {
        GetSourceByteImageUnscaled(byteSource);
    } catch (const std::bad_alloc&) {
        // No 8-bit copy, no pyramid: the preview reports what it cannot read.
        byteSource.reset();
        return;
    }
    BuildImagePyramid();
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    if (!byteSource) return;
    pyramid.initialize(byteSource);
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    // Cancelling is only a request, so the loop repeats until the watcher reports no running
    // computation. The events handled meanwhile can call back into the adapter before this method
    // returns.
    while (pyramid.watcher.isRunning()) {
        pyramid.watcher.cancel();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    pyramid.clear();
}

void StandaloneHostAdapter::SetFilterDialog(const QObject* dialog)
{
    // A null dialog comes when the dialog has closed: the completion then reaches nobody.
    if (dialogConnection) QObject::disconnect(dialogConnection);
    dialogConnection = QMetaObject::Connection();
    // The connection is made by slot name, so a dialog needs no particular class. One without the
    // slot stays unconnected, and the old connection is already gone by then.
    if (!dialog || dialog->metaObject()->indexOfSlot("ForceReloadOfImages()") < 0) return;
    dialogConnection = connect(&pyramid, SIGNAL(PyramidCompleted()), dialog, SLOT(ForceReloadOfImages()));
}

bool StandaloneHostAdapter::CheckAbort() { return hostWindow && hostWindow->cancelRequested; }

void StandaloneHostAdapter::UpdateProgress(double fraction)
{
    if (!hostWindow) return;
    if (QProgressBar* bar = hostWindow->imageProgress) {
        // The bar truncates and the label rounds: on a range of 0 to 100, a fraction of 0.128 sets
        // the bar to 12 and shows 13%.
        const int low = bar->minimum();
        bar->setValue(low + static_cast<int>((bar->maximum() - low) * fraction));
    }
    // Both texts go into one arg() call, so a file name that itself contains "%1" is not
    // substituted again.
    if (QLabel* label = hostWindow->imageLabel)
        label->setText(
            tr("%1% complete processing %2").arg(QString::number(fraction * 100, 'f', 0), hostWindow->currentFileName));
}

int StandaloneHostAdapter::Render(IGeneralFilter* filter)
{
    errorLog.clear();
    if (!filter) return KV_RESULT_GENERAL_ERROR;
    const int n = NumberOfFiles();
    QProgressBar* batchBar = hostWindow ? hostWindow->batchProgress : nullptr;
    QLabel* batchLabel = hostWindow ? hostWindow->batchLabel : nullptr;
    if (batchBar) {
        batchBar->setRange(0, n);
        batchBar->setVisible(n > 1);
    }
    if (batchLabel) batchLabel->setVisible(n > 1);
    auto showBatch = [&](int done) {
        if (batchBar) batchBar->setValue(done);
        if (batchLabel)
            batchLabel->setText(tr("%1 of %2 files processed").arg(done).arg(batchBar ? batchBar->maximum() : n));
    };

    // The batch fails when any file fails, whichever comes last.
    KvResult result(KV_RESULT_SUCCESS);
    for (int i = 0; i < n; ++i) {
        showBatch(i);
        if (!SetCurrentImage(i, false)) continue;
        const QString listed = files[i].fileName;
        if (hostWindow) hostWindow->currentFileName = QFileInfo(listed).fileName();
        filter->UseTheseParameters(files[i].snapshot);
        const int code = filter->Render();
        ReduceTaskResults(result, KvResult(code));
        // An aborted file is neither saved nor logged, so it stays on disk as it was; files saved
        // earlier in the batch keep their new content.
        if (code == KV_RESULT_SUCCESS)
            SaveCurrentImage();
        else if (code != KV_RESULT_ABORTED)
            errorLog += tr("Unable to process '%1'.").arg(listed) + QLatin1Char('\n');
    }

    if (hostWindow) {
        if (QProgressBar* bar = hostWindow->imageProgress) bar->setValue(bar->maximum());
        if (QLabel* label = hostWindow->imageLabel)
            label->setText(tr("%1% complete processing %2").arg(QStringLiteral("100"), hostWindow->currentFileName));
    }
    showBatch(n);
    if (!errorLog.isEmpty()) ShowErrorLog();
    return result.code;
}

void StandaloneHostAdapter::ShowErrorLog()
{
    QDialog dialog(QApplication::activeWindow(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setObjectName(QStringLiteral("StandaloneErrorLog"));
    dialog.setWindowTitle(BaseGraphicsApplication::GetProductName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(tr("OK"), &dialog);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    auto* text = new QTextEdit(&dialog);
    text->setObjectName(QStringLiteral("Log"));
    text->setReadOnly(true);
    // Set as plain text, so that characters such as < in a file name are shown and not read as
    // markup.
    text->setPlainText(errorLog);
    text->setMinimumWidth(450);
    layout->addWidget(text);
    dialog.exec();
}
