#include "platform/imagefiles/ImageProperties.h"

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
        0x83bb,                  // IPTCNAA: written from the IPTC data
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

}  // namespace

ImageProperties::ImageProperties() : d(std::make_shared<Impl>()) {}
ImageProperties::~ImageProperties() = default;
ImageProperties::ImageProperties(const ImageProperties& other) = default;
ImageProperties& ImageProperties::operator=(const ImageProperties& other) = default;

bool ImageProperties::Read(const QString& path)
{
    QuietExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get()) return false;
        image->readMetadata();
        auto impl = std::make_shared<Impl>();
        impl->exif = image->exifData();
        impl->iptc = image->iptcData();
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
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get()) throw CodecError(CodecError::WriteFailed, "exiv2 cannot open the written file");
        image->readMetadata();
        // The written file's own tags (its layout, profile, resolution) stay; the source's others join them.
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& datum : d->exif) {
            const std::string group = datum.groupName();
            if (format == ImageFormat::Tiff) {
                if (IsPrimaryImageGroup(group) && TiffLayoutTags().count(datum.tag())) continue;
                if (IsSubImageGroup(group)) continue;
            }
            Exiv2::ExifData::iterator existing = exif.findKey(Exiv2::ExifKey(datum.key()));
            if (existing != exif.end()) exif.erase(existing);
            exif.add(datum);
        }
        image->setExifData(exif);
        image->setIptcData(d->iptc);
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
