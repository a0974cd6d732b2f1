#include "standalone/ImageIO.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/imagefiles/ColorProfiles.h"

using ImageFiles::CodecError;
using ImageFiles::CodecSettings;
using ImageFiles::ImageFormat;

ImageIOException::ImageIOException(const QString& text) : message(text) {}

ImageIOException::ImageIOException(ImageIOExceptionType type) : message(MessageForType(type)) {}

QString ImageIOException::MessageForType(ImageIOExceptionType type)
{
    switch (type) {
    case UnsupportedFormat: return QCoreApplication::translate("QObject", "Unsupported image format.");
    case ReadBusy: return QCoreApplication::translate("QObject", "Error reading image. Another process may be working on the image.");
    case GeneralIO: return QCoreApplication::translate("QObject", "Image IO Error.");
    case Corrupt: return QCoreApplication::translate("QObject", "The image may be corrupt.");
    case NotThreeChannelRGB: return QCoreApplication::translate("QObject", "Only 3 channel RGB images are supported.");
    case UnsupportedBitDepth: return QCoreApplication::translate("QObject", "Unsupported bit depth.");
    case CompressionNotSupported:
        return QCoreApplication::translate(
            "QObject", "Image Compression not supported on this version of Windows. Please update WIC library");
    case UnableToWrite:
        return QCoreApplication::translate("QObject", "Unable to write image. Please make sure it is not open in another application.");
    default: return QCoreApplication::translate("QObject", "General Image IO error.");
    }
}

namespace {

const char* const CreatorTool = "Kelvora Silvane 3";

// exempi's open flags.
constexpr unsigned OpenForRead = 0x01;
constexpr unsigned OpenForUpdateSmartHandler = 0x22;
constexpr unsigned OpenForUpdatePacketScanning = 0x42;

// 0..65535 to the core's 0..32768, rounding down; fits in 32 bits (at most 2^31).
inline uint16_t From16BitFile(uint16_t v) { return uint16_t((uint32_t(v) * 32768u + 32768u) / 65535u); }
// The core's 0..32768 back to 0..65535.
inline uint16_t To16BitFile(uint16_t s) { return uint16_t((uint32_t(s) * 65535u + 16384u) >> 15); }
// The core's 0..32768 to 8 bits, for a 16-bit image written as JPEG.
inline uint8_t To8BitFile(uint16_t s) { return uint8_t((uint32_t(s) * 255u + 16384u) >> 15); }

// The path that is finally written: a symbolic link is followed, so the link stays and its target is replaced.
QString ResolvedTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty()) return target;
        return QFileInfo(info.symLinkTarget()).absoluteFilePath();
    }
    return info.absoluteFilePath();
}

bool SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Removes the temporary file unless the write went through.
struct TemporaryFileGuard {
    QString path;
    bool keep = false;
    ~TemporaryFileGuard()
    {
        if (!keep && !path.isEmpty()) QFile::remove(path);
    }
};

}  // namespace

ImageIO::ImageIO() { ImageFiles::EnsureXmpToolkit(); }

ImageIO::~ImageIO() = default;

void ImageIO::ReadImage(const QString& path)
{
    const ImageFormat format = ImageFiles::FormatForPath(path);
    if (format == ImageFormat::Unknown) throw ImageIOException(ImageIOException::UnsupportedFormat);
    fileName = QFileInfo(path).fileName();

    ImageFiles::ImageProperties props;
    ImageFiles::ImageReader reader;
    CreateImageFromFile(path, props, reader);

    const CodecSettings& settings = reader.Settings();
    // A profile of another colour space on RGB samples cannot describe them.
    if (ColorProfiles::IsNonRgbProfile(settings.iccProfile)) throw ImageIOException(ImageIOException::UnsupportedFormat);

    boost::shared_ptr<KvImageBuffer> buffer;
    CreateKvImageBufferFromImage(buffer, reader);

    inputBuffer = buffer;
    outputBuffer.reset();
    properties = props;
    codecSettings = settings;
    colorProfile = settings.iccProfile;
    renderingIntent = ColorProfiles::RenderingIntent(colorProfile);
    hasColorSpace = true;

    ReadMetadata(path, metadata);
}

void ImageIO::CreateImageFromFile(const QString& path, ImageFiles::ImageProperties& props, ImageFiles::ImageReader& reader)
{
    if (!QFileInfo(path).isFile() || !props.Read(path)) throw ImageIOException(QStringLiteral("Error reading image properties."));
    // The suffix said TIFF or JPEG; the content decides which, as a file named for the other kind still opens.
    // An image of some other kind under such a name is refused like any other format.
    const ImageFormat format = ImageFiles::FormatOfContent(path);
    if (format == ImageFormat::Unknown) throw ImageIOException(ImageIOException::UnsupportedFormat);
    try {
        reader.Open(path, format);
    } catch (const CodecError& e) {
        switch (e.kind) {
        case CodecError::CannotOpen: throw ImageIOException(QStringLiteral("Please check the filename and permissions."));
        case CodecError::UnsupportedFormat: throw ImageIOException(ImageIOException::UnsupportedFormat);
        case CodecError::UnsupportedDepth:
            throw ImageIOException(QStringLiteral("Unsupported bit depth: %1 bits per pixel").arg(e.bitsPerPixel / 3));
        case CodecError::NoImage: throw ImageIOException(QStringLiteral("Error loading image (CreateCGImageFromFile)."));
        default: throw ImageIOException(ImageIOException::Corrupt);
        }
    }
}

void ImageIO::CreateKvImageBufferFromImage(boost::shared_ptr<KvImageBuffer>& buffer, ImageFiles::ImageReader& reader)
{
    const CodecSettings& s = reader.Settings();
    const int b = s.BytesPerSample();
    const int width = s.width;
    const int extras = s.ExtraSamples();
    boost::shared_ptr<KvImageBuffer> made(new KvImageBuffer(IntRect(0, 0, width, s.height), b, 3));
    QByteArray kept;
    if (extras > 0) {
        const qint64 size = qint64(width) * s.height * extras * b;
        if (size > qint64(INT32_MAX)) throw std::bad_alloc();
        kept = QByteArray(int(size), Qt::Uninitialized);
    }

    // Colours go into the buffer, extra samples into their own store, whether they arrive together or by plane.
    auto sink = [&](int y, int first, int count, const unsigned char* samples) {
        unsigned char* row = made->PixelAddress(0, y);
        for (int k = first; k < first + count; ++k) {
            const int offset = k - first;
            if (k < 3) {
                if (b == 1) {
                    for (int x = 0; x < width; ++x) row[x * 3 + k] = samples[x * count + offset];
                } else {
                    const uint16_t* in = reinterpret_cast<const uint16_t*>(samples);
                    uint16_t* out = reinterpret_cast<uint16_t*>(row);
                    for (int x = 0; x < width; ++x) out[x * 3 + k] = From16BitFile(in[x * count + offset]);
                }
            } else {
                unsigned char* store = reinterpret_cast<unsigned char*>(kept.data()) + qint64(y) * width * extras * b;
                const int e = k - 3;
                for (int x = 0; x < width; ++x)
                    std::memcpy(store + (qint64(x) * extras + e) * b, samples + (qint64(x) * count + offset) * b, size_t(b));
            }
        }
    };
    try {
        reader.ReadRows(sink);
    } catch (const CodecError&) {
        throw ImageIOException(ImageIOException::Corrupt);
    }
    buffer = made;
    extraSamples = kept;
}

boost::shared_ptr<KvImageBuffer>& ImageIO::GetoutputKvImageBuffer()
{
    if (!outputBuffer && inputBuffer)
        outputBuffer.reset(new KvImageBuffer(inputBuffer->bounds, inputBuffer->bytesPerSample, inputBuffer->channels));
    return outputBuffer;
}

void ImageIO::WriteImage(const QString& path)
{
    const ImageFormat format = ImageFiles::FormatForPath(path);
    if (format == ImageFormat::Unknown) throw ImageIOException(ImageIOException::UnsupportedFormat);
    if (!hasColorSpace || !outputBuffer || !outputBuffer->data) throw ImageIOException(ImageIOException::UnableToWrite);
    const IntRect& bounds = outputBuffer->bounds;
    if (bounds.left != 0 || bounds.top != 0 || bounds.right != codecSettings.width ||
        bounds.bottom != codecSettings.height || outputBuffer->channels != 3)
        throw ImageIOException(ImageIOException::UnableToWrite);

    // The new file is made beside the one it replaces, so that the rename is atomic and on the same file system.
    const QString target = ResolvedTarget(path);
    const QFileInfo targetInfo(target);
    TemporaryFileGuard guard;
    {
        QTemporaryFile reserve(targetInfo.absolutePath() + QLatin1String("/.") + targetInfo.completeBaseName() +
                               QLatin1String(".XXXXXX.") + targetInfo.suffix());
        reserve.setAutoRemove(false);
        if (!reserve.open()) throw ImageIOException(ImageIOException::UnableToWrite);
        guard.path = reserve.fileName();
    }

    WriteFile(guard.path, format, true);

    // The new file takes the place of the old one with its owner and permissions.
    struct stat old;
    const QByteArray nativeTemp = QFile::encodeName(guard.path);
    if (::stat(QFile::encodeName(target).constData(), &old) == 0) {
        if (::chown(nativeTemp.constData(), old.st_uid, old.st_gid) != 0) {
            // Only the owner of a file or root can give it away; the file then stays the writer's.
        }
        if (::chmod(nativeTemp.constData(), old.st_mode & 07777) != 0) throw ImageIOException(ImageIOException::UnableToWrite);
    } else if (::chmod(nativeTemp.constData(), 0644) != 0) {
        throw ImageIOException(ImageIOException::UnableToWrite);
    }
    if (!SyncFile(guard.path)) throw ImageIOException(ImageIOException::UnableToWrite);
    if (::rename(nativeTemp.constData(), QFile::encodeName(target).constData()) != 0)
        throw ImageIOException(ImageIOException::UnableToWrite);
    guard.keep = true;
    SyncFolder(targetInfo.absolutePath());
    outputBuffer.reset();
}

void ImageIO::WriteFile(const QString& target, ImageFormat format, bool withXmp)
{
    CodecSettings settings = codecSettings;
    const bool fromSixteen = outputBuffer->bytesPerSample == 2;
    const bool keepExtras = format == ImageFormat::Tiff && codecSettings.format == ImageFormat::Tiff &&
                            codecSettings.ExtraSamples() > 0 && !extraSamples.isEmpty();
    if (settings.format != format) {
        // Written in another format than read: that format's defaults.
        CodecSettings fresh;
        fresh.format = format;
        fresh.width = settings.width;
        fresh.height = settings.height;
        fresh.iccProfile = settings.iccProfile;
        fresh.compression = 5;  // LZW
        settings = fresh;
    }
    settings.bitsPerSample = format == ImageFormat::Jpeg ? 8 : 8 * outputBuffer->bytesPerSample;
    settings.samplesPerPixel = keepExtras ? codecSettings.samplesPerPixel : 3;
    if (!keepExtras) settings.extraSampleKinds.clear();
    const int width = settings.width;
    const int extras = settings.ExtraSamples();
    const int fileBytes = settings.BytesPerSample();
    const boost::shared_ptr<KvImageBuffer> out = outputBuffer;

    // The output buffer is converted row by row into the file's samples and stays as it is, so that a failed
    // write can be tried again.
    auto source = [&](int y, int first, int count, unsigned char* samples) {
        const unsigned char* row = out->PixelAddress(0, y);
        for (int k = first; k < first + count; ++k) {
            const int offset = k - first;
            if (k < 3) {
                if (!fromSixteen) {
                    for (int x = 0; x < width; ++x) samples[x * count + offset] = row[x * 3 + k];
                } else if (fileBytes == 2) {
                    const uint16_t* in = reinterpret_cast<const uint16_t*>(row);
                    uint16_t* o = reinterpret_cast<uint16_t*>(samples);
                    for (int x = 0; x < width; ++x) o[x * count + offset] = To16BitFile(in[x * 3 + k]);
                } else {
                    const uint16_t* in = reinterpret_cast<const uint16_t*>(row);
                    for (int x = 0; x < width; ++x) samples[x * count + offset] = To8BitFile(in[x * 3 + k]);
                }
            } else {
                const unsigned char* store =
                    reinterpret_cast<const unsigned char*>(extraSamples.constData()) + qint64(y) * width * extras * fileBytes;
                const int e = k - 3;
                for (int x = 0; x < width; ++x)
                    std::memcpy(samples + (qint64(x) * count + offset) * fileBytes, store + (qint64(x) * extras + e) * fileBytes,
                                size_t(fileBytes));
            }
        }
    };

    try {
        ImageFiles::WriteImageFile(target, settings, source);
    } catch (const CodecError&) {
        throw ImageIOException(ImageIOException::UnableToWrite);
    }
    if (withXmp && !WriteMetadata(target, metadata)) {
        // A failed XMP update may have left the new file half-changed: it is made again without XMP, which
        // never fails the write.
        WriteFile(target, format, false);
        return;
    }
    // The properties go in after the XMP: the XMP handler rewrites the Exif and IPTC from the packet (dropping
    // IPTC entries the packet lacks), and the source's own must be what the file ends up with, but for the
    // software tag, which the handler sets to the new creator tool.
    try {
        properties.WriteInto(target, format);
    } catch (const CodecError&) {
        throw ImageIOException(ImageIOException::UnableToWrite);
    }
}

bool ImageIO::ReadMetadata(const QString& path, ImageFiles::XmpMetadata& meta)
{
    if (!ImageFiles::EnsureXmpToolkit()) return false;
    ImageFiles::XmpFile smart;
    ImageFiles::XmpFile scanned;
    ImageFiles::XmpFile* file = &smart;
    if (!smart.Open(path, OpenForRead)) {
        if (!scanned.Open(path, OpenForUpdatePacketScanning)) return false;
        file = &scanned;
    }
    meta.RemoveAllProperties();
    file->GetXmp(meta);  // no packet leaves the object empty
    meta.SetProperty(ImageFiles::XmpBasicSchema, "CreatorTool", QString::fromLatin1(CreatorTool));
    file->Close();
    return true;
}

bool ImageIO::WriteMetadata(const QString& path, const ImageFiles::XmpMetadata& meta)
{
    if (!ImageFiles::EnsureXmpToolkit()) return false;
    ImageFiles::XmpFile smart;
    ImageFiles::XmpFile scanned;
    ImageFiles::XmpFile* file = &smart;
    if (!smart.Open(path, OpenForUpdateSmartHandler)) {
        if (!scanned.Open(path, OpenForUpdatePacketScanning)) return false;
        file = &scanned;
    }
    bool ok = true;
    if (file->CanPutXmp(meta)) ok = file->PutXmp(meta);
    if (!file->Close()) ok = false;
    return ok;
}
