/*
 * Checks that pixels, storage settings, colour profiles and metadata survive the trip into and out
 * of TIFF and JPEG files. Reader tests make a file with the fixtures and open it with ImageReader;
 * writer tests feed WriteImageFile through a row callback and decode the result with the fixtures'
 * ReadTiff or ReadJpeg, so a mistake shared by reader and writer can't cancel out. JPEG density is
 * read back through ImageReader instead. The write failure set by FailCodecWritesAfter outlives
 * the call that sets it, so the test using it has to switch it off again.
 */
#include <cstring>

#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>

#include "platform/imagefiles/ColorProfiles.h"
#include "platform/imagefiles/ImageFileCodec.h"
#include "platform/imagefiles/ImageProperties.h"
#include "platform/imagefiles/XmpMetadata.h"
#include "tests/support/imagefiles/ImageFileFixtures.h"

using namespace ImageFiles;
using namespace TestImageFiles;

namespace {

// Fixes the maximum at 255 so the pattern fits the fixtures' three-argument sample callback for
// 8-bit files.
uint32_t Pattern8(int x, int y, int s) { return Pattern(x, y, s, 255); }

struct SuffixCase {
    const char* path;
    ImageFormat format;
};

// Only the last suffix of the file name counts: "h.tif.bak" is Unknown, and so is "/x.tif/i",
// whose dot belongs to a folder.
const SuffixCase suffixCases[] = {
    {"a.tif", ImageFormat::Tiff},       {"/x/B.TIFF", ImageFormat::Tiff}, {"c.Jpg", ImageFormat::Jpeg},
    {"d.jpeg", ImageFormat::Jpeg},      {"e.JPEG", ImageFormat::Jpeg},    {"f.png", ImageFormat::Unknown},
    {"g", ImageFormat::Unknown},        {"h.tif.bak", ImageFormat::Unknown}, {"/x.tif/i", ImageFormat::Unknown},
};

TEST(ImageFileFormats, SuffixNamesTheFormatIgnoringCase)
{
    for (const SuffixCase& c : suffixCases) EXPECT_EQ(FormatForPath(QString::fromLatin1(c.path)), c.format) << c.path;
}

TEST(ImageFileReader, TiffReportsHowItIsStored)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("stored.tif");
    TiffFixture f;
    f.width = 9;
    f.height = 7;
    f.bitsPerSample = 16;
    // The four samples include the extra one declared below, which leaves three for colour.
    f.samplesPerPixel = 4;
    f.extraSamples = {1};
    f.planar = true;
    f.compression = 5;
    f.predictor = 2;
    // Seven rows at three per strip make strips of 3, 3 and 1 rows, so the short last strip is
    // covered too.
    f.rowsPerStrip = 3;
    f.resolution = true;
    f.xResolution = 300;
    f.yResolution = 150;
    f.resolutionUnit = 3;
    f.orientation = 3;
    f.sample = [](int x, int y, int s) { return Pattern(x, y, s, 65535); };
    ASSERT_TRUE(WriteTiff(path, f));
    ImageReader reader;
    reader.Open(path, ImageFormat::Tiff);
    const CodecSettings& s = reader.Settings();
    EXPECT_EQ(s.width, 9);
    EXPECT_EQ(s.height, 7);
    EXPECT_EQ(s.bitsPerSample, 16);
    EXPECT_EQ(s.samplesPerPixel, 4);
    EXPECT_TRUE(s.planar);
    EXPECT_EQ(s.compression, 5);
    EXPECT_EQ(s.predictor, 2);
    EXPECT_EQ(s.rowsPerStrip, 3u);
    EXPECT_EQ(s.extraSampleKinds, std::vector<uint16_t>{1});
    EXPECT_TRUE(s.hasResolution);
    // 300 and 150 are exact as floats, so plain equality is enough.
    EXPECT_EQ(s.xResolution, 300.0f);
    EXPECT_EQ(s.yResolution, 150.0f);
    EXPECT_EQ(s.resolutionUnit, 3);
    EXPECT_EQ(s.orientation, 3);

    // Planes arrive one sample at a time, every row of each.
    std::vector<int> rowsPerSample(4, 0);
    // With planar storage, first is the plane number and v[x] is simply pixel x of that plane. A
    // failed ASSERT leaves only this lambda, so the row is not counted and the check after the
    // loop fails as well.
    reader.ReadRows([&](int y, int first, int count, const unsigned char* samples) {
        ASSERT_EQ(count, 1);
        const uint16_t* v = reinterpret_cast<const uint16_t*>(samples);
        for (int x = 0; x < 9; ++x) ASSERT_EQ(v[x], Pattern(x, y, first, 65535));
        ++rowsPerSample[size_t(first)];
    });
    EXPECT_EQ(rowsPerSample, (std::vector<int>{7, 7, 7, 7}));
}

TEST(ImageFileReader, JpegReportsItsDensityAndProfile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("density.jpg");
    JpegFixture f;
    f.sample = Pattern8;
    f.icc = MakeWideRgbProfile();
    ASSERT_TRUE(WriteJpeg(path, f));
    ImageReader reader;
    reader.Open(path, ImageFormat::Jpeg);
    const CodecSettings& s = reader.Settings();
    // The test sets no density of its own; unit 1 and 72 by 72 are what the fixture's file is
    // expected to carry.
    EXPECT_TRUE(s.hasDensity);
    EXPECT_EQ(s.densityUnit, 1);
    EXPECT_EQ(s.xDensity, 72);
    EXPECT_EQ(s.yDensity, 72);
    EXPECT_EQ(s.iccProfile, f.icc);
}

TEST(ImageFileWriter, TiffKeepsLayoutSamplesAndProfile)
{
    // The settings ask for compression and the file must report expectedCompression; the two
    // differ only in the row that asks for 7 and gets 5.
    struct Layout {
        bool planar;
        uint16_t compression;
        uint16_t expectedCompression;
        int bits;
    };
    // JPEG-compressed sources are written losslessly with LZW.
    const Layout layouts[] = {{false, 1, 1, 8}, {true, 5, 5, 16}, {false, 8, 8, 16}, {false, 7, 5, 8}, {true, 32773, 32773, 8}};
    for (const Layout& l : layouts) {
        // A new folder for each layout keeps a file from an earlier pass from being decoded by
        // mistake.
        QTemporaryDir folder;
        const QString path = folder.filePath("out.tif");
        CodecSettings s;
        s.format = ImageFormat::Tiff;
        s.width = 11;
        s.height = 5;
        s.bitsPerSample = l.bits;
        s.samplesPerPixel = 4;
        s.extraSampleKinds = {2};
        s.planar = l.planar;
        s.compression = l.compression;
        s.iccProfile = MakeWideRgbProfile();
        const uint32_t maxValue = l.bits == 8 ? 255 : 65535;
        // The callback serves both layouts. With first 0 and count 4, sample 3 of pixel 2 lands at
        // 2 * 4 + 3 = 11; with count 1 the index is just x, and first selects the plane. For 16
        // bits the index counts uint16_t values, not bytes.
        WriteImageFile(path, s, [&](int y, int first, int count, unsigned char* samples) {
            for (int x = 0; x < 11; ++x)
                for (int k = 0; k < count; ++k) {
                    const uint32_t v = Pattern(x, y, first + k, maxValue);
                    if (l.bits == 8) samples[x * count + k] = uint8_t(v);
                    else reinterpret_cast<uint16_t*>(samples)[x * count + k] = uint16_t(v);
                }
        });
        const DecodedFile d = ReadTiff(path);
        // Stops here if decoding failed, before the fields and samples of d are relied on.
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.planar, l.planar);
        EXPECT_EQ(d.compression, l.expectedCompression);
        EXPECT_EQ(d.bitsPerSample, l.bits);
        EXPECT_EQ(d.extraSamples, std::vector<uint16_t>{2});
        EXPECT_EQ(d.icc, s.iccProfile);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x)
                for (int k = 0; k < 4; ++k) ASSERT_EQ(d.At(x, y, k), Pattern(x, y, k, maxValue));
    }
}

TEST(ImageFileWriter, InjectedFailureThrowsForBothFormats)
{
    for (ImageFormat format : {ImageFormat::Tiff, ImageFormat::Jpeg}) {
        // Covers a failure on the very first write and one after output has already begun.
        for (int calls : {0, 2}) {
            QTemporaryDir folder;
            CodecSettings s;
            s.format = format;
            // The image must need more than two writes, or the case with calls = 2 would succeed
            // and reach ADD_FAILURE. Samples that vary along the row help, since a flat JPEG would
            // shrink to very little data.
            s.width = 300;
            s.height = 300;
            FailCodecWritesAfter(calls);
            try {
                WriteImageFile(folder.filePath(format == ImageFormat::Tiff ? "f.tif" : "f.jpg"), s,
                               [](int y, int, int count, unsigned char* samples) {
                                   for (int i = 0; i < 300 * count; ++i) samples[i] = uint8_t(i * 7 + y);
                               });
                ADD_FAILURE() << "the write succeeded after " << calls << " calls";
            } catch (const CodecError& e) {
                EXPECT_EQ(e.kind, CodecError::WriteFailed);
            }
            // Switches the injected failure off whether or not the write threw; left on, it would
            // break the writes of later tests.
            FailCodecWritesAfter(-1);
        }
    }
}

TEST(ImageFileWriter, JpegKeepsProfileAndDensity)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("out.jpg");
    CodecSettings s;
    s.format = ImageFormat::Jpeg;
    s.width = 16;
    s.height = 16;
    s.iccProfile = MakeWideRgbProfile();
    s.hasDensity = true;
    s.densityUnit = 2;
    // Different values for x and y expose a swap of the two.
    s.xDensity = 118;
    s.yDensity = 59;
    WriteImageFile(path, s, [](int y, int, int, unsigned char* samples) {
        // Takes a row to be 16 pixels of 3 interleaved samples, 48 bytes, and gives them one value
        // per row.
        for (int i = 0; i < 48; ++i) samples[i] = uint8_t(100 + y);
    });
    const DecodedFile d = ReadJpeg(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.icc, s.iccProfile);
    ImageReader reader;
    reader.Open(path, ImageFormat::Jpeg);
    EXPECT_EQ(reader.Settings().densityUnit, 2);
    EXPECT_EQ(reader.Settings().xDensity, 118);
    EXPECT_EQ(reader.Settings().yDensity, 59);
    // Row 5 was filled with 100 + 5 = 105; JPEG is lossy, so one step either way is accepted.
    EXPECT_NEAR(double(d.At(3, 5, 1)), 105.0, 1.0);
}

TEST(ColorProfiles, TellsRgbFromOtherSpacesAndReadsTheIntent)
{
    const QByteArray wide = MakeWideRgbProfile();
    EXPECT_TRUE(ColorProfiles::IsRgbProfile(wide));
    EXPECT_FALSE(ColorProfiles::IsNonRgbProfile(wide));
    // Intent 1 differs from the 0 that unreadable bytes give below, so it must have come from the
    // profile itself.
    EXPECT_EQ(ColorProfiles::RenderingIntent(wide), 1);

    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // The profile keeps its own copy of the curve, so the curve can be freed before the profile is
    // saved.
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the buffer
    // allocated from it.
    cmsSaveProfileToMem(gray, nullptr, &size);
    QByteArray grayBytes(int(size), '\0');
    cmsSaveProfileToMem(gray, grayBytes.data(), &size);
    cmsCloseProfile(gray);
    EXPECT_TRUE(ColorProfiles::IsNonRgbProfile(grayBytes));
    EXPECT_FALSE(ColorProfiles::IsRgbProfile(grayBytes));

    // No bytes: sRGB; bytes that are no profile: nothing, and neither kind.
    cmsHPROFILE srgb = ColorProfiles::Open(QByteArray());
    ASSERT_TRUE(srgb);
    EXPECT_EQ(cmsGetColorSpace(srgb), cmsSigRgbData);
    // The handle from Open belongs to the caller, who has to close it.
    cmsCloseProfile(srgb);
    const QByteArray junk("not a profile at all");
    EXPECT_FALSE(ColorProfiles::Open(junk));
    EXPECT_FALSE(ColorProfiles::IsRgbProfile(junk));
    // The two predicates are not opposites: both are false for bytes that can't be read, so a
    // false IsRgbProfile doesn't prove another colour space.
    EXPECT_FALSE(ColorProfiles::IsNonRgbProfile(junk));
    EXPECT_EQ(ColorProfiles::RenderingIntent(junk), 0);
}

TEST(XmpMetadata, CopiesAreIndependent)
{
    XmpMetadata a;
    ASSERT_TRUE(a.SetProperty(XmpBasicSchema, "CreatorTool", QStringLiteral("One")));
    XmpMetadata b = a;
    // Changing the copy must leave the original at "One"; shared storage would show "Two" in both.
    ASSERT_TRUE(b.SetProperty(XmpBasicSchema, "CreatorTool", QStringLiteral("Two")));
    EXPECT_EQ(a.Property(XmpBasicSchema, "CreatorTool"), QStringLiteral("One"));
    EXPECT_EQ(b.Property(XmpBasicSchema, "CreatorTool"), QStringLiteral("Two"));
    a = b;
    EXPECT_EQ(a.Property(XmpBasicSchema, "CreatorTool"), QStringLiteral("Two"));
    a.RemoveAllProperties();
    // A property that is absent reads as a null string.
    EXPECT_TRUE(a.Property(XmpBasicSchema, "CreatorTool").isNull());
    // Clearing a after the assignment must not empty b, which shows that assignment copies as
    // deeply as construction does.
    EXPECT_NE(b.Serialize().find("Two"), std::string::npos);
}

TEST(ImageProperties, ExifAndIptcPassToAnotherFileWhoseLayoutStays)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("source.tif");
    const QString target = folder.filePath("target.tif");
    TiffFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(source, f));
    ASSERT_TRUE(AddExifAndIptc(source));
    TiffFixture g;
    // Width 6 and compression 5 describe the target's own pixel storage and must survive the
    // transfer.
    g.width = 6;
    g.compression = 5;
    g.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(target, g));

    ImageProperties props;
    ASSERT_TRUE(props.Read(source));
    EXPECT_FALSE(props.IsEmpty());
    // The target already holds its image, and only metadata is passed to it.
    props.WriteInto(target, ImageFormat::Tiff);

    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(target).constData()));
    // Exiv2 fills exifData and iptcData only once readMetadata has run. Reading through the
    // library directly keeps ImageProperties from vouching for its own output.
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Kodak");
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitudeRef"))->toString(), "N");
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.ImageWidth"))->toLong(), 6);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Compression"))->toLong(), 5);
    const Exiv2::IptcData& iptc = image->iptcData();
    EXPECT_EQ(iptc.findKey(Exiv2::IptcKey("Iptc.Application2.City"))->toString(), "Lyon");
    const DecodedFile d = ReadTiff(target);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 6);
    // Column 5 is the last of the 6, so the pixels must still decode at the target's full width
    // after the metadata was written.
    EXPECT_EQ(d.At(5, 2, 1), Pattern8(5, 2, 1));

    // A file that doesn't exist makes Read return false rather than throw.
    EXPECT_FALSE(ImageProperties().Read(folder.filePath("missing.tif")));
}

}  // namespace
