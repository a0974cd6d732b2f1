// The standalone adapter's reading and writing of the listed files.
#include <QMessageBox>
#include <boost/make_shared.hpp>
#include <new>

#include "standalone/StandaloneHostAdapter.h"

#include "standalone/ImageIO.h"


// Reads into a local ImageIO and hands it on only once its pixels exist, so a failed read leaves
// the previous image current. The exceptions differ only in the text they produce; none leaves
// this method.
bool StandaloneHostAdapter::SetCurrentImage(int index, bool interactive)
{
    if (index < 0 || index >= files.size()) return false;
    const QString listed = files[index].fileName;
    QString problem;
    try {
        auto file = boost::make_shared<ImageIO>();
        file->ReadImage(listed);
        const boost::shared_ptr<KvImageBuffer> source = file->GetinputKvImageBuffer();
        if (!source) throw ImageIOException(ImageIOException::GeneralIO);
        MakeCurrent(index, file, source, file->GetFileName(), file->GetColorProfile(), interactive);
        return true;
    } catch (const ImageIOException& e) {
        problem = tr("Unable to load '%1': %2").arg(listed, e.GetMessage());
    } catch (const std::bad_alloc&) {
        problem = tr("Unable to load '%1': Ran out of memory.").arg(listed);
    } catch (...) {
        problem = tr("Unable to load '%1'. Please verify that it is a valid TIFF image.").arg(listed);
    }
    // Logged lines are shown at the end of Render, which also clears the log when it starts.
    if (interactive)
        QMessageBox::warning(nullptr, QString(), problem, QMessageBox::Ok);
    else
        errorLog += problem + QLatin1Char('\n');
    return false;
}

void StandaloneHostAdapter::SaveCurrentImage()
{
    const int index = GetCurrentFile();
    // Relies on the index and currentImage coming from the same load, as in Render, which saves
    // only after a successful SetCurrentImage. An image held only in memory has no ImageIO and is
    // skipped.
    if (index < 0 || index >= files.size() || !currentImage) return;
    const QString listed = files[index].fileName;
    try {
        currentImage->WriteImage(listed);
    } catch (const ImageIOException& e) {
        errorLog += tr("Unable to save '%1': %2").arg(listed, e.GetMessage()) + QLatin1Char('\n');
    } catch (const std::bad_alloc&) {
        errorLog += tr("Unable to save '%1': Ran out of memory.").arg(listed) + QLatin1Char('\n');
    } catch (...) {
        errorLog += tr("Unable to save '%1'. Please verify that it is a valid TIFF image.").arg(listed) +
                    QLatin1Char('\n');
    }
}
