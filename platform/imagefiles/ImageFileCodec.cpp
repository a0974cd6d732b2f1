/*
 * Passes reading and writing on to the TIFF or JPEG codec by the given format, and holds low-level
 * file helpers that report failure by return value. A reader has to be opened before its rows are
 * read; misuse and unsupported formats are thrown as CodecError. A process-wide counter can make
 * WriteAll fail on purpose.
 */
#include "platform/imagefiles/ImageFileCodec.h"

#include <atomic>
#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include "platform/imagefiles/CodecInternal.h"

namespace ImageFiles {

ImageFormat FormatForPath(const QString& path)
{
    // Only the name is looked at: "scan.v2.TIF" gives "tif", and the file need not exist.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")) return ImageFormat::Tiff;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

ImageFormat FormatOfContent(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return ImageFormat::Unknown;
    // The TIFF signatures below contain a zero byte, hence their explicit length of 4.
    const QByteArray head = file.read(4);
    if (head.size() < 4) return ImageFormat::Unknown;
    // Classic and big TIFF in either byte order.
    if (head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) || head == QByteArray("II+\0", 4) ||
        head == QByteArray("MM\0+", 4))
        return ImageFormat::Tiff;
    // Plain char may be signed, and 0xFF would then compare as -1.
    if (uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

ImageReader::ImageReader() = default;
ImageReader::~ImageReader() = default;

void ImageReader::Open(const QString& path, ImageFormat format)
{
    // The previous image goes first, so after a failed open the reader is empty and Settings
    // answers the defaults.
    d.reset();
    if (format == ImageFormat::Tiff)
        d = Codec::OpenTiff(path);
    else if (format == ImageFormat::Jpeg)
        d = Codec::OpenJpeg(path);
    else
        throw CodecError(CodecError::UnsupportedFormat, "neither TIFF nor JPEG");
}

const CodecSettings& ImageReader::Settings() const
{
    static const CodecSettings none;
    return d ? d->settings : none;
}

void ImageReader::ReadRows(const RowSink& sink)
{
    if (!d) throw CodecError(CodecError::NoImage, "no image opened");
    d->ReadRows(sink);
}

void WriteImageFile(const QString& path, const CodecSettings& settings, const RowSource& source)
{
    // Checked before a codec is called, so an empty image leaves an existing file untouched.
    if (settings.width <= 0 || settings.height <= 0) throw CodecError(CodecError::WriteFailed, "empty image");
    if (settings.format == ImageFormat::Tiff)
        Codec::WriteTiff(path, settings, source);
    else if (settings.format == ImageFormat::Jpeg)
        Codec::WriteJpeg(path, settings, source);
    else
        throw CodecError(CodecError::WriteFailed, "neither TIFF nor JPEG");
}

namespace {
// -1 is off, a positive value counts the calls that still succeed, and 0 means fail.
std::atomic<int> writesBeforeFailure{-1};
}

void FailCodecWritesAfter(int calls) { writesBeforeFailure.store(calls < 0 ? -1 : calls); }

namespace Codec {

bool InjectedWriteFailure()
{
    int left = writesBeforeFailure.load();
    while (left > 0) {
        // A failed exchange reloads the count, so threads calling together each use up one.
        if (writesBeforeFailure.compare_exchange_weak(left, left - 1)) return false;
    }
    // Zero is not counted down further: after FailCodecWritesAfter(2) two calls pass, and the
    // third and later ones fail until it is set anew.
    return left == 0;
}

int CreateFileForWriting(const QString& path)
{
    // An existing file loses its content here, before the first byte is written.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    // Counts once per WriteAll call, however many system writes follow.
    if (InjectedWriteFailure()) {
        errno = EIO;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this a write that makes no progress would loop forever.
        if (n == 0) return false;
        // After a short write of 60 out of 100 bytes, the next round sends the remaining 40.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SyncAndClose(int fd)
{
    bool ok = ::fsync(fd) == 0;
    // Closes even when the flush failed, so the descriptor is given up whatever the result.
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace Codec
}  // namespace ImageFiles
