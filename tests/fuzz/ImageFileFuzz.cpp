// TIFF and JPEG files: a file either fails with a codec error or gives rows that stay inside the image it
// reports, each sample range inside its pixels, every row once per sample range.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "platform/imagefiles/ImageFileCodec.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Called for its set-up; the returned filter is not used here.
    fuzz_support::Live();
    // The folder and the file name are reused by later inputs. Truncating on open keeps the tail
    // of a longer earlier input out of a shorter one.
    static QTemporaryDir dir;
    if (!dir.isValid()) fuzz_support::Fail("no temporary folder");
    const QString path = dir.filePath(QStringLiteral("input"));
    {
        // The inner block closes the file, and so flushes it, before the codec opens the same
        // path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(fuzz_support::Bytes(data, size)) != static_cast<qint64>(size))
            fuzz_support::Fail("the input could not be written");
    }
    // The file name has no extension, so the format must come from the content.
    const ImageFiles::ImageFormat format = ImageFiles::FormatOfContent(path);
    if (format == ImageFiles::ImageFormat::Unknown) return 0;
    try {
        ImageFiles::ImageReader reader;
        reader.Open(path, format);
        const ImageFiles::CodecSettings s = reader.Settings();
        if (s.width <= 0 || s.height <= 0) fuzz_support::Fail("an opened image without pixels");
        if (s.bitsPerSample != 8 && s.bitsPerSample != 16) fuzz_support::Fail("a depth neither 8 nor 16 bits");
        if (s.samplesPerPixel < 3) fuzz_support::Fail("fewer than three samples per pixel");
        std::vector<int> seen(static_cast<size_t>(s.height), 0);
        reader.ReadRows([&](int row, int firstSample, int sampleCount, const unsigned char* samples) {
            // This check has to come before the count below, which uses the row as an index into
            // seen.
            if (row < 0 || row >= s.height) fuzz_support::Fail("a row outside the image");
            if (firstSample < 0 || sampleCount <= 0 || firstSample + sampleCount > s.samplesPerPixel)
                fuzz_support::Fail("samples outside the pixel");
            if (!samples) fuzz_support::Fail("a row without samples");
            ++seen[static_cast<size_t>(row)];
        });
        // Interleaved rows arrive once with all samples, planar rows once per sample: with 3
        // planar samples each row must be seen 3 times. A codec error during reading skips this
        // check, so a damaged file may stop early.
        const int perRow = s.planar ? s.samplesPerPixel : 1;
        for (int n : seen)
            if (n != perRow) fuzz_support::Fail("a row not given once per sample range");
    } catch (const ImageFiles::CodecError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
