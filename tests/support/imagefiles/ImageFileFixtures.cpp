/*
 * Writes small TIFF and JPEG files whose samples come from a callback, reads such files back into
 * one flat interleaved vector, and adds or extracts metadata with libraries that work on a
 * finished file. A test therefore writes the pixels first and then runs the Exif, IPTC, thumbnail
 * or XMP steps on the same path, each of which rewrites that file in place. Both readers fill the
 * same structure, so results can be compared sample by sample whatever the storage layout was.
 * Failures come back as false, an empty value or an unset ok flag. The only state kept between
 * calls is libtiff's process-wide message handlers, which are switched off on first use.
 */
#include "tests/support/imagefiles/ImageFileFixtures.h"

#include <cstdio>
#include <set>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>

namespace TestImageFiles {

// Mixes the coordinates by multiplying each with a large odd constant, then shifts and multiplies
// again so that neighbouring pixels get unrelated values. The result depends on the arguments
// alone, so a test can recompute an expected sample instead of storing it. maxValue must be below
// 0xFFFFFFFF, because maxValue + 1 would wrap to 0 and become the divisor.
uint32_t Pattern(int x, int y, int s, uint32_t maxValue)
{
    // s + 1 keeps sample 0 from contributing nothing; without it pixel (0, 0) would hash to 0 in
    // its first sample.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(s + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h % (maxValue + 1);
}

namespace {

// The handlers belong to the whole process, so a function-local static installs them once, on the
// first call. After that a libtiff failure shows only in return values, which callers have to
// check.
void QuietTiff()
{
    static const bool once = [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        return true;
    }();
    (void)once;
}

// Writes one TIFF directory: tags first, then pixels, then the directory itself. The order matters
// because libtiff works out tile and scanline sizes from the tags already set.
bool WritePage(TIFF* tif, const TiffFixture& f, int page)
{
    // Later pages are all half the size of page 0 rather than halving again each time: a 5 x 3
    // fixture gives 2 x 1 for page 1 and for page 2. The lower bound of 1 keeps a one-pixel side
    // from becoming 0.
    const bool reduced = page > 0 && f.laterPagesReduced;
    const int width = reduced ? std::max(1, f.width / 2) : f.width;
    const int height = reduced ? std::max(1, f.height / 2) : f.height;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(f.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(f.samplesPerPixel));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, f.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(f.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    // The predictor tag belongs to the compression codec, so libtiff accepts it only after the
    // compression has been set. The value 1 means no prediction and leaves the tag out.
    if (f.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, f.predictor);
    // JPEG-compressed YCbCr takes RGB rows and converts them itself.
    if (f.compression == COMPRESSION_JPEG && f.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // At most one of these three conditions holds for a page. With reduced later pages, page 0
    // stays unmarked as the main image; with ordinary pages every one is marked as a page; a
    // single-page file gets no subfile tag.
    if (reduced) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
    if (page > 0 && f.pages > 1 && !reduced) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    if (page == 0 && f.pages > 1 && !f.laterPagesReduced) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    if (!f.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(f.extraSamples.size()), f.extraSamples.data());
    // The profile and the XMP packet go on the first page only, which is also the page ReadTiff
    // decodes.
    if (page == 0 && !f.icc.isEmpty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(f.icc.size()), f.icc.constData());
    if (page == 0 && !f.xmpPacket.isEmpty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(f.xmpPacket.size()), f.xmpPacket.constData());
    if (f.resolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, f.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, f.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, f.resolutionUnit);
    }
    // Orientation 0 is not a valid TIFF value and serves here as "leave the tag out".
    if (f.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);

    const int bytes = f.bitsPerSample / 8;
    // Planar files hold one sample per pixel in each of several planes, others hold all samples
    // together in one plane. Three samples give 3 planes with chunk 1, or 1 plane with chunk 3,
    // and the same loops serve both.
    const int planes = f.planar ? f.samplesPerPixel : 1;
    const int chunk = f.planar ? 1 : f.samplesPerPixel;
    // Stores the low bits of the value in native byte order, so 300 at 8 bits becomes 44. A 32-bit
    // sample is stored as a bit pattern, so floating-point data has to arrive from the callback
    // already encoded as bits.
    auto put = [&](unsigned char* at, uint32_t v) {
        if (bytes == 1) *at = uint8_t(v);
        else if (bytes == 2) *reinterpret_cast<uint16_t*>(at) = uint16_t(v);
        else *reinterpret_cast<uint32_t*>(at) = v;
    };
    if (f.tiled) {
        // TIFF requires tile sides to be multiples of 16, so this is the smallest tile and even
        // tiny images exercise the padding.
        const uint32_t tile = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        std::vector<unsigned char> buffer(size_t(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < uint32_t(height); ty += tile)
                for (uint32_t tx = 0; tx < uint32_t(width); tx += tile) {
                    // Clearing the buffer gives the part of an edge tile outside the image zeros
                    // instead of samples from the tile before. A 5 x 3 image fills 15 of the 256
                    // pixels in its single tile.
                    std::fill(buffer.begin(), buffer.end(), 0);
                    for (uint32_t y = 0; y < tile; ++y)
                        for (uint32_t x = 0; x < tile; ++x)
                            for (int c = 0; c < chunk; ++c) {
                                const int gx = int(tx + x), gy = int(ty + y);
                                if (gx >= width || gy >= height) continue;
                                // The callback gets image coordinates while the offset uses tile
                                // coordinates. For 8-bit RGB, x = 2, y = 1, c = 1 lands at byte
                                // (16 + 2) * 3 + 1 = 55.
                                put(buffer.data() + ((y * tile + x) * chunk + c) * bytes, f.sample(gx, gy, f.planar ? p : c));
                            }
                    // libtiff takes the pixel position of the tile here, not a tile index. The
                    // plane number matters only for planar files.
                    if (TIFFWriteTile(tif, buffer.data(), tx, ty, 0, uint16_t(p)) < 0) return false;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
        std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
        // Planes are the outer loop so that the rows of each plane are written in sequence, as
        // compressed strips need. The row buffer is refilled in full before every write.
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < chunk; ++c) put(row.data() + (size_t(x) * chunk + c) * bytes, f.sample(x, y, f.planar ? p : c));
                if (TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(p)) < 0) return false;
            }
    }
    // Writing the directory finishes this page and leaves an empty directory for the next one,
    // which is why each call sets all its tags again.
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

// Stops at the first page that fails but still closes the file, so a partial file may remain at
// the path after false. The fixture's sample callback must be set, since it is called for every
// stored sample.
bool WriteTiff(const QString& path, const TiffFixture& fixture)
{
    QuietTiff();
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return false;
    bool ok = true;
    for (int page = 0; page < fixture.pages && ok; ++page) ok = WritePage(tif, fixture, page);
    TIFFClose(tif);
    return ok;
}

// Decodes the first directory only and reports how many there are. Tiled files and depths other
// than 8 or 16 bits still get their layout fields, but their samples stay zero and ok stays false.
DecodedFile ReadTiff(const QString& path)
{
    QuietTiff();
    DecodedFile d;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return d;
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, spp = 0, planar = 1, compression = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter supplies the TIFF default when a file omits the tag, for example 1
    // sample per pixel.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    d.width = int(w);
    d.height = int(h);
    d.bitsPerSample = bps;
    d.samplesPerPixel = spp;
    d.planar = planar == PLANARCONFIG_SEPARATE;
    d.compression = compression;
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    // libtiff owns the returned array, so it is copied before the file is closed. The same goes
    // for the profile below.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds)) d.extraSamples.assign(kinds, kinds + count);
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc)) d.icc = QByteArray(static_cast<const char*>(icc), int(iccSize));
    // Sized before the format is checked, so At() stays within the vector for valid coordinates
    // even when decoding is refused.
    d.samples.assign(size_t(w) * h * spp, 0);
    const int bytes = bps / 8;
    const int planes = d.planar ? spp : 1;
    const int chunk = d.planar ? 1 : spp;
    std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
    bool ok = !TIFFIsTiled(tif) && (bytes == 1 || bytes == 2);
    for (int p = 0; p < planes && ok; ++p)
        for (uint32_t y = 0; y < h && ok; ++y) {
            // A failed row clears ok, which ends all the enclosing loops; rows already read are
            // kept.
            if (TIFFReadScanline(tif, row.data(), y, uint16_t(p)) < 0) ok = false;
            for (uint32_t x = 0; x < w && ok; ++x)
                for (int c = 0; c < chunk; ++c) {
                    const unsigned char* at = row.data() + (size_t(x) * chunk + c) * bytes;
                    // Planar samples are interleaved here, so callers need not know the layout. In
                    // a 5-pixel-wide RGB file, pixel (2, 1) of plane 1 goes to (5 + 2) * 3 + 1 =
                    // 22.
                    d.samples[(size_t(y) * w + x) * spp + (d.planar ? p : c)] =
                        bytes == 1 ? *at : *reinterpret_cast<const uint16_t*>(at);
                }
        }
    d.pages = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    d.ok = ok;
    return d;
}

// Encodes one row at a time at quality 90. The standard libjpeg error manager ends the process on
// a fatal error, so false means that the file could not be opened or closed.
bool WriteJpeg(const QString& path, const JpegFixture& f)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created, because creation itself
    // can report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(f.width);
    info.image_height = JDIMENSION(f.height);
    info.input_components = f.components;
    info.in_color_space = J_COLOR_SPACE(f.colorSpace);
    // The defaults depend on the input colour space, so that is set first. They also overwrite the
    // quality and JFIF settings, so those have to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.write_JFIF_header = f.jfif ? TRUE : FALSE;
    if (f.jfif) {
        // Unit 1 means dots per inch, giving 72 dpi in the JFIF header.
        info.density_unit = 1;
        info.X_density = 72;
        info.Y_density = 72;
    }
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts the profile only between starting compression and the first scanline,
    // because its markers come before the image data.
    if (!f.icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(f.icc.constData()), unsigned(f.icc.size()));
    std::vector<unsigned char> row(size_t(f.width) * f.components);
    while (info.next_scanline < info.image_height) {
        // libjpeg advances next_scanline as it accepts rows, so the row number is taken before the
        // write.
        const int y = int(info.next_scanline);
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < f.components; ++c) row[size_t(x) * f.components + c] = uint8_t(f.sample(x, y, c));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

// Decodes to libjpeg's default output, which turns YCbCr data into RGB. The compression is lossy,
// so samples come close to those given to WriteJpeg and should be compared with a tolerance.
DecodedFile ReadJpeg(const QString& path)
{
    DecodedFile d;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file) return d;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Profiles travel in APP2 markers, which libjpeg skips unless told to keep them before the
    // header is read. Without this line the profile would be reported as absent.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    // libjpeg joins a profile split over several markers into one malloc block that the caller
    // owns, hence the copy and the free.
    if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        d.icc = QByteArray(reinterpret_cast<const char*>(icc), int(iccSize));
        std::free(icc);
    }
    jpeg_start_decompress(&info);
    d.width = int(info.output_width);
    d.height = int(info.output_height);
    d.bitsPerSample = 8;
    d.samplesPerPixel = info.output_components;
    d.samples.resize(size_t(d.width) * d.height * d.samplesPerPixel);
    std::vector<unsigned char> row(size_t(d.width) * d.samplesPerPixel);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // The row length equals width times components, so this index matches the one At()
        // computes.
        for (size_t i = 0; i < row.size(); ++i) d.samples[size_t(y) * row.size() + i] = row[i];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    d.pages = 1;
    d.ok = true;
    return d;
}

// Builds the profile from a D65 white point, three primaries and a plain power curve. The green
// primary at (0.21, 0.71) lies well outside that of sRGB, so ignoring the profile changes colours
// visibly.
QByteArray MakeWideRgbProfile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels, so it is freed once; the profile holds its own copy.
    cmsFreeToneCurve(gamma);
    cmsSetHeaderRenderingIntent(profile, INTENT_RELATIVE_COLORIMETRIC);
    cmsUInt32Number size = 0;
    // The call with a null buffer only reports the size needed; the second call fills the array.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Reads the existing metadata first so that writing back keeps what was there, then sets fixed
// values. In a TIFF the Exif.Image keys are the page's own tags, so orientation and resolution
// from the fixture are replaced by 6 and 240 dpi.
bool AddExifAndIptc(const QString& path)
{
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Kodak";
        exif["Exif.Image.Model"] = "Test Camera 35";
        exif["Exif.Image.Artist"] = "A. Photographer";
        exif["Exif.Image.Orientation"] = uint16_t(6);
        exif["Exif.Image.XResolution"] = Exiv2::URational(240, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(240, 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
        // Rationals keep exact fractions: 28/10 is f/2.8, and the latitude below reads 45 degrees,
        // 45 minutes and 3000/100 = 30 seconds.
        exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
        exif["Exif.Photo.UserComment"] = "charset=Ascii Roll 12, frame 3";
        exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.GPSInfo.GPSLatitude"] = "45/1 45/1 3000/100";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        exif["Exif.GPSInfo.GPSLongitude"] = "4/1 50/1 1200/100";
        exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(173, 1);
        Exiv2::IptcData& iptc = image->iptcData();
        iptc["Iptc.Application2.Caption"] = "Morning on the river";
        iptc["Iptc.Application2.City"] = "Lyon";
        iptc["Iptc.Application2.Byline"] = "A. Photographer";
        Exiv2::Value::AutoPtr keyword = Exiv2::Value::create(Exiv2::string);
        keyword->read("film");
        // Keywords is a repeatable dataset. Assigning through the index operator would replace the
        // first entry, while add appends another. It clones the value, so the same object can be
        // reread for the second keyword.
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), keyword.get());
        keyword->read("grain");
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), keyword.get());
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

// Encodes an 8 x 6 JPEG into a temporary file beside the target, loads its bytes, deletes it and
// embeds the bytes. The path with ".thumb.jpg" appended must be free, since a file there would be
// overwritten and removed.
bool AddExifThumbnail(const QString& path)
{
    const QString thumbnailPath = path + ".thumb.jpg";
    JpegFixture f;
    f.width = 8;
    f.height = 6;
    f.jfif = false;
    // A simple ramp that wraps at 256: sample 2 of pixel (7, 5) is 210 + 100 + 120 = 430, stored
    // as 174.
    f.sample = [](int x, int y, int c) { return uint32_t(30 * x + 20 * y + 60 * c) % 256; };
    if (!WriteJpeg(thumbnailPath, f)) return false;
    const QByteArray thumbnail = FileBytes(thumbnailPath);
    QFile::remove(thumbnailPath);
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        // The thumbnail object works directly on the image's Exif data, so writeMetadata below
        // picks up the change.
        Exiv2::ExifThumb thumb(image->exifData());
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), long(thumbnail.size()));
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

// Extends the packet already in the file or starts an empty one. Titles and simple properties are
// replaced, but creators and subjects are appended, so a second call on the same file lists them
// twice.
bool AddXmp(const QString& path)
{
    if (!xmp_init()) return false;
    XmpFilePtr file = xmp_files_open_new(QFile::encodeName(path).constData(),
                                         XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER));
    if (!file) return false;
    XmpPtr xmp = xmp_files_get_new_xmp(file);
    if (!xmp) xmp = xmp_new_empty();
    xmp_set_localized_text(xmp, NS_DC, "title", "", "x-default", "River at dawn", 0);
    xmp_append_array_item(xmp, NS_DC, "creator", XMP_PROP_ARRAY_IS_ORDERED, "A. Photographer", 0);
    xmp_append_array_item(xmp, NS_DC, "creator", XMP_PROP_ARRAY_IS_ORDERED, "B. Assistant", 0);
    xmp_append_array_item(xmp, NS_DC, "subject", XMP_PROP_VALUE_IS_ARRAY, "river", 0);
    xmp_append_array_item(xmp, NS_DC, "subject", XMP_PROP_VALUE_IS_ARRAY, "dawn", 0);
    xmp_set_property(xmp, NS_XAP, "Rating", "4", 0);
    xmp_set_property(xmp, NS_XAP, "CreatorTool", "Scanner Software 2.1", 0);
    xmp_set_property(xmp, NS_PHOTOSHOP, "Headline", "Dawn", 0);
    bool ok = xmp_files_can_put_xmp(file, xmp) && xmp_files_put_xmp(file, xmp);
    // Exempi may put off the actual file update until closing, so the result of the close counts
    // too. It stands first in the expression so that the file is closed even when the put failed.
    ok = xmp_files_close(file, XMP_CLOSE_NOOPTION) && ok;
    xmp_files_free(file);
    xmp_free(xmp);
    return ok;
}

// Returns a null string when the file cannot be opened, has no packet or lacks the property, so
// these cases look alike to the caller.
QString ReadCreatorTool(const QString& path)
{
    if (!xmp_init()) return QString();
    XmpFilePtr file = xmp_files_open_new(QFile::encodeName(path).constData(), XMP_OPEN_READ);
    if (!file) return QString();
    QString result;
    XmpPtr xmp = xmp_files_get_new_xmp(file);
    if (xmp) {
        XmpStringPtr value = xmp_string_new();
        // The text is copied into the QString before the exempi string that holds it is freed.
        if (xmp_get_property(xmp, NS_XAP, "CreatorTool", value, nullptr)) result = QString::fromUtf8(xmp_string_cstr(value));
        xmp_string_free(value);
        xmp_free(xmp);
    }
    xmp_files_close(file, XMP_CLOSE_NOOPTION);
    xmp_files_free(file);
    return result;
}

// Searches the executable path. Checking this first lets a test tell a missing tool from a file
// without tags, since ExifTool returns an empty object when the tool cannot start.
bool ExifToolAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty(); }

QJsonObject ExifTool(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-struct"), path});
    // Waits up to a minute. A failed start also returns false here and yields an empty object, as
    // does output that is not a JSON array.
    if (!process.waitForFinished(60000)) return QJsonObject();
    // The tool prints an array with one object per file; a single path was passed, so the first
    // entry is the whole answer.
    const QJsonArray all = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

// Filters an ExifTool result so that the metadata of a source and a rewritten file can be compared
// directly. "IFD0:Make" is kept, while "IFD0:StripOffsets" is dropped by tag. CreatorTool is
// dropped in every group, so a test that cares about it has to use ReadCreatorTool.
QJsonObject ComparableMetadata(const QJsonObject& tags)
{
    static const std::set<QString> metadataGroups = {"IFD0", "IFD1", "ExifIFD", "GPS", "InteropIFD", "IPTC"};
    // The tags that say where the pixels lie and how they are packed change with every write.
    static const std::set<QString> layoutTags = {"StripOffsets", "StripByteCounts", "RowsPerStrip", "Compression",
                                                 "ThumbnailOffset", "ThumbnailLength", "TileOffsets",
                                                 "TileByteCounts", "TileWidth", "TileLength", "CreatorTool"};
    QJsonObject kept;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QString key = it.key();
        const int colon = key.indexOf(':');
        // Entries without a group prefix, such as SourceFile, describe the run rather than the
        // image and would differ between two paths.
        if (colon < 0) continue;
        const QString group = key.left(colon);
        const QString tag = key.mid(colon + 1);
        // XMP and ICC are matched by prefix because the tool splits them into subgroups, for
        // example XMP-dc and ICC-header.
        const bool wanted = metadataGroups.count(group) || group.startsWith("XMP") || group.startsWith("ICC");
        if (!wanted || layoutTags.count(tag)) continue;
        kept.insert(key, it.value());
    }
    return kept;
}

// An unreadable file and an empty one both give an empty array, so callers that must tell them
// apart need a separate check.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// Replaces any existing content. A short write counts as failure, and an empty array succeeds with
// an empty file.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace TestImageFiles
