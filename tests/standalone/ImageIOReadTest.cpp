/*
 * Checks what ImageIO makes of image files: which it refuses and with what text, and which
 * samples, layout, profile and metadata it delivers for the others. The files are not stored
 * anywhere; each table row holds a Maker that writes its file into a temporary folder when the
 * test runs. Two tables feed the parameterised tests for refused and accepted files, and single
 * tests cover lossy formats, profiles, XMP, memory and cut files. Several tests count the live
 * blocks of the host memory, so there the ImageIO object must be gone before the final count.
 */
#include <cstring>
#include <functional>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "standalone/ImageIO.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/imagefiles/ImageFileFixtures.h"

using namespace TestImageFiles;

namespace {

// Passes 255, the largest value an 8-bit sample can hold, as the last argument.
uint32_t Pattern8(int x, int y, int s) { return Pattern(x, y, s, 255); }

// A fixture file that some case needs: written into `folder` under `name`; false when it could not be made.
using Maker = std::function<bool(const QString& path)>;

// Returns a recipe and writes nothing yet, so the static tables can be built before any folder
// exists.
Maker Tiff(std::function<void(TiffFixture&)> change)
{
    return [change](const QString& path) {
        TiffFixture f;
        // The default comes before the change, so a case can replace the samples along with any
        // other field.
        f.sample = Pattern8;
        change(f);
        return WriteTiff(path, f);
    };
}

Maker Jpeg(std::function<void(JpegFixture&)> change)
{
    return [change](const QString& path) {
        JpegFixture f;
        f.sample = Pattern8;
        change(f);
        return WriteJpeg(path, f);
    };
}

Maker Truncated(Maker make, double keep)
{
    return [make, keep](const QString& path) {
        if (!make(path)) return false;
        const QByteArray bytes = FileBytes(path);
        // `keep` is a fraction of the size and the result is rounded down: 0.5 of 1001 bytes
        // leaves the first 500.
        return WriteBytes(path, bytes.left(int(bytes.size() * keep)));
    };
}

// Writes the pixels as read over the file.
void RoundTripFile(ImageIO& io, const QString& path)
{
    // Needs a successful ReadImage() first, or there are no buffers. One copy suffices because the
    // output has the layout of the input, and rowBytes times bottom is the whole size because the
    // bounds begin at row 0. An 8-bit image of 32 x 32 pixels gives 96 * 32 = 3072 bytes.
    const auto& in = io.GetinputKvImageBuffer();
    std::memcpy(io.GetoutputKvImageBuffer()->data, in->data, size_t(in->rowBytes) * size_t(in->bounds.bottom));
    io.WriteImage(path);
}

struct RefusedCase {
    const char* name;
    const char* fileName;
    Maker make;  // null: no file at all
    const char* message;
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase refusedCases[] = {
    {"Png", "photo.png", Tiff([](TiffFixture&) {}), "Unsupported image format."},
    {"PngNotThere", "missing.png", nullptr, "Unsupported image format."},
    {"MissingFile", "missing.tif", nullptr, "Error reading image properties."},
    {"NotAnImage", "text.tif", [](const QString& p) { return WriteBytes(p, "just some text, no image at all"); },
     "Error reading image properties."},
    {"PngNamedJpeg", "png.jpg",
     [](const QString& p) {
         // The reverse of the first row: the suffix is accepted, but the content is a PNG, and the
         // content is what counts here.
         QImage image(4, 4, QImage::Format_RGB32);
         image.fill(Qt::red);
         return image.save(p, "PNG");
     },
     "Unsupported image format."},
    {"FloatTiff", "float.tif",
     Tiff([](TiffFixture& f) {
         f.bitsPerSample = 32;
         f.sampleFormat = 3;
         // The fixture takes samples as integers, so the bits of 0.5f are copied into one
         // unchanged; a conversion would turn it into 0.
         f.sample = [](int, int, int) { uint32_t v; const float half = 0.5f; std::memcpy(&v, &half, 4); return v; };
     }),
     "Unsupported bit depth: 32 bits per pixel"},
    {"Uint32Tiff", "u32.tif", Tiff([](TiffFixture& f) { f.bitsPerSample = 32; }), "Unsupported bit depth: 32 bits per pixel"},
    {"SignedTiff", "signed.tif", Tiff([](TiffFixture& f) { f.bitsPerSample = 16; f.sampleFormat = 2; }),
     "Unsupported image format."},
    {"HalfFloatTiff", "half.tif", Tiff([](TiffFixture& f) { f.bitsPerSample = 16; f.sampleFormat = 3; }),
     "Unsupported image format."},
    {"GrayTiff", "gray.tif", Tiff([](TiffFixture& f) { f.photometric = 1; f.samplesPerPixel = 1; }),
     "Unsupported image format."},
    {"PaletteTiff", "palette.tif", Tiff([](TiffFixture& f) { f.photometric = 3; f.samplesPerPixel = 1; }),
     "Unsupported image format."},
    {"CmykTiff", "cmyk.tif", Tiff([](TiffFixture& f) { f.photometric = 5; f.samplesPerPixel = 4; }),
     "Unsupported image format."},
    {"LabTiff", "lab.tif", Tiff([](TiffFixture& f) { f.photometric = 8; }), "Unsupported image format."},
    {"FourBitRgbTiff", "nibbles.tif",
     Tiff([](TiffFixture& f) { f.bitsPerSample = 4; f.sample = [](int, int, int) { return 5u; }; }),
     "Unsupported image format."},
    {"TwoPageTiff", "pages.tif", Tiff([](TiffFixture& f) { f.pages = 2; }), "Unsupported image format."},
    {"GrayJpeg", "gray.jpg", Jpeg([](JpegFixture& f) { f.components = 1; f.colorSpace = 1; }), "Unsupported image format."},
    {"CmykJpeg", "cmyk.jpg", Jpeg([](JpegFixture& f) { f.components = 4; f.colorSpace = 4; f.jfif = false; }),
     "Unsupported image format."},
    {"TruncatedTiff", "cut.tif",
     Truncated([](const QString& p) {
         TiffFixture f;
         f.width = 64;
         f.height = 64;
         // 64 rows at 8 per strip give 8 strips. The expected text is the one for damaged images
         // and not the one for unreadable properties, so this case is about pixels lost to the
         // cut.
         f.rowsPerStrip = 8;
         f.sample = Pattern8;
         return WriteTiff(p, f) && AddExifAndIptc(p);
     }, 0.5),
     "The image may be corrupt."},
    {"TruncatedJpeg", "cut.jpg",
     Truncated(Jpeg([](JpegFixture& f) { f.width = 64; f.height = 64; }), 0.6), "The image may be corrupt."},
};

class ImageIORefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ImageIORefused, ReadThrowsItsText)
{
    const RefusedCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QString::fromLatin1(c.fileName));
    // An empty Maker converts to false: the file is then not created, and the read meets a missing
    // path.
    if (c.make) {
        ASSERT_TRUE(c.make(path));
    }
    // Set back before the ImageIO exists, so the count at the end covers this case alone.
    TestMemory::Reset();
    {
        ImageIO io;
        try {
            io.ReadImage(path);
            // Leaves the test at once, so a read that wrongly succeeds is not followed by
            // misleading messages.
            FAIL() << "read succeeded";
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.GetMessage(), QString::fromLatin1(c.message));
        }
        // A failed read must not leave a half-filled input buffer behind.
        EXPECT_FALSE(io.GetinputKvImageBuffer());
    }
    // Counted after the block has ended and the ImageIO is destroyed: memory taken before the
    // failure has to be returned too.
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}

// The case name becomes part of the test name, so it has to be unique within its table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ImageIORefused, ::testing::ValuesIn(refusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Reads the file and checks each colour sample against `expected` (in the core's range).
void ExpectSamples(const KvImageBuffer& buffer, int width, int height, const std::function<uint32_t(int, int, int)>& expected)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned char* p = buffer.PixelAddress(x, y);
                // With one byte per sample the channel is a byte offset; otherwise the row is read
                // as 16-bit values and the channel counts in steps of two bytes.
                const uint32_t got = buffer.bytesPerSample == 1 ? p[c] : reinterpret_cast<const uint16_t*>(p)[c];
                // The first wrong sample ends the helper, which gives one message instead of one
                // for each pixel.
                ASSERT_EQ(got, expected(x, y, c)) << "x " << x << " y " << y << " c " << c;
            }
}

// The core's 16-bit samples from the file's, as the conversion rounds them down: by hand for the values that
// matter, the formula floor((v * 32768 + 32768) / 65535) elsewhere.
const uint32_t sixteenBitRow[][2] = {
    {0, 0}, {1, 1}, {2, 1}, {3, 2}, {32768, 16384}, {32769, 16385}, {65534, 32768}, {65535, 32768},
};

// Pixel and channel together pick the entry, so a row of 8 pixels takes each channel through the
// whole table, shifted by one per channel: x = 7, c = 2 gives 9 % 8 = 1. As an example of the
// rounding, a file value of 2 gives 98304 / 65535 = 1.5, so 1, and 3 gives 131072 / 65535, just
// above 2, so 2.
uint32_t SixteenBitFile(int x, int, int c) { return sixteenBitRow[(x + c) % 8][0]; }
uint32_t SixteenBitCore(int x, int, int c) { return sixteenBitRow[(x + c) % 8][1]; }

// The numbers and `expected` describe the buffer after reading, not the file. They differ for a
// file with alpha, and for 16-bit files, whose samples are converted.
struct AcceptedCase {
    const char* name;
    const char* fileName;
    Maker make;
    int width, height, bytesPerSample;
    std::function<uint32_t(int, int, int)> expected;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

// Upper-case and four-letter suffixes are accepted as well, and so is a TIFF named .jpg: once the
// suffix is a known one, the content decides which format is read.
const AcceptedCase acceptedCases[] = {
    {"Rgb8", "rgb8.tif", Tiff([](TiffFixture&) {}), 5, 3, 1, Pattern8},
    {"UpperCaseSuffix", "RGB8.TIF", Tiff([](TiffFixture&) {}), 5, 3, 1, Pattern8},
    {"TiffSuffix", "rgb8.tiff", Tiff([](TiffFixture&) {}), 5, 3, 1, Pattern8},
    {"Rgb16", "rgb16.tif",
     Tiff([](TiffFixture& f) {
         f.width = 8;
         f.bitsPerSample = 16;
         f.sample = SixteenBitFile;
     }),
     8, 3, 2, SixteenBitCore},
    {"Planar16Lzw", "planar.tif",
     Tiff([](TiffFixture& f) {
         f.width = 8;
         f.bitsPerSample = 16;
         // The planes are stored separately in the file, while the expected buffer is interleaved,
         // the same as for the plain 16-bit case.
         f.planar = true;
         f.compression = 5;
         f.predictor = 2;
         f.sample = SixteenBitFile;
     }),
     8, 3, 2, SixteenBitCore},
    {"RgbaDropsAlphaFromTheBuffer", "rgba.tif",
     Tiff([](TiffFixture& f) {
         // The file has four samples per pixel, yet the buffer must come out with three channels
         // and the rows packed accordingly.
         f.samplesPerPixel = 4;
         f.extraSamples = {2};
     }),
     5, 3, 1, Pattern8},
    {"TiledDeflate", "tiled.tif",
     Tiff([](TiffFixture& f) {
         f.width = 40;
         f.height = 20;
         f.tiled = true;
         f.compression = 8;
     }),
     40, 20, 1, Pattern8},
    {"ReducedSecondPage", "thumb.tif",
     Tiff([](TiffFixture& f) {
         // Two pages alone lead to a refusal, as TwoPageTiff shows. A second page marked as a
         // reduced version is accepted, and the first page is the one read.
         f.pages = 2;
         f.laterPagesReduced = true;
     }),
     5, 3, 1, Pattern8},
    {"TiffNamedJpeg", "named.jpg", Tiff([](TiffFixture&) {}), 5, 3, 1, Pattern8},
    {"PackBits", "packbits.tif", Tiff([](TiffFixture& f) { f.compression = 32773; }), 5, 3, 1, Pattern8},
};

class ImageIOAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(ImageIOAccepted, ReadGivesTheSamples)
{
    const AcceptedCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QString::fromLatin1(c.fileName));
    ASSERT_TRUE(c.make(path));
    ImageIO io;
    io.ReadImage(path);
    const auto& in = io.GetinputKvImageBuffer();
    ASSERT_TRUE(in);
    // The right and bottom edges are exclusive, so they equal width and height.
    EXPECT_EQ(in->bounds, IntRect(0, 0, c.width, c.height));
    EXPECT_EQ(in->bytesPerSample, c.bytesPerSample);
    EXPECT_EQ(in->channels, 3);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, raised to 16, while 8
    // pixels of 6 bytes make 48 and stay.
    EXPECT_EQ(in->rowBytes % 4, 0);
    EXPECT_EQ(io.GetFileName(), QString::fromLatin1(c.fileName));
    // These files carry no profile. A colour space is reported all the same, together with the
    // note that sRGB was assumed.
    EXPECT_TRUE(io.HasColorSpace());
    EXPECT_TRUE(io.IsColorSpaceAssumedSRGB());
    ExpectSamples(*in, c.width, c.height, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageIOAccepted, ::testing::ValuesIn(acceptedCases),
                         [](const ::testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

TEST(ImageIORead, JpegReadsCloseToWhatWasWritten)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("smooth.jpg");
    JpegFixture f;
    f.width = 16;
    f.height = 16;
    f.sample = [](int x, int y, int c) { return uint32_t(40 + 8 * x + 4 * y + 30 * c); };
    ASSERT_TRUE(WriteJpeg(path, f));
    ImageIO io;
    io.ReadImage(path);
    const auto& in = io.GetinputKvImageBuffer();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->bytesPerSample, 1);
    // JPEG is lossy, so the formula above does not give the exact samples. The file is decoded a
    // second time with the fixture's reader, and the two results must agree exactly.
    const DecodedFile reference = ReadJpeg(path);
    ExpectSamples(*in, 16, 16, [&](int x, int y, int c) { return reference.At(x, y, c); });
    EXPECT_EQ(io.GetFileName(), QStringLiteral("smooth.jpg"));
}

TEST(ImageIORead, JpegCompressedYCbCrTiffReadsAsRgb)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("ycbcr.tif");
    TiffFixture f;
    f.width = 32;
    f.height = 32;
    f.rowsPerStrip = 16;
    f.compression = 7;
    f.photometric = 6;
    // A single flat colour keeps the loss of the JPEG compression small enough for a tolerance of
    // 3; a pattern would not allow that.
    const uint32_t colour[3] = {200, 100, 50};
    f.sample = [&](int, int, int c) { return colour[c]; };
    ASSERT_TRUE(WriteTiff(path, f));
    ImageIO io;
    io.ReadImage(path);
    const auto& in = io.GetinputKvImageBuffer();
    ASSERT_TRUE(in);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(double(in->PixelAddress(20, 20)[c]), double(colour[c]), 3.0);
    // Written back losslessly, as RGB.
    RoundTripFile(io, path);
    // Overwriting the file in RoundTripFile() must not carry the lossy compression over, hence the
    // check of the compression next to the colour.
    const DecodedFile d = ReadTiff(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.compression, 5);
    EXPECT_NEAR(double(d.At(20, 20, 0)), 200.0, 3.0);
}

TEST(ImageIORead, EmbeddedProfileIsKeptWithItsIntent)
{
    QTemporaryDir folder;
    const QByteArray profile = MakeWideRgbProfile();
    ASSERT_FALSE(profile.isEmpty());
    const QString tiff = folder.filePath("wide.tif");
    TiffFixture t;
    t.sample = Pattern8;
    t.icc = profile;
    ASSERT_TRUE(WriteTiff(tiff, t));
    const QString jpeg = folder.filePath("wide.jpg");
    JpegFixture j;
    j.sample = Pattern8;
    j.icc = profile;
    ASSERT_TRUE(WriteJpeg(jpeg, j));
    // Both formats hold the same profile, and it has to come back byte for byte, without the
    // assumption of sRGB.
    for (const QString& path : {tiff, jpeg}) {
        ImageIO io;
        io.ReadImage(path);
        EXPECT_EQ(io.GetColorProfile(), profile) << path.toStdString();
        EXPECT_FALSE(io.IsColorSpaceAssumedSRGB());
        EXPECT_EQ(io.GetRenderingIntent(), 1);  // relative colorimetric, as the profile's header says
    }
}

TEST(ImageIORead, XmpIsReadWithTheCreatorToolReplaced)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("xmp.tif");
    TiffFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(path, f));
    ASSERT_TRUE(AddXmp(path));
    ImageIO io;
    io.ReadImage(path);
    // The creator tool is replaced by this program's name, while the rating from the file's own
    // packet passes through unchanged.
    EXPECT_EQ(io.GetMetadata().Property(ImageFiles::XmpBasicSchema, "CreatorTool"), QStringLiteral("Kelvora Silvane 3"));
    EXPECT_EQ(io.GetMetadata().Property(ImageFiles::XmpBasicSchema, "Rating"), QStringLiteral("4"));
}

TEST(ImageIORead, FileWithoutXmpLoadsWithOnlyTheCreatorTool)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("plain.jpg");
    JpegFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteJpeg(path, f));
    ImageIO io;
    io.ReadImage(path);
    EXPECT_EQ(io.GetMetadata().Property(ImageFiles::XmpBasicSchema, "CreatorTool"), QStringLiteral("Kelvora Silvane 3"));
    // A property that was not in the file reads as a null string, which keeps it apart from one
    // that is present but empty.
    EXPECT_TRUE(io.GetMetadata().Property(ImageFiles::XmpBasicSchema, "Rating").isNull());
}

TEST(ImageIORead, DamagedXmpPacketStillLoads)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("badxmp.tif");
    TiffFixture f;
    f.sample = Pattern8;
    // The packet breaks off inside a tag, so it cannot be parsed as XML. Metadata of this kind is
    // not worth losing the image for: the read has to go on and deliver the pixels.
    f.xmpPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><unclosed";
    ASSERT_TRUE(WriteTiff(path, f));
    ImageIO io;
    ASSERT_NO_THROW(io.ReadImage(path));
    ExpectSamples(*io.GetinputKvImageBuffer(), 5, 3, Pattern8);
}

TEST(ImageIORead, OutputBufferHasTheInputLayoutAndEveryBlockIsReleased)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("layout.tif");
    TiffFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(path, f));
    TestMemory::Reset();
    {
        ImageIO io;
        EXPECT_FALSE(io.GetoutputKvImageBuffer());  // nothing read yet
        io.ReadImage(path);
        // Kept as a reference, so the comparison further down can show that a later call returns
        // the very same pointer object and does not make a second buffer.
        boost::shared_ptr<KvImageBuffer>& out = io.GetoutputKvImageBuffer();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->bounds, IntRect(0, 0, 5, 3));
        EXPECT_EQ(out->bytesPerSample, 1);
        EXPECT_EQ(out->channels, 3);
        EXPECT_EQ(out->rowBytes, 16);  // 15 bytes raised to a multiple of 4
        EXPECT_EQ(&io.GetoutputKvImageBuffer(), &out);
        EXPECT_EQ(io.GetoutputKvImageBuffer().get(), out.get());
        // One block for the input and one for the output; the repeated calls have added none.
        EXPECT_EQ(TestMemory::Get().liveBlocks, 2u);
    }
    // The block above has ended and with it the ImageIO, so both buffers must have been given
    // back.
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}

TEST(ImageIORead, OutOfMemoryIsBadAlloc)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("big.tif");
    TiffFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(path, f));
    // Zero calls are let through, so the first request for host memory already fails. The scope
    // object has to stay alive during the read.
    auto failure = TestMemory::FailureScope::AfterCalls(0);
    ImageIO io;
    // Lack of memory must come out as std::bad_alloc and not be turned into an ImageIOException,
    // so callers can tell it from a bad file.
    EXPECT_THROW(io.ReadImage(path), std::bad_alloc);
}

}  // namespace

namespace {

// Every cut of a file gives a clear error or, where the cut spares all that is needed, the image; never a crash
// or another kind of failure.
TEST(ImageIORead, FilesCutAnywhereFailCleanly)
{
    QTemporaryDir folder;
    const QString tiff = folder.filePath("whole.tif");
    TiffFixture t;
    t.width = 40;
    t.height = 30;
    t.rowsPerStrip = 4;
    t.compression = 5;
    t.icc = MakeWideRgbProfile();
    t.sample = Pattern8;
    // Exif, IPTC and XMP are added so that the cuts below also fall into metadata and not just
    // into pixels.
    ASSERT_TRUE(WriteTiff(tiff, t) && AddExifAndIptc(tiff) && AddXmp(tiff));
    const QString jpeg = folder.filePath("whole.jpg");
    JpegFixture j;
    j.width = 40;
    j.height = 30;
    j.icc = t.icc;
    j.sample = Pattern8;
    ASSERT_TRUE(WriteJpeg(jpeg, j) && AddExifAndIptc(jpeg) && AddXmp(jpeg));
    for (const QString& whole : {tiff, jpeg}) {
        const QByteArray bytes = FileBytes(whole);
        // The suffix is carried over, since a name with another one would be refused before the
        // content is looked at.
        const QString cut = folder.filePath(QStringLiteral("cut.") + QFileInfo(whole).suffix());
        int failures = 0;
        // At most 200 bytes cannot hold enough of either image, so here an exception is demanded,
        // down to the empty file.
        for (int length : {0, 1, 4, 8, 16, 64, 200}) {
            ASSERT_TRUE(WriteBytes(cut, bytes.left(length)));
            ImageIO io;
            EXPECT_THROW(io.ReadImage(cut), ImageIOException) << whole.toStdString() << " " << length;
        }
        // 19 cuts from 5 to 95 percent. Whether such a file still loads depends on what lies
        // behind the cut, so both outcomes are allowed; an exception of another type is not caught
        // and fails the test.
        for (int percent = 5; percent < 100; percent += 5) {
            ASSERT_TRUE(WriteBytes(cut, bytes.left(bytes.size() * percent / 100)));
            ImageIO io;
            try {
                io.ReadImage(cut);
            } catch (const ImageIOException&) {
                ++failures;
            }
        }
        // Without this the loop would also pass if no cut were ever noticed.
        EXPECT_GT(failures, 0) << whole.toStdString();
    }
}

}  // namespace
