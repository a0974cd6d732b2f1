/*
 * Tests how ImageIO writes, on real files in temporary folders. A test makes a source with a
 * fixture writer, reads it with ReadImage, asks for the output buffer, fills it and calls
 * WriteImage; fixture readers or exiftool then check the result. The order matters, because a
 * write without a prior read or without an output buffer throws. The failure tests share a fixture
 * that keeps the source's bytes for comparison. Injected faults live outside the ImageIO object,
 * so a test that arms one has to disarm it.
 */
#include <cstring>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/weak_ptr.hpp>

#include "standalone/ImageIO.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/imagefiles/ImageFileFixtures.h"

using namespace TestImageFiles;

namespace {

uint32_t Pattern8(int x, int y, int s) { return Pattern(x, y, s, 255); }

// Reads the file, passes its pixels through unchanged and writes it over itself.
void RoundTrip(const QString& path)
{
    ImageIO io;
    io.ReadImage(path);
    const auto& in = io.GetinputKvImageBuffer();
    // Bound by reference: a copied shared_ptr would be a second owner, the buffer would outlive
    // WriteImage and the expired() check below would fail.
    boost::shared_ptr<KvImageBuffer>& out = io.GetoutputKvImageBuffer();
    // One copy moves whole rows with any padding, so it relies on both buffers having the same row
    // size and height.
    std::memcpy(out->data, in->data, size_t(in->rowBytes) * size_t(in->bounds.bottom - in->bounds.top));
    const boost::weak_ptr<KvImageBuffer> written = out;
    io.WriteImage(path);
    EXPECT_TRUE(written.expired());
}

std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }

struct MetadataCase {
    const char* name;
    // The suffix also picks the decoder in the test: .jpg goes to ReadJpeg, anything else to
    // ReadTiff.
    const char* fileName;
    std::function<bool(const QString&, const QByteArray& icc)> make;
};

// Googletest finds this by argument-dependent lookup; without it a failing case would print as raw
// bytes.
void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

const MetadataCase metadataCases[] = {
    {"Tiff8", "meta.tif",
     [](const QString& p, const QByteArray& icc) {
         TiffFixture f;
         f.width = 24;
         f.height = 16;
         f.icc = icc;
         f.sample = Pattern8;
         return WriteTiff(p, f) && AddExifAndIptc(p) && AddXmp(p);
     }},
    {"Tiff16PlanarLzw", "meta16.tiff",
     [](const QString& p, const QByteArray& icc) {
         TiffFixture f;
         f.width = 24;
         f.height = 16;
         f.bitsPerSample = 16;
         f.planar = true;
         // In TIFF, compression 5 is LZW and predictor 2 is horizontal differencing, so the
         // metadata travels with a very different pixel layout here.
         f.compression = 5;
         f.predictor = 2;
         f.icc = icc;
         f.sample = [](int x, int y, int s) { return Pattern(x, y, s, 65535); };
         return WriteTiff(p, f) && AddExifAndIptc(p) && AddXmp(p);
     }},
    {"Jpeg", "meta.jpg",
     [](const QString& p, const QByteArray& icc) {
         JpegFixture f;
         f.width = 32;
         f.height = 24;
         f.icc = icc;
         f.sample = Pattern8;
         return WriteJpeg(p, f) && AddExifAndIptc(p) && AddExifThumbnail(p) && AddXmp(p);
     }},
};

class ImageIOMetadataRoundTrip : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(ImageIOMetadataRoundTrip, WrittenFileKeepsExifGpsIptcXmpAndProfile)
{
    if (!ExifToolAvailable()) GTEST_SKIP() << "exiftool is not installed";
    const MetadataCase& c = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QString::fromLatin1(c.fileName));
    const QByteArray icc = MakeWideRgbProfile();
    ASSERT_TRUE(c.make(path, icc));
    const QJsonObject before = ExifTool(path);
    // These checks prove that the source carries the metadata. Without them a fixture that added
    // nothing would compare equal to a write that lost everything.
    ASSERT_TRUE(before.contains("GPS:GPSLatitude")) << Json(before);
    ASSERT_TRUE(before.contains("IPTC:Keywords")) << Json(before);
    ASSERT_TRUE(before.contains("XMP-dc:Title")) << Json(before);
    if (QString(c.fileName).endsWith(".jpg")) {
        ASSERT_TRUE(before.contains("IFD1:ThumbnailImage")) << Json(before);
    }
    ASSERT_EQ(before.value("XMP-xmp:CreatorTool").toString(), QStringLiteral("Scanner Software 2.1"));

    RoundTrip(path);

    QJsonObject after = ExifTool(path);
    EXPECT_EQ(after.value("XMP-xmp:CreatorTool").toString(), QStringLiteral("Kelvora Silvane 3"));
    // The XMP handler reconciles the creator tool into its Exif form, the software tag.
    EXPECT_EQ(after.value("IFD0:Software").toString(), QStringLiteral("Kelvora Silvane 3"));
    // The write replaces the software tag, so it leaves both sides before the comparison.
    // CreatorTool differs as well but is not removed here; the comparison relies on
    // ComparableMetadata to drop it.
    after.remove("IFD0:Software");
    QJsonObject source = before;
    source.remove("IFD0:Software");
    EXPECT_EQ(Json(ComparableMetadata(after)), Json(ComparableMetadata(source)));
    const DecodedFile written = QString(c.fileName).endsWith(".jpg") ? ReadJpeg(path) : ReadTiff(path);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.icc, icc);
    EXPECT_EQ(ReadCreatorTool(path), QStringLiteral("Kelvora Silvane 3"));
}

INSTANTIATE_TEST_SUITE_P(Table, ImageIOMetadataRoundTrip, ::testing::ValuesIn(metadataCases),
                         [](const ::testing::TestParamInfo<MetadataCase>& info) { return std::string(info.param.name); });

TEST(ImageIOWrite, SixteenBitSamplesComeBackAsTheConversionsGive)
{
    // File sample -> core sample -> file sample, by hand: floor((v * 32768 + 32768) / 65535), then
    // (s * 65535 + 16384) >> 15. Odd values move by one because the core holds 0..32768.
    const uint32_t table[][2] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {32768, 32768}, {32769, 32769}, {65534, 65535}, {65535, 65535}};
    // Traced for 3: (3 * 32768 + 32768) / 65535 floors to 2, then (2 * 65535 + 16384) >> 15 =
    // 147454 >> 15 = 4. For 32769 the core holds 16385, which comes back as 32769.
    QTemporaryDir folder;
    const QString path = folder.filePath("sixteen.tif");
    TiffFixture f;
    f.width = 8;
    f.height = 2;
    f.bitsPerSample = 16;
    // With eight columns and a shift per channel, each channel meets the whole table in every row:
    // at x = 0 the channels take entries 0, 1 and 2.
    f.sample = [&](int x, int, int c) { return table[(x + c) % 8][0]; };
    ASSERT_TRUE(WriteTiff(path, f));
    RoundTrip(path);
    const DecodedFile d = ReadTiff(path);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.bitsPerSample, 16);
    ASSERT_EQ(d.samplesPerPixel, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(d.At(x, y, c), table[(x + c) % 8][1]) << x << "," << c;
}

TEST(ImageIOWrite, CoreSamplesBecomeFileSamples)
{
    // 32768 writes as 65535, 16384 as 32768, 1 as 2.
    QTemporaryDir folder;
    const QString path = folder.filePath("core.tif");
    TiffFixture f;
    f.width = 3;
    f.height = 1;
    f.bitsPerSample = 16;
    // The source holds zeros, so a non-zero sample in the result can only come from the output
    // buffer.
    f.sample = [](int, int, int) { return 0u; };
    ASSERT_TRUE(WriteTiff(path, f));
    ImageIO io;
    io.ReadImage(path);
    auto& out = io.GetoutputKvImageBuffer();
    const uint16_t core[3] = {32768, 16384, 1};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(out->PixelAddress(x, 0))[c] = core[x];
    const boost::weak_ptr<KvImageBuffer> written = out;
    io.WriteImage(path);
    EXPECT_TRUE(written.expired());  // released by the write
    const DecodedFile d = ReadTiff(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.At(0, 0, 0), 65535u);
    EXPECT_EQ(d.At(1, 0, 1), 32768u);
    EXPECT_EQ(d.At(2, 0, 2), 2u);
}

TEST(ImageIOWrite, AlphaSamplesAreKeptUnchanged)
{
    for (bool planar : {false, true}) {
        QTemporaryDir folder;
        const QString path = folder.filePath("alpha.tif");
        TiffFixture f;
        f.width = 7;
        f.height = 5;
        f.samplesPerPixel = 4;
        f.planar = planar;
        f.extraSamples = {2};  // unassociated alpha
        f.sample = Pattern8;
        ASSERT_TRUE(WriteTiff(path, f));
        ImageIO io;
        io.ReadImage(path);
        auto& out = io.GetoutputKvImageBuffer();
        // The filter changes the colours: every colour sample becomes 7.
        for (int y = 0; y < 5; ++y) std::memset(out->PixelAddress(0, y), 7, size_t(out->rowBytes));
        io.WriteImage(path);
        const DecodedFile d = ReadTiff(path);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.samplesPerPixel, 4);
        EXPECT_EQ(d.extraSamples, std::vector<uint16_t>{2});
        EXPECT_EQ(d.planar, planar);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // The memset put 7 in every byte of the output rows, so alpha that still equals
                // the source pattern was not taken from them.
                EXPECT_EQ(d.At(x, y, 3), Pattern8(x, y, 3));
                EXPECT_EQ(d.At(x, y, 0), 7u);
            }
    }
}

TEST(ImageIOWrite, JpegIsWrittenAtTheHighestQuality)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("quality.jpg");
    JpegFixture f;
    f.width = 32;
    f.height = 32;
    // The sum passes 256 at a different place for each channel, which makes sharp colour edges
    // that subsampled chroma would smear.
    f.sample = [](int x, int y, int c) { return uint32_t((x * 7 + y * 3 + c * 50) % 256); };
    ASSERT_TRUE(WriteJpeg(path, f));
    // The baseline is the decoded source, not the formula, because the first encoding already
    // loses something and the second alone is measured.
    const DecodedFile first = ReadJpeg(path);
    RoundTrip(path);
    const DecodedFile second = ReadJpeg(path);
    ASSERT_TRUE(second.ok);
    ASSERT_EQ(second.samplesPerPixel, 3);
    // At quality 100 without chroma subsampling a second generation moves no sample by more than a few steps.
    int worst = 0;
    for (size_t i = 0; i < first.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(first.samples[i]) - int(second.samples[i])));
    EXPECT_LE(worst, 4);
}

TEST(ImageIOWrite, WritesThroughASymbolicLinkAndKeepsPermissions)
{
    QTemporaryDir folder;
    const QString target = folder.filePath("real.tif");
    const QString link = folder.filePath("link.tif");
    // The size stays at the fixture's default, which must be at least 5 by 3 for the row loop and
    // At(4, 2, 2).
    TiffFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(target, f));
    // 0640 differs from the 0644 a new target gets in the JPEG test below, so finding it again
    // shows the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, link));
    ImageIO io;
    io.ReadImage(link);
    auto& out = io.GetoutputKvImageBuffer();
    for (int y = 0; y < 3; ++y) std::memset(out->PixelAddress(0, y), 9, size_t(out->rowBytes));
    io.WriteImage(link);
    // Renaming a new file onto the link's own path would turn the link into a regular file and
    // leave the target old; these checks rule that out.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const DecodedFile d = ReadTiff(target);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.At(4, 2, 2), 9u);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The two entries are the target and the link; Hidden makes a leftover dot file count too.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);  // no temporary left
}

TEST(ImageIOWrite, RefusedSuffixAndMissingOutputAreErrors)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("a.tif");
    TiffFixture f;
    f.sample = Pattern8;
    ASSERT_TRUE(WriteTiff(path, f));
    ImageIO io;
    io.ReadImage(path);
    try {
        io.WriteImage(path);
        FAIL() << "wrote without output pixels";
    } catch (const ImageIOException& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("Unable to write image. Please make sure it is not open in another application."));
    }
    // Called for its side effect: with an output buffer in place, the next write can fail on the
    // suffix alone.
    io.GetoutputKvImageBuffer();
    try {
        io.WriteImage(folder.filePath("a.png"));
        FAIL() << "wrote a png";
    } catch (const ImageIOException& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("Unsupported image format."));
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("a.png")));
    ImageIO empty;
    EXPECT_THROW(empty.WriteImage(path), ImageIOException);  // no colour space before a read
}

// A source with every kind of metadata, read and given new pixels, for the failure cases.
struct FailingWrite : ::testing::Test {
    // An ASSERT in here leaves only this method; the calling test goes on with whatever was set so
    // far.
    void Prepare(const QString& folderPath, const char* name)
    {
        path = QDir(folderPath).filePath(QString::fromLatin1(name));
        TiffFixture f;
        f.width = 64;
        f.height = 64;
        f.icc = MakeWideRgbProfile();
        f.sample = Pattern8;
        ASSERT_TRUE(WriteTiff(path, f));
        ASSERT_TRUE(AddExifAndIptc(path));
        ASSERT_TRUE(AddXmp(path));
        original = FileBytes(path);
        io.ReadImage(path);
        auto& out = io.GetoutputKvImageBuffer();
        for (int y = 0; y < 64; ++y) std::memset(out->PixelAddress(0, y), 1, size_t(out->rowBytes));
    }
    // Needs path to be the sole file in its folder, because the listing at the end treats anything
    // else as a leftover of the write.
    void ExpectWriteFailsAndSourceStays()
    {
        try {
            io.WriteImage(path);
            FAIL() << "the write succeeded";
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.GetMessage(),
                      QStringLiteral("Unable to write image. Please make sure it is not open in another application."));
        }
        EXPECT_EQ(FileBytes(path), original);
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QFileInfo(path).fileName()});
    }
    ImageIO io;
    QString path;
    QByteArray original;
};

TEST_F(FailingWrite, InjectedCodecFailureLeavesTheSourceByteIdentical)
{
    for (int calls : {0, 1, 3}) {
        QTemporaryDir folder;
        Prepare(folder.path(), "source.tif");
        // Armed after Prepare, so the fixture's writes and the read cannot run into it.
        ImageFiles::FailCodecWritesAfter(calls);
        ExpectWriteFailsAndSourceStays();
        // -1 switches the fault off. A fatal failure in the helper returns only from the helper,
        // so this line still runs and later tests start without the fault.
        ImageFiles::FailCodecWritesAfter(-1);
        // Once the fault is gone the same object writes.
        EXPECT_NO_THROW(io.WriteImage(path));
        // The retry did not fill the output again, so the failed write must have kept the buffer;
        // without one WriteImage throws.
        EXPECT_NE(FileBytes(path), original);
    }
}

// Root writes into read-only folders: its file-system identity becomes an ordinary user's for the write (only
// this thread's, which is the one that writes).
struct OrdinaryFileSystemUser {
    OrdinaryFileSystemUser()
    {
        if (geteuid() != 0) return;
        // Both calls return the previous id whether or not they worked, so success has to be asked
        // for separately in Took.
        previousGroup = setfsgid(65534);
        // Moving the file-system user away from 0 also drops the effective capabilities that
        // override file permissions, so the folder's mode then counts.
        previousUser = setfsuid(65534);
        active = true;
    }
    ~OrdinaryFileSystemUser()
    {
        if (!active) return;
        setfsuid(previousUser);
        setfsgid(previousGroup);
    }
    // -1 is not a valid id, so the call changes nothing and returns the current one; 65534 means
    // the switch worked.
    bool Took() const { return !active || setfsuid(uid_t(-1)) == 65534; }
    bool active = false;
    int previousUser = 0;
    int previousGroup = 0;
};

TEST_F(FailingWrite, ReadOnlyFolderLeavesTheSourceByteIdentical)
{
    QTemporaryDir folder;
    Prepare(folder.path(), "source.tif");
    // Comes after Prepare, which has to write into the folder. 0555 still lets others list and
    // read, as the helper must under the changed identity.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0555), 0);
    {
        // The inner scope gives the identity back before the mode is restored, since changing it
        // takes the owner or a privileged user.
        OrdinaryFileSystemUser user;
        if (!user.Took()) GTEST_SKIP() << "the file-system identity cannot be changed";
        ExpectWriteFailsAndSourceStays();
    }
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
}

TEST_F(FailingWrite, FullFileSystemLeavesTheSourceByteIdentical)
{
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    // Mounting needs privileges, so an ordinary run skips. The source fits in 256 KiB: its pixels
    // take 64 * 64 * 3 = 12288 bytes.
    if (::mount("silvane-test", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Declared after mountPoint and so destroyed first: the file system is detached before
    // QTemporaryDir removes the folder, even if something in it is still open.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{where};
    Prepare(mountPoint.path(), "source.tif");
    // Stops the test if Prepare gave up early, which its own assertions cannot do.
    ASSERT_FALSE(original.isEmpty());
    // Fill what is left, so the new file finds no room.
    {
        QFile filler(mountPoint.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers writes, so flush is what brings the lack of space to light; the loop ends
        // at the first block that fails.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QByteArray before = FileBytes(path);
    ASSERT_EQ(before, original);
    try {
        // The shared helper does not fit here, because it would take the filler for a leftover
        // file.
        io.WriteImage(path);
        FAIL() << "the write succeeded on a full file system";
    } catch (const ImageIOException& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("Unable to write image. Please make sure it is not open in another application."));
    }
    EXPECT_EQ(FileBytes(path), original);
    EXPECT_EQ(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

}  // namespace

namespace {

TEST(ImageIOWrite, FileWithoutXmpGainsOnlyTheCreatorTool)
{
    if (!ExifToolAvailable()) GTEST_SKIP() << "exiftool is not installed";
    for (const char* name : {"noxmp.jpg", "noxmp.tif"}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QString::fromLatin1(name));
        if (QString(name).endsWith(".jpg")) {
            JpegFixture f;
            f.sample = Pattern8;
            ASSERT_TRUE(WriteJpeg(path, f));
        } else {
            TiffFixture f;
            f.sample = Pattern8;
            ASSERT_TRUE(WriteTiff(path, f));
        }
        // No AddXmp here, so the write has to create the XMP rather than update it.
        ASSERT_TRUE(AddExifAndIptc(path));
        QJsonObject before = ExifTool(path);
        RoundTrip(path);
        QJsonObject after = ExifTool(path);
        EXPECT_EQ(after.value("XMP-xmp:CreatorTool").toString(), QStringLiteral("Kelvora Silvane 3")) << name;
        EXPECT_EQ(after.value("IFD0:Software").toString(), QStringLiteral("Kelvora Silvane 3")) << name;
        EXPECT_EQ(ReadCreatorTool(path), QStringLiteral("Kelvora Silvane 3")) << name;
        // Exif and IPTC stay the source's; the XMP holds nothing the source did not have.
        after.remove("IFD0:Software");
        // XMP made by the write names its toolkit, which a source without XMP cannot match.
        after.remove("XMP-x:XMPToolkit");
        EXPECT_EQ(Json(ComparableMetadata(after)), Json(ComparableMetadata(before))) << name;
    }
}

}  // namespace

namespace {

TEST(ImageIOWrite, SixteenBitTiffWrittenAsJpegBecomesEightBit)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("flat16.tif");
    const QString target = folder.filePath("flat.jpg");
    TiffFixture f;
    f.width = 16;
    f.height = 16;
    f.bitsPerSample = 16;
    f.icc = MakeWideRgbProfile();
    // A constant per channel gives a flat image, which JPEG stores almost without loss, so the
    // checks below can allow just 1.
    f.sample = [](int, int, int c) { return c == 0 ? 32768u : c == 1 ? 65535u : 0u; };
    ASSERT_TRUE(WriteTiff(source, f));
    // ImageIO rewrites the source first. The three values survive that exactly, as 0, 32768 and
    // 65535 come back as themselves.
    RoundTrip(source);
    ImageIO io;
    io.ReadImage(source);
    const auto& in = io.GetinputKvImageBuffer();
    auto& out = io.GetoutputKvImageBuffer();
    std::memcpy(out->data, in->data, size_t(in->rowBytes) * 16);
    io.WriteImage(target);
    const DecodedFile d = ReadJpeg(target);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.samplesPerPixel, 3);
    EXPECT_EQ(d.icc, f.icc);
    // 32768 in the file is 16384 in the core, (16384 * 255 + 16384) >> 15 = 128 in eight bits; 65535 is 255.
    EXPECT_NEAR(double(d.At(8, 8, 0)), 128.0, 1.0);
    EXPECT_NEAR(double(d.At(8, 8, 1)), 255.0, 1.0);
    EXPECT_NEAR(double(d.At(8, 8, 2)), 0.0, 1.0);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // There was no earlier target whose mode could be kept, so this is the mode of a new file.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace

namespace {

TEST(ImageIOWrite, FailedXmpUpdateStillWritesPixelsAndProperties)
{
    for (const char* name : {"xmpfail.tif", "xmpfail.jpg"}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QString::fromLatin1(name));
        if (QString(name).endsWith(".jpg")) {
            JpegFixture f;
            f.sample = Pattern8;
            ASSERT_TRUE(WriteJpeg(path, f));
        } else {
            TiffFixture f;
            f.sample = Pattern8;
            ASSERT_TRUE(WriteTiff(path, f));
        }
        ASSERT_TRUE(AddExifAndIptc(path));
        ASSERT_TRUE(AddXmp(path));
        const QJsonObject before = ExifToolAvailable() ? ExifTool(path) : QJsonObject();
        ImageIO io;
        io.ReadImage(path);
        auto& out = io.GetoutputKvImageBuffer();
        for (int y = 0; y < out->bounds.bottom; ++y) std::memset(out->PixelAddress(0, y), 90, size_t(out->rowBytes));
        // Armed after the read and switched off right after the write, before an assertion can
        // leave the test with it still set.
        ImageFiles::FailXmpPuts(true);
        EXPECT_NO_THROW(io.WriteImage(path)) << name;
        ImageFiles::FailXmpPuts(false);
        const DecodedFile d = QString(name).endsWith(".jpg") ? ReadJpeg(path) : ReadTiff(path);
        ASSERT_TRUE(d.ok);
        EXPECT_NEAR(double(d.At(2, 1, 1)), 90.0, 2.0) << name;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
        // The pixel checks above also count without exiftool, and the second format still has to
        // run, so this does not skip the test.
        if (!ExifToolAvailable()) continue;
        const QJsonObject after = ExifTool(path);
        EXPECT_FALSE(after.contains("XMP-xmp:CreatorTool")) << name;  // written without XMP
        for (const char* key : {"IFD0:Make", "GPS:GPSLatitude", "IPTC:Keywords", "IPTC:City", "ExifIFD:ExposureTime"})
            EXPECT_EQ(after.value(key), before.value(key)) << name << " " << key;
    }
}

}  // namespace
