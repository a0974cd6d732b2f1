#include "platform/imagefiles/ImageProperties.h"

#include <cstring>
#include <set>
#include <string>

#include <QFile>
#include <exiv2/exiv2.hpp>

namespace ImageFiles {

struct ImageProperties::Impl {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
};

namespace {

// Tags that describe how a TIFF's pixels are stored or that travel another way (profile, XMP, sub-images):
// the written file keeps its own.
const std::set<uint16_t>& TiffLayoutTags()
{
    static const std::set<uint16_t> tags = {
        0x00fe, 0x00ff,          // NewSubfileType, SubfileType
        0x0100, 0x0101, 0x0102,  // ImageWidth, ImageLength, BitsPerSample
        0x0103, 0x0106, 0x0107,  // Compression, PhotometricInterpretation, Thresholding
        0x010a, 0x0111, 0x0115,  // FillOrder, StripOffsets, SamplesPerPixel
        0x0116, 0x0117, 0x011c,  // RowsPerStrip, StripByteCounts, PlanarConfiguration
        0x0118, 0x0119,          // MinSampleValue, MaxSampleValue
        0x0124, 0x0125,          // T4Options, T6Options
        0x013d, 0x0140,          // Predictor, ColorMap
        0x0142, 0x0143, 0x0144, 0x0145,  // TileWidth, TileLength, TileOffsets, TileByteCounts
        0x014a, 0x0152, 0x0153,  // SubIFDs, ExtraSamples, SampleFormat
        0x0154, 0x0155,          // SMinSampleValue, SMaxSampleValue
        0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209,  // old JPEG
        0x0211, 0x0212, 0x0213, 0x0214,  // YCbCrCoefficients, YCbCrSubSampling, YCbCrPositioning, ReferenceBlackWhite
        0x015b,                  // JPEGTables
        0x02bc,                  // XMLPacket: the XMP goes through its own handler
        0x8773,                  // InterColorProfile: written with the pixels
        0x0112,                  // Orientation: written with the pixels
        0x011a, 0x011b, 0x0128,  // XResolution, YResolution, ResolutionUnit: written with the pixels
    };
    return tags;
}

bool IsPrimaryImageGroup(const std::string& group) { return group == "Image"; }

// Further images of a TIFF (SubIFDs, IFD1 and later pages) point at pixel data of the source file; they are not
// carried.
bool IsSubImageGroup(const std::string& group)
{
    return group.compare(0, 8, "SubImage") == 0 || group == "Thumbnail" ||
           (group.compare(0, 5, "Image") == 0 && group != "Image");
}

// exiv2 would print its warnings about damaged files to the console; the reads report failures themselves.
void QuietExiv2()
{
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

uint32_t BigEndian(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// The IPTC block of a JPEG file: resource 0x0404 of its Photoshop segments (APP13).
QByteArray RawIptcOfJpeg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    unsigned char start[2];
    if (file.read(reinterpret_cast<char*>(start), 2) != 2 || start[0] != 0xFF || start[1] != 0xD8) return QByteArray();
    static const char signature[] = "Photoshop 3.0";  // with its terminating zero: 14 bytes
    QByteArray resources;
    for (;;) {
        unsigned char marker[4];
        if (file.read(reinterpret_cast<char*>(marker), 2) != 2 || marker[0] != 0xFF) break;
        if (marker[1] == 0xFF) {
            file.seek(file.pos() - 1);  // fill byte
            continue;
        }
        if (marker[1] == 0xDA || marker[1] == 0xD9) break;  // the scan starts: no more metadata segments
        if (file.read(reinterpret_cast<char*>(marker + 2), 2) != 2) break;
        const int length = int(BigEndian(marker + 2, 2));
        if (length < 2) break;
        const QByteArray payload = file.read(length - 2);
        if (payload.size() != length - 2) break;
        if (marker[1] == 0xED && payload.size() >= 14 && std::memcmp(payload.constData(), signature, 14) == 0)
            resources += payload.mid(14);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(resources.constData());
    const int n = resources.size();
    int i = 0;
    while (i + 12 <= n && std::memcmp(b + i, "8BIM", 4) == 0) {
        const uint32_t id = BigEndian(b + i + 4, 2);
        int at = i + 6;
        const int nameLength = b[at];
        at += 1 + nameLength + ((1 + nameLength) % 2);
        if (at + 4 > n) break;
        const uint32_t size = BigEndian(b + at, 4);
        at += 4;
        if (size > uint32_t(n - at)) break;
        if (id == 0x0404) return resources.mid(at, int(size));
        i = at + int(size) + int(size % 2);
    }
    return QByteArray();
}

// The IPTC block of a TIFF file, as its tag holds it in the file's byte order.
QByteArray RawIptcOfTiff(const Exiv2::ExifData& exif, Exiv2::ByteOrder order)
{
    const auto datum = exif.findKey(Exiv2::ExifKey("Exif.Image.IPTCNAA"));
    if (datum == exif.end() || datum->size() <= 0) return QByteArray();
    QByteArray bytes(int(datum->size()), '\0');
    datum->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), order);
    return bytes;
}

// The datasets of an IPTC block with their bytes as they are: exiv2 would otherwise rewrite dates and times in
// its own form (a time without a zone gains "+00:00"). False when the block does not parse.
bool RawIptcData(const QByteArray& block, Exiv2::IptcData& into)
{
    const auto* b = reinterpret_cast<const unsigned char*>(block.constData());
    const int n = block.size();
    Exiv2::IptcData parsed;
    int i = 0;
    while (i < n) {
        if (b[i] != 0x1C) {
            ++i;  // padding to the tag's size
            continue;
        }
        if (i + 5 > n) return false;
        const uint16_t record = b[i + 1];
        const uint16_t dataset = b[i + 2];
        uint32_t length = BigEndian(b + i + 3, 2);
        i += 5;
        if (length & 0x8000) {
            const int lengthBytes = int(length & 0x7FFF);
            if (lengthBytes < 1 || lengthBytes > 4 || i + lengthBytes > n) return false;
            length = BigEndian(b + i, lengthBytes);
            i += lengthBytes;
        }
        if (length > uint32_t(n - i)) return false;
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(b + i, long(length));
        parsed.add(Exiv2::IptcKey(dataset, record), &value);
        i += int(length);
    }
    into = parsed;
    return true;
}

}  // namespace

ImageProperties::ImageProperties() : d(std::make_shared<Impl>()) {}
ImageProperties::~ImageProperties() = default;
ImageProperties::ImageProperties(const ImageProperties& other) = default;
ImageProperties& ImageProperties::operator=(const ImageProperties& other) = default;

bool ImageProperties::Read(const QString& path)
{
    QuietExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get()) return false;
        image->readMetadata();
        auto impl = std::make_shared<Impl>();
        impl->exif = image->exifData();
        impl->iptc = image->iptcData();
        if (!impl->iptc.empty()) {
            const QByteArray raw = FormatForPath(path) == ImageFormat::Jpeg ? RawIptcOfJpeg(path)
                                                                            : RawIptcOfTiff(impl->exif, image->byteOrder());
            if (!raw.isEmpty()) RawIptcData(raw, impl->iptc);
        }
        d = impl;
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void ImageProperties::WriteInto(const QString& path, ImageFormat format) const
{
    if (IsEmpty()) return;
    QuietExiv2();
    try {
        const auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get()) throw CodecError(CodecError::WriteFailed, "exiv2 cannot open the written file");
        image->readMetadata();
        // The written file keeps its own layout tags (and, in a TIFF, its profile, resolution, orientation and XMP
        // tags) and the software tag, which the XMP handler has just set to the creator tool; every other tag is
        // the source's, so that nothing another writer added or dropped in between stays that way.
        Exiv2::ExifData exif;
        const Exiv2::ExifKey softwareKey("Exif.Image.Software");
        const bool ownSoftware = image->exifData().findKey(softwareKey) != image->exifData().end();
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            const bool layout = format == ImageFormat::Tiff && IsPrimaryImageGroup(datum.groupName()) &&
                                TiffLayoutTags().count(datum.tag());
            if (layout || datum.key() == softwareKey.key()) exif.add(datum);
        }
        for (const Exiv2::Exifdatum& datum : d->exif) {
            const std::string group = datum.groupName();
            if (format == ImageFormat::Tiff) {
                if (IsPrimaryImageGroup(group) && TiffLayoutTags().count(datum.tag())) continue;
                if (IsSubImageGroup(group)) continue;
            }
            if (ownSoftware && datum.key() == softwareKey.key()) continue;
            exif.add(datum);
        }
        // exiv2 writes a TIFF's IPTC tag from the IPTC data only where the Exif holds that tag (otherwise it
        // updates the Photoshop resources alone), so the source's tag, or a placeholder, marks its place.
        if (format == ImageFormat::Tiff && !d->iptc.empty()) {
            const Exiv2::ExifKey iptcKey("Exif.Image.IPTCNAA");
            if (exif.findKey(iptcKey) == exif.end()) {
                Exiv2::DataValue placeholder(Exiv2::undefined);
                const Exiv2::byte none[4] = {0, 0, 0, 0};
                placeholder.read(none, 4);
                exif.add(iptcKey, &placeholder);
            }
        }
        image->setExifData(exif);
        image->setIptcData(d->iptc);
        // The XMP packet already in the file goes back byte for byte.
        image->writeXmpFromPacket(true);
        image->writeMetadata();
    } catch (const CodecError&) {
        throw;
    } catch (const Exiv2::AnyError& e) {
        throw CodecError(CodecError::WriteFailed, std::string("exiv2: ") + e.what());
    } catch (const std::exception& e) {
        throw CodecError(CodecError::WriteFailed, std::string("exiv2: ") + e.what());
    }
}

bool ImageProperties::IsEmpty() const { return d->exif.empty() && d->iptc.empty(); }

void ImageProperties::Clear() { d = std::make_shared<Impl>(); }

}  // namespace ImageFiles
