/*
 * Decodes JPEG files into RGB rows and encodes RGB rows as JPEG through libjpeg. Reading takes two
 * steps: OpenJpeg parses the header and fills the settings, then ReadRows goes on with the same
 * decompressor and open file, handing one row at a time to the sink. Writing asks the source for
 * rows and sends the encoded bytes through a buffered destination to a file descriptor. The
 * libjpeg work that can fail runs in helpers that set a jump point and return false; their callers
 * turn that into a CodecError.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QFile>
#include <unistd.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/imagefiles/CodecInternal.h"

namespace ImageFiles {
namespace Codec {
namespace {

// libjpeg's fatal errors jump back here; no C++ object with a destructor lives between setjmp and the jump.
struct JpegErrors {
    // Must stay the first member: the handlers receive only a pointer to the manager and cast it
    // back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set by OnJpegMessage and not reset afterwards, so damage noticed while reading the header
    // also makes the later ReadRows fail.
    bool dataDamaged;
};

void OnJpegError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    // libjpeg requires that error_exit does not return. The jump lands in the helper that last
    // called setjmp on this object, and that function must still be running, which is why each
    // helper sets its own jump point.
    std::longjmp(errors->jump, 1);
}

// Warnings are quiet, but those saying that the data ran out or is damaged make the read fail: libjpeg would
// hand back gray rows in place of the missing ones.
void OnJpegMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    // Negative levels are warnings; zero and above are trace messages, which are dropped.
    if (level >= 0) return;
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE) {
        // The first damage message is kept, as later ones tend to be consequences of it.
        if (!errors->dataDamaged) (*info->err->format_message)(info, errors->message);
        errors->dataDamaged = true;
    }
}

// The two overrides have to follow jpeg_std_error, which fills in the whole handler table,
// including defaults that would print the message and exit the process.
void InitErrors(JpegErrors& errors)
{
    std::memset(&errors, 0, sizeof errors);
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.emit_message = OnJpegMessage;
}

struct JpegReader : ImageReader::Impl {
    JpegReader() { InitErrors(errors); }
    ~JpegReader() override
    {
        if (started) jpeg_destroy_decompress(&info);
        if (file) std::fclose(file);
    }
    void ReadRows(const RowSink& sink) override;

    jpeg_decompress_struct info;
    JpegErrors errors;
    std::FILE* file = nullptr;
    // True once `info` has been initialised; before that its contents are indeterminate and must
    // not be passed to jpeg_destroy_decompress.
    bool started = false;
};

// Reads the header; false with the message in `errors` on a libjpeg error.
bool ReadHeader(JpegReader& r, JOCTET** icc, unsigned int* iccSize)
{
    // The error manager goes in before jpeg_create_decompress, because creation itself can already
    // report an error through it.
    r.info.err = &r.errors.manager;
    if (setjmp(r.errors.jump)) return false;
    jpeg_create_decompress(&r.info);
    r.started = true;
    jpeg_stdio_src(&r.info, r.file);
    // ICC profiles travel in APP2 markers, which libjpeg discards unless told to keep them before
    // the header is read. The limit 0xFFFF keeps each marker whole.
    jpeg_save_markers(&r.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&r.info, TRUE);
    // A missing or inconsistent profile is not an error: the file is then treated as having none.
    // On success the buffer comes from malloc and belongs to the caller.
    if (!jpeg_read_icc_profile(&r.info, icc, iccSize)) {
        *icc = nullptr;
        *iccSize = 0;
    }
    return true;
}

}  // namespace

std::unique_ptr<ImageReader::Impl> OpenJpeg(const QString& path)
{
    // The reader owns the file and the decompressor from here on, so each throw below releases
    // both through its destructor.
    auto reader = std::make_unique<JpegReader>();
    reader->file = std::fopen(QFile::encodeName(path).constData(), "rbe");
    if (!reader->file) throw CodecError(CodecError::CannotOpen, "cannot open the JPEG file");
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (!ReadHeader(*reader, &icc, &iccSize))
        throw CodecError(CodecError::CannotOpen, std::string("not a readable JPEG file: ") + reader->errors.message);
    if (icc) {
        reader->settings.iccProfile = QByteArray(reinterpret_cast<const char*>(icc), int(iccSize));
        std::free(icc);
    }
    jpeg_decompress_struct& info = reader->info;
    // Three components only: gray, CMYK and YCCK files are refused.
    if (info.num_components != 3 || (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB))
        throw CodecError(CodecError::UnsupportedFormat, "not a 3-component colour JPEG");
    // The limit on the dimensions below this check keeps the conversion to int from overflowing.
    if (info.data_precision != 8)
        throw CodecError(CodecError::UnsupportedFormat, "not 8 bits per sample");
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 0x7fffffffu || info.image_height > 0x7fffffffu)
        throw CodecError(CodecError::NoImage, "the JPEG file holds no image");
    CodecSettings& s = reader->settings;
    s.format = ImageFormat::Jpeg;
    s.width = int(info.image_width);
    s.height = int(info.image_height);
    s.bitsPerSample = 8;
    s.samplesPerPixel = 3;
    // Without a JFIF marker hasDensity stays false, and a writer following these settings then
    // leaves the JFIF header out as well.
    if (info.saw_JFIF_marker) {
        s.hasDensity = true;
        s.densityUnit = info.density_unit;
        s.xDensity = info.X_density;
        s.yDensity = info.Y_density;
    }
    return reader;
}

namespace {

// Decodes every row into `row` and hands it on; false with the message in the errors on a libjpeg error.
bool DecodeRows(JpegReader& r, unsigned char* row, const RowSink& sink)
{
    // A fresh jump point is needed, since the one set in ReadHeader died when that function
    // returned.
    if (setjmp(r.errors.jump)) return false;
    r.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&r.info);
    // The output size is known only after jpeg_start_decompress. `row` holds settings.width * 3
    // bytes, so any other layout could overrun it.
    if (r.info.output_components != 3 || r.info.output_width != JDIMENSION(r.settings.width)) {
        std::strcpy(r.errors.message, "unexpected output layout");
        return false;
    }
    JSAMPROW rows[1] = {row};
    while (r.info.output_scanline < r.info.output_height) {
        const int y = int(r.info.output_scanline);
        if (jpeg_read_scanlines(&r.info, rows, 1) != 1) {
            std::strcpy(r.errors.message, "no more rows");
            return false;
        }
        // Checked before the sink is called, so a row during which damage was reported is not
        // handed on.
        if (r.errors.dataDamaged) return false;
        sink(y, 0, 3, row);
    }
    jpeg_finish_decompress(&r.info);
    // Finishing reads on to the end of the image and can still discover missing data. The result
    // may therefore be false although the sink has received every row.
    return !r.errors.dataDamaged;
}

}  // namespace

void JpegReader::ReadRows(const RowSink& sink)
{
    // The buffer lives here and not in DecodeRows, because a longjmp out of libjpeg would skip the
    // vector's destructor there.
    std::vector<unsigned char> row(size_t(settings.width) * 3);
    if (!DecodeRows(*this, row.data(), sink))
        throw CodecError(CodecError::Corrupt, std::string("cannot decode the pixels: ") + errors.message);
}

namespace {

// libjpeg's output goes through our checked writes.
struct JpegDestination {
    // First member for the same reason as in JpegErrors: the callbacks cast info->dest back to
    // JpegDestination.
    jpeg_destination_mgr manager;
    int fd;
    JOCTET buffer[65536];
};

void DestinationInit(j_compress_ptr info)
{
    auto* d = reinterpret_cast<JpegDestination*>(info->dest);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = sizeof d->buffer;
}

// libjpeg calls this when the buffer is full and expects all 65536 bytes to be written, whatever
// free_in_buffer says at that moment. ERREXIT jumps away, so the buffer is reset only after a
// successful write.
boolean DestinationEmpty(j_compress_ptr info)
{
    auto* d = reinterpret_cast<JpegDestination*>(info->dest);
    if (!WriteAll(d->fd, d->buffer, sizeof d->buffer)) ERREXIT(info, JERR_FILE_WRITE);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

// Runs from jpeg_finish_compress and writes the partly filled rest: with 65000 bytes still free,
// 536 are written.
void DestinationTerm(j_compress_ptr info)
{
    auto* d = reinterpret_cast<JpegDestination*>(info->dest);
    const size_t used = sizeof d->buffer - d->manager.free_in_buffer;
    if (used > 0 && !WriteAll(d->fd, d->buffer, used)) ERREXIT(info, JERR_FILE_WRITE);
}

// Holds plain data only, because WriteJpeg clears it with memset; a member with a constructor
// would be corrupted by that.
struct JpegWriter {
    jpeg_compress_struct info;
    JpegErrors errors;
    JpegDestination destination;
    bool started;
};

bool EncodeRows(JpegWriter& w, const CodecSettings& s, unsigned char* row, const RowSource& source)
{
    if (setjmp(w.errors.jump)) return false;
    jpeg_create_compress(&w.info);
    w.started = true;
    w.destination.manager.init_destination = DestinationInit;
    w.destination.manager.empty_output_buffer = DestinationEmpty;
    w.destination.manager.term_destination = DestinationTerm;
    w.info.dest = &w.destination.manager;
    w.info.image_width = JDIMENSION(s.width);
    w.info.image_height = JDIMENSION(s.height);
    w.info.input_components = 3;
    w.info.in_color_space = JCS_RGB;
    // Needs input_components and in_color_space to be set already, and overwrites sampling,
    // density and JFIF fields, so the adjustments below have to come after it.
    jpeg_set_defaults(&w.info);
    // The highest quality: no quantisation loss beyond the minimum and full-resolution colour.
    jpeg_set_quality(&w.info, 100, TRUE);
    // The defaults store the two chroma components at half width and half height; factors of 1 for
    // all three keep one chroma sample per pixel.
    for (int c = 0; c < 3; ++c) {
        w.info.comp_info[c].h_samp_factor = 1;
        w.info.comp_info[c].v_samp_factor = 1;
    }
    // Huffman tables fitted to this image make the file smaller without changing a pixel. It takes
    // a second pass, so the pixel data reaches the destination only in jpeg_finish_compress.
    w.info.optimize_coding = TRUE;
    w.info.write_JFIF_header = s.hasDensity ? TRUE : FALSE;
    if (s.hasDensity) {
        w.info.density_unit = s.densityUnit;
        w.info.X_density = s.xDensity;
        w.info.Y_density = s.yDensity;
    }
    jpeg_start_compress(&w.info, TRUE);
    // Profile markers are accepted only between jpeg_start_compress and the first scanline.
    if (!s.iccProfile.isEmpty())
        jpeg_write_icc_profile(&w.info, reinterpret_cast<const JOCTET*>(s.iccProfile.constData()),
                               static_cast<unsigned int>(s.iccProfile.size()));
    JSAMPROW rows[1] = {row};
    while (w.info.next_scanline < w.info.image_height) {
        source(int(w.info.next_scanline), 0, 3, row);
        if (jpeg_write_scanlines(&w.info, rows, 1) != 1) return false;
    }
    jpeg_finish_compress(&w.info);
    return true;
}

}  // namespace

void WriteJpeg(const QString& path, const CodecSettings& s, const RowSource& source)
{
    // Tested before the file is created, so refused settings leave nothing on disk.
    if (s.samplesPerPixel != 3 || s.bitsPerSample != 8)
        throw CodecError(CodecError::WriteFailed, "JPEG files hold 3 samples of 8 bits");
    const int fd = CreateFileForWriting(path);
    if (fd < 0) throw CodecError(CodecError::WriteFailed, std::string("cannot create the file: ") + std::strerror(errno));
    auto writer = std::make_unique<JpegWriter>();
    // Clearing also sets `started` to false and has to precede InitErrors, whose handlers it would
    // otherwise wipe out.
    std::memset(writer.get(), 0, sizeof(JpegWriter));
    InitErrors(writer->errors);
    writer->info.err = &writer->errors.manager;
    writer->destination.fd = fd;
    std::vector<unsigned char> row(size_t(s.width) * 3);
    const bool ok = EncodeRows(*writer, s, row.data(), source);
    if (writer->started) jpeg_destroy_compress(&writer->info);
    if (!ok) {
        ::close(fd);
        throw CodecError(CodecError::WriteFailed, std::string("cannot write the JPEG file: ") + writer->errors.message);
    }
    // Bytes accepted by write may still fail to reach the disk, so success depends on this last
    // step too.
    if (!SyncAndClose(fd)) throw CodecError(CodecError::WriteFailed, std::string("cannot close the file: ") + std::strerror(errno));
}

}  // namespace Codec
}  // namespace ImageFiles
