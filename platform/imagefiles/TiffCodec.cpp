/*
 * Reads and writes RGB TIFF images through libtiff. OpenTiff checks that the first page is of a
 * supported kind, records how it is stored and leaves that page current, so that ReadRows can
 * decode its strips or tiles and pass rows to the sink. WriteTiff describes the new image from the
 * same settings, pulls rows from the source and always stores them in strips. Its output goes
 * through callbacks on a file descriptor that share a failure flag with it. libtiff's error text
 * is collected in a TiffMessages object, which must outlive the TIFF handle.
 */
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QFile>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "platform/imagefiles/CodecInternal.h"

namespace ImageFiles {
namespace Codec {
namespace {

// libtiff reports through handlers; the last error is kept for the exception instead of going to stderr.
struct TiffMessages {
    std::string lastError;
};

// Each error replaces the one before, and text beyond 511 characters is cut off. Returning 1 tells
// libtiff the message is handled, so its global handler, which prints to stderr, is not called.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<TiffMessages*>(user)->lastError = std::string(module ? module : "libtiff") + ": " + text;
    return 1;
}

// Returning 1 swallows the warning in the same way; it is not recorded and does not affect the
// result.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Null means either that the options could not be allocated, with no message, or that libtiff
// refused the file, with its reason in `messages`.
TIFF* OpenTiffFile(const QString& path, const char* mode, TiffMessages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &messages);
    TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), mode, options);
    // The options can go at once, because libtiff copies the handlers into the handle when it
    // opens the file.
    TIFFOpenOptionsFree(options);
    return tif;
}

struct TiffReader : ImageReader::Impl {
    ~TiffReader() override
    {
        if (tif) TIFFClose(tif);
    }
    void ReadRows(const RowSink& sink) override;

    TIFF* tif = nullptr;
    TiffMessages messages;
    // Found in OpenTiff; selects the decoding path in ReadRows.
    bool tiled = false;

    // Adds libtiff's own text when there is one, giving for example "cannot decode the pixels: "
    // followed by module and message. bitsPerPixel matters only for UnsupportedDepth.
    [[noreturn]] void Fail(CodecError::Kind kind, const char* what, int bitsPerPixel = 0) const
    {
        throw CodecError(kind, messages.lastError.empty() ? std::string(what) : what + (": " + messages.lastError),
                         bitsPerPixel);
    }
};

// A later page that is not marked as a reduced-resolution copy of the first.
bool HasSecondFullPage(TIFF* tif)
{
    bool found = false;
    while (!found && TIFFReadDirectory(tif)) {
        uint32_t subfileType = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &subfileType);
        if (!(subfileType & FILETYPE_REDUCEDIMAGE)) found = true;
    }
    return found;
}

}  // namespace

std::unique_ptr<ImageReader::Impl> OpenTiff(const QString& path)
{
    auto reader = std::make_unique<TiffReader>();
    // The "m" turns memory mapping off: a file that shrinks during reading then gives a read error
    // instead of a fault on a mapped page.
    reader->tif = OpenTiffFile(path, "rm", reader->messages);
    if (!reader->tif) reader->Fail(CodecError::CannotOpen, "cannot open the TIFF file");
    TIFF* tif = reader->tif;
    CodecSettings& s = reader->settings;
    s.format = ImageFormat::Tiff;

    uint32_t width = 0, height = 0;
    // These starting values are the TIFF defaults. A file that states nothing is thus taken as 1
    // sample of 1 bit and refused by the sample count check.
    uint16_t bitsPerSample = 1, samplesPerPixel = 1, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t photometric = 0, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        reader->Fail(CodecError::NoImage, "the TIFF file holds no image");
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        reader->Fail(CodecError::UnsupportedFormat, "no photometric interpretation");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);

    // RGB only: YCbCr counts as RGB where the JPEG codec turns it back into RGB.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // Makes libtiff deliver converted, full-resolution RGB; otherwise the rows would hold
        // YCbCr data, possibly subsampled, and the size calculations in ReadRows would not fit.
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            reader->Fail(CodecError::UnsupportedFormat, "YCbCr cannot be read as RGB");
    } else if (photometric != PHOTOMETRIC_RGB) {
        reader->Fail(CodecError::UnsupportedFormat, "not an RGB image");
    }
    if (samplesPerPixel < 3 || samplesPerPixel > 4) reader->Fail(CodecError::UnsupportedFormat, "not 3 or 4 samples");
    // The order of these checks decides which error is reported. Three samples of 12 bits give 36
    // bits per pixel, not whole bytes, so UnsupportedFormat; four give 48, which passes here and
    // ends as UnsupportedDepth.
    const int bitsPerPixel = int(bitsPerSample) * int(samplesPerPixel);
    if (bitsPerPixel % 8 != 0) reader->Fail(CodecError::UnsupportedFormat, "bits per pixel not whole bytes");
    if (sampleFormat == SAMPLEFORMAT_INT || sampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP || sampleFormat == SAMPLEFORMAT_VOID)
        reader->Fail(CodecError::UnsupportedFormat, "signed or complex samples");
    // Comes before the float check, so 32-bit float RGB is reported as UnsupportedDepth with 96
    // bits per pixel, while 16-bit float goes on to the format error below.
    if (bitsPerSample != 8 && bitsPerSample != 16)
        reader->Fail(CodecError::UnsupportedDepth, "neither 8 nor 16 bits per sample", bitsPerPixel);
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) reader->Fail(CodecError::UnsupportedFormat, "float samples");
    // Asking now makes a codec that libtiff was built without fail at opening instead of in the
    // middle of ReadRows.
    if (!TIFFIsCODECConfigured(compression)) reader->Fail(CodecError::UnsupportedFormat, "unknown compression");

    s.width = int(width);
    s.height = int(height);
    s.bitsPerSample = bitsPerSample;
    s.samplesPerPixel = samplesPerPixel;
    s.planar = planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
    s.compression = compression;
    uint16_t predictor = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    s.predictor = predictor;
    reader->tiled = TIFFIsTiled(tif) != 0;
    // Tiled files have no strips, so rowsPerStrip stays 0 and a writer given these settings picks
    // its own strip size.
    if (!reader->tiled) {
        uint32_t rowsPerStrip = 0;
        if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip)) s.rowsPerStrip = rowsPerStrip;
    }

    // The profile and the extra sample kinds are copied here because libtiff owns the arrays and
    // frees them when another directory is read, as happens further down.
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
        s.iccProfile = QByteArray(static_cast<const char*>(icc), int(iccSize));

    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraKinds)
        s.extraSampleKinds.assign(extraKinds, extraKinds + extraCount);
    // Leaves exactly one kind per extra sample: none for 3 samples, one for 4. Surplus entries are
    // dropped and missing ones become unspecified.
    s.extraSampleKinds.resize(size_t(samplesPerPixel - 3), EXTRASAMPLE_UNSPECIFIED);

    float xRes = 0, yRes = 0;
    uint16_t unit = RESUNIT_INCH;
    // Resolution counts only when both axes are present; the unit alone may be missing and then
    // defaults to inches.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xRes) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yRes)) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        s.hasResolution = true;
        s.xResolution = xRes;
        s.yResolution = yRes;
        s.resolutionUnit = unit;
    }
    uint16_t orientation = 0;
    // Asks for the tag without its default, so that 0 keeps meaning "no tag" and the writer can
    // leave it out too.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation)) s.orientation = orientation;

    // Writing the first page back would lose the others.
    if (HasSecondFullPage(tif)) reader->Fail(CodecError::UnsupportedFormat, "a TIFF file with several pages");
    // ReadRows decodes whichever directory is current, and the page search has moved past the
    // first one.
    if (!TIFFSetDirectory(tif, 0)) reader->Fail(CodecError::Corrupt, "cannot return to the first page");
    // Selecting a directory reads it afresh and resets the JPEG colour mode, so it has to be
    // requested again. Only JPEG-compressed YCbCr gets this far.
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return reader;
}

// The order of rows depends on the storage. Planar strips deliver all rows of sample 0, then start
// again at row 0 for sample 1; planar tiles go through all samples within one band before moving
// to the next. A sink must therefore place data by `row` and `firstSample`, not by the order of
// calls.
void TiffReader::ReadRows(const RowSink& sink)
{
    const CodecSettings& s = settings;
    const int planes = s.planar ? s.samplesPerPixel : 1;
    const int chunkSamples = s.planar ? 1 : s.samplesPerPixel;
    // For 16-bit RGB 1000 pixels wide, interleaved storage gives 6 bytes per pixel and 6000 per
    // row; planar storage gives 2 and 2000, as each call then carries one sample.
    const size_t pixelBytes = size_t(chunkSamples) * size_t(s.BytesPerSample());
    const size_t rowBytes = size_t(s.width) * pixelBytes;

    if (!tiled) {
        // libtiff fills a whole scanline, so the buffer takes its size, while the sink relies on
        // at least rowBytes being there.
        const tmsize_t scanline = TIFFScanlineSize(tif);
        if (scanline <= 0 || size_t(scanline) < rowBytes) Fail(CodecError::Corrupt, "unexpected scanline size");
        std::vector<unsigned char> row(static_cast<size_t>(scanline));
        for (int p = 0; p < planes; ++p) {
            // Rows are read in ascending order within a plane, since compressed strips can only be
            // decoded forwards.
            for (int y = 0; y < s.height; ++y) {
                if (TIFFReadScanline(tif, row.data(), uint32_t(y), uint16_t(p)) < 0)
                    Fail(CodecError::Corrupt, "cannot decode the pixels");
                sink(y, s.planar ? p : 0, chunkSamples, row.data());
            }
        }
        return;
    }

    uint32_t tileWidth = 0, tileLength = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) ||
        tileWidth == 0 || tileLength == 0)
        Fail(CodecError::Corrupt, "bad tile size");
    // Guards the copying below: each tile must hold tileWidth * tileLength pixels, or memcpy would
    // read past the buffer.
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileSize <= 0 || size_t(tileSize) < size_t(tileWidth) * tileLength * pixelBytes)
        Fail(CodecError::Corrupt, "bad tile size");
    std::vector<unsigned char> tile(static_cast<size_t>(tileSize));
    // One band of tiles at a time, handed on row by row.
    std::vector<unsigned char> band(rowBytes * tileLength);
    // The last band may be shorter: with height 600 and tiles 256 rows high, bands start at 0, 256
    // and 512, and the last has 88 rows.
    for (uint32_t top = 0; top < uint32_t(s.height); top += tileLength) {
        const uint32_t rows = std::min<uint32_t>(tileLength, uint32_t(s.height) - top);
        for (int p = 0; p < planes; ++p) {
            for (uint32_t left = 0; left < uint32_t(s.width); left += tileWidth) {
                const uint32_t cols = std::min<uint32_t>(tileWidth, uint32_t(s.width) - left);
                const uint32_t index = TIFFComputeTile(tif, left, top, 0, uint16_t(p));
                if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) < 0)
                    Fail(CodecError::Corrupt, "cannot decode the pixels");
                // Edge tiles are stored at full size, so source rows are tileWidth apart although
                // only `cols` pixels are copied. At width 1000 with 256-pixel tiles, the tile at
                // 768 contributes 232 pixels per row and its padding is skipped.
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band.data() + r * rowBytes + left * pixelBytes, tile.data() + r * tileWidth * pixelBytes,
                                cols * pixelBytes);
            }
            for (uint32_t r = 0; r < rows; ++r) sink(int(top + r), s.planar ? p : 0, chunkSamples, band.data() + r * rowBytes);
        }
    }
}

namespace {

// libtiff writes through these, so that every write is checked and the file is flushed and closed by us.
struct TiffSink {
    int fd = -1;
    // Stays set after the first failed write. It also carries failures out of TIFFClose, which
    // returns nothing.
    bool failed = false;
};

tmsize_t SinkRead(thandle_t h, void* data, tmsize_t size)
{
    const ssize_t n = ::read(static_cast<TiffSink*>(h)->fd, data, size_t(size));
    return n;
}

// After one failure every further write is refused, so nothing is added to the file behind a gap.
tmsize_t SinkWrite(thandle_t h, void* data, tmsize_t size)
{
    auto* sink = static_cast<TiffSink*>(h);
    if (sink->failed || !WriteAll(sink->fd, data, size_t(size))) {
        sink->failed = true;
        return -1;
    }
    return size;
}

// A failed lseek gives -1, which becomes the largest toff_t and cannot be mistaken for the
// requested position.
toff_t SinkSeek(thandle_t h, toff_t offset, int whence)
{
    return toff_t(::lseek(static_cast<TiffSink*>(h)->fd, off_t(offset), whence));
}

// Leaves the descriptor open on purpose: WriteTiff still has to sync it and see the result of
// closing it.
int SinkClose(thandle_t) { return 0; }

toff_t SinkSize(thandle_t h)
{
    struct stat st;
    if (::fstat(static_cast<TiffSink*>(h)->fd, &st) != 0) return 0;
    return toff_t(st.st_size);
}

// Returning 0 says that mapping is not available, so libtiff uses the read and write callbacks.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// The source's compression when libtiff can write it without loss, LZW otherwise.
uint16_t WritableCompression(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
        if (TIFFIsCODECConfigured(compression)) return compression;
        break;
    default:
        break;
    }
    return COMPRESSION_LZW;
}

// libtiff knows the predictor tag only for these codecs; setting it with PackBits or no
// compression would fail and abort the write.
bool TakesPredictor(uint16_t compression)
{
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_ZSTD || compression == COMPRESSION_LZMA;
}

}  // namespace

void WriteTiff(const QString& path, const CodecSettings& s, const RowSource& source)
{
    TiffSink sink;
    sink.fd = CreateFileForWriting(path);
    if (sink.fd < 0) throw CodecError(CodecError::WriteFailed, std::string("cannot create the file: ") + std::strerror(errno));
    TiffMessages messages;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        ::close(sink.fd);
        throw CodecError(CodecError::WriteFailed, "out of memory");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &messages);
    TIFF* tif = TIFFClientOpenExt(QFile::encodeName(path).constData(), "w", &sink, SinkRead, SinkWrite, SinkSeek,
                                  SinkClose, SinkSize, NoMap, NoUnmap, options);
    TIFFOpenOptionsFree(options);
    // Does not return, and the code after each call relies on that. TIFFClose comes first because
    // it may still write through the descriptor.
    auto fail = [&](const char* what) {
        if (tif) TIFFClose(tif);
        ::close(sink.fd);
        throw CodecError(CodecError::WriteFailed,
                         messages.lastError.empty() ? std::string(what) : what + (": " + messages.lastError));
    };
    if (!tif) fail("cannot start the TIFF file");

    const uint16_t compression = WritableCompression(s.compression);
    const int planes = s.planar ? s.samplesPerPixel : 1;
    const int chunkSamples = s.planar ? 1 : s.samplesPerPixel;
    // The chain stops at the first refused tag. Compression is set before the predictor, because
    // choosing the codec is what makes that tag available.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bitsPerSample)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.samplesPerPixel)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Only horizontal differencing is carried over; with any other value the tag is left out,
    // which means no predictor.
    if (ok && TakesPredictor(compression) && s.predictor == PREDICTOR_HORIZONTAL)
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (ok && s.ExtraSamples() > 0) {
        std::vector<uint16_t> kinds = s.extraSampleKinds;
        kinds.resize(size_t(s.ExtraSamples()), EXTRASAMPLE_UNSPECIFIED);
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(kinds.size()), kinds.data());
    }
    if (ok && !s.iccProfile.isEmpty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.iccProfile.size()), s.iccProfile.constData());
    if (ok && s.hasResolution)
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xResolution) && TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.yResolution) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resolutionUnit);
    if (ok && s.orientation != 0) ok = TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    // Comes after the other tags because TIFFDefaultStripSize works from the row size they define.
    // A stored value above the height is capped: 4294967295 rows for a 600-row image becomes 600.
    if (ok) {
        const uint32_t rowsPerStrip =
            s.rowsPerStrip > 0 ? std::min<uint32_t>(s.rowsPerStrip, uint32_t(s.height)) : TIFFDefaultStripSize(tif, 0);
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    }
    if (!ok) fail("cannot describe the TIFF image");

    const tmsize_t scanline = TIFFScanlineSize(tif);
    const size_t rowBytes = size_t(s.width) * size_t(chunkSamples) * size_t(s.BytesPerSample());
    if (scanline <= 0 || size_t(scanline) < rowBytes) fail("unexpected scanline size");
    std::vector<unsigned char> row(static_cast<size_t>(scanline));
    // Planar images are written one whole plane after another, so the source is asked for row 0
    // again with each new sample.
    for (int p = 0; p < planes; ++p) {
        for (int y = 0; y < s.height; ++y) {
            source(y, s.planar ? p : 0, chunkSamples, row.data());
            // The flag is tested as well as the return value, so that a failed write ends the loop
            // at once.
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(p)) < 0 || sink.failed)
                fail("cannot write the pixels");
        }
    }
    // Flushing writes the last strip and the directory while errors can still be reported with
    // libtiff's message.
    if (!TIFFFlush(tif) || sink.failed) fail("cannot finish the TIFF file");
    TIFFClose(tif);
    tif = nullptr;
    // TIFFClose may write once more, so the flag is looked at again. The handle is already gone,
    // so only the descriptor is left to close.
    if (sink.failed) {
        ::close(sink.fd);
        throw CodecError(CodecError::WriteFailed, "cannot finish the TIFF file");
    }
    if (!SyncAndClose(sink.fd)) throw CodecError(CodecError::WriteFailed, std::string("cannot close the file: ") + std::strerror(errno));
}

}  // namespace Codec
}  // namespace ImageFiles
