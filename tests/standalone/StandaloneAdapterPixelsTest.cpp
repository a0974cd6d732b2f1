/*
 * Checks how the adapter converts colours, fills masks, reads pixels at full and reduced size, and
 * corrects a preview for the display. Most tests load a generated buffer through MakeCurrent, then
 * read into a buffer of known content and compare samples, including those that must stay
 * unchanged. Scaled reads draw on the current source or, once built, on a pyramid level, so
 * building must finish before a level is inspected. Display correction depends on the file's
 * profile passed to MakeCurrent and on a profile path kept in QSettings, which the fixture clears
 * around each test.
 */
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <vector>

#include "framework/BaseGraphicsApplication.h"
#include "tests/standalone/StandaloneFixture.h"
#include "tests/support/MessageBoxCatcher.h"

using StandaloneTest::MakeBuffer;
using StandaloneTest::Sample;
using StandaloneTest::SaveProfile;
using StandaloneTest::WideGamutProfile;

namespace {

// One row of the conversion table: four input values in one colour space and the four values
// expected in the output array, including slots the conversion must leave as they were.
struct ConvertCase {
    ColorSpace from;
    std::array<short, 4> in;
    ColorSpace to;
    std::array<short, 4> expected;
};

TEST(StandaloneColors, ConvertColorTable)
{
    // No expected result contains -7, so a slot still holding it was not written. The Lab and gray
    // rows use this to show that those conversions to RGB leave the output alone.
    const std::array<short, 4> untouched{{-7, -7, -7, -7}};
    const ConvertCase cases[] = {
        {COLOR_SPACE_RGB, {{10, 20, 31, 0}}, COLOR_SPACE_GRAY, {{20, 20, 20, 20}}},
        {COLOR_SPACE_CMYK, {{255, 255, 255, 255}}, COLOR_SPACE_RGB, {{255, 255, 255, 255}}},
        {COLOR_SPACE_CMYK, {{255, 255, 255, 0}}, COLOR_SPACE_RGB, {{0, 0, 0, 255}}},
        {COLOR_SPACE_LAB, {{50, 0, 0, 0}}, COLOR_SPACE_RGB, untouched},
        {COLOR_SPACE_RGB, {{50, 60, 70, 80}}, COLOR_SPACE_RGB, {{50, 60, 70, 80}}},
        {COLOR_SPACE_GRAY, {{50, 0, 0, 0}}, COLOR_SPACE_RGB, untouched},
    };
    // RGB to gray takes the plain mean, (10 + 20 + 31) / 3 = 20 after truncation, and repeats it
    // in all four slots. The CMYK rows count 255 as no ink: all 255 gives white, and a last value
    // of 0 gives black with 255 in the fourth slot.
    AdapterUnderTest adapter;
    for (const ConvertCase& c : cases) {
        // The output is reset for each row so that a conversion that writes nothing cannot pass on
        // an earlier result.
        std::array<short, 4> out = untouched;
        adapter.ConvertColor(c.from, c.in.data(), c.to, out.data());
        EXPECT_EQ(out, c.expected) << "from " << c.from << " to " << c.to;
    }
}

TEST(StandaloneColors, FixedColorsLeaveTheFourthValue)
{
    AdapterUnderTest adapter;
    // The space argument is overwritten: whatever the caller asked for, the answer is reported as
    // RGB.
    ColorSpace space = COLOR_SPACE_CMYK;
    // 99 marks the fourth slot, which must survive both calls because just three values are
    // written.
    std::array<short, 4> v{{1, 2, 3, 99}};
    adapter.GetForegroundColor(space, v.data());
    EXPECT_EQ(space, COLOR_SPACE_RGB);
    EXPECT_EQ(v, (std::array<short, 4>{{170, 170, 170, 99}}));
    space = COLOR_SPACE_LAB;
    adapter.GetBackgroundColor(space, v.data());
    EXPECT_EQ(space, COLOR_SPACE_RGB);
    EXPECT_EQ(v, (std::array<short, 4>{{85, 85, 85, 99}}));
}

TEST(StandaloneColors, PickColorThroughTheColorDialog)
{
    AdapterUnderTest adapter;
    MessageBoxCatcher catcher;
    catcher.catchDialogs = true;
    QColor seen;
    // The handler acts on the dialog while PickColor is still waiting for it, so the starting
    // colour has to be captured here, before it is changed and accepted.
    catcher.onDialog = [&](QDialog* d) {
        auto* colors = qobject_cast<QColorDialog*>(d);
        ASSERT_NE(colors, nullptr);
        seen = colors->currentColor();
        colors->setCurrentColor(QColor(1, 2, 3));
        colors->accept();
    };
    ColorSpace space = COLOR_SPACE_GRAY;
    // The first three values seed the dialog as red, green and blue even though the space passed
    // in says gray.
    std::array<short, 4> v{{40, 50, 60, 9}};
    // 0 means that a colour was accepted and 1 that the dialog was cancelled.
    EXPECT_EQ(adapter.PickColor(space, v.data()), 0);
    EXPECT_EQ(seen, QColor(40, 50, 60));
    EXPECT_EQ(space, COLOR_SPACE_RGB);
    EXPECT_EQ(v, (std::array<short, 4>{{1, 2, 3, 9}}));

    catcher.onDialog = [](QDialog* d) { d->reject(); };
    space = COLOR_SPACE_GRAY;
    // Cancelling must leave both the space and the values as they were, so the gray set just above
    // and the earlier 1, 2, 3 remain.
    EXPECT_EQ(adapter.PickColor(space, v.data()), 1);
    EXPECT_EQ(space, COLOR_SPACE_GRAY);
    EXPECT_EQ(v, (std::array<short, 4>{{1, 2, 3, 9}}));
}

TEST(StandaloneAdapter, FixedAnswers)
{
    AdapterUnderTest adapter;
    EXPECT_FALSE(adapter.MaskExists());
    EXPECT_FALSE(adapter.OutputOnNewLayerAvailable());
    EXPECT_FALSE(adapter.AutoSelecting());
    EXPECT_FALSE(adapter.ApplyingInNewLayer());
    EXPECT_FALSE(adapter.Scripted());
    EXPECT_TRUE(adapter.isStandAlone());
    // No block is handed out, so code that asks the host for memory must cope with null here.
    EXPECT_EQ(adapter.AllocateMemoryBlock(100), nullptr);
    EXPECT_EQ(adapter.GetSupportFilesDir(), BaseGraphicsApplication::AppDataFolder());
    EXPECT_TRUE(adapter.GetSupportFilesDir().endsWith("/Kelvora/Silvane 3"));
    EXPECT_EQ(adapter.GetGeneralFilterDir(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(adapter.GetHostBundleIdentifier().isEmpty());
    EXPECT_EQ(adapter.GetHostWindow(), nullptr);
    EXPECT_EQ(adapter.GetHostWindowID(), nullptr);
    LauncherUnderTest window;
    adapter.hostWindow = &window;
    EXPECT_EQ(adapter.GetHostWindow(), &window);
}

TEST(StandaloneAdapter, AreasAndOrganizationOfTheCurrentImage)
{
    AdapterUnderTest adapter;
    adapter.MakeCurrent(0, nullptr, MakeBuffer(3000, 2000, 1, [](int, int, int) { return 0; }), "big.tif",
                        QByteArray(), false);
    // With no layers or selection in a standalone image, document, layer and selection all report
    // the full image rectangle.
    const IntRect whole(0, 0, 3000, 2000);
    EXPECT_EQ(adapter.GetDocumentArea(), whole);
    EXPECT_EQ(adapter.GetLayerArea(), whole);
    EXPECT_EQ(adapter.GetSelectionBoundingBox(), whole);
    EXPECT_EQ(adapter.GetBytesPerChannel(), 1);
    EXPECT_EQ(adapter.GetDocumentName(), "big.tif");
    EXPECT_EQ(adapter.GetInputOrganization(), PixelOrganization::RGB());
}

TEST(StandaloneAdapter, MaskIsFullCoverageAtEitherDepth)
{
    AdapterUnderTest adapter;
    for (int bytes : {1, 2}) {
        // The mask covers x 3 to 7 and y 4 to 6, away from the rectangle passed to the call. Every
        // pixel of the buffer must still be filled, so the buffer's own bounds decide what is
        // written.
        KvImageBuffer mask(IntRect(3, 4, 8, 7), bytes, 1);
        EXPECT_EQ(adapter.ReadMaskPixels(IntRect(0, 0, 1, 1), mask).code, 0);
        for (int y = 4; y < 7; ++y)
            for (int x = 3; x < 8; ++x) ASSERT_EQ(Sample(mask, x, y, 0), bytes == 1 ? 255 : 32768);
    }
    // Sixteen bytes per row for four pixels means four bytes per pixel, not the single channel of
    // a mask. The call must refuse this layout and leave the 0x11 pattern in place.
    unsigned char memory[4 * 4 * 4];
    std::memset(memory, 0x11, sizeof memory);
    KvImageBuffer wide(memory, 16, 4, 1, IntRect(0, 0, 4, 4));
    EXPECT_EQ(adapter.ReadMaskPixels(IntRect(0, 0, 4, 4), wide).code, -1);
    for (unsigned char m : memory) ASSERT_EQ(m, 0x11);
}

TEST(StandaloneAdapter, ReadInputPixelsCopiesTheOverlap)
{
    AdapterUnderTest adapter;
    // The value encodes channel, row and column, so a sample copied from the wrong place shows up:
    // channel 2 at x 9, y 7 is 2079.
    adapter.MakeCurrent(0, nullptr, MakeBuffer(10, 8, 2, [](int x, int y, int c) { return 1000 * c + 10 * y + x; }),
                        "a.tif", QByteArray(), false);
    auto block = MakeBuffer(6, 6, 2, [](int, int, int) { return 7; });
    // Only the bounds move; the size stays 6 x 6, so the allocated rows still fit. The overlap
    // with the 10 x 8 image is x 7 to 9 and y 5 to 7, and the other samples must keep their 7.
    block->bounds = IntRect(7, 5, 13, 11);  // reaches beyond the image on two sides
    EXPECT_EQ(adapter.ReadInputPixels(*block).code, 0);
    for (int y = 5; y < 11; ++y)
        for (int x = 7; x < 13; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Sample(*block, x, y, c), (x < 10 && y < 8) ? 1000 * c + 10 * y + x : 7) << x << "," << y;
    // A block of another depth would be written past its rows: refused, left as it was.
    auto shallow = MakeBuffer(4, 4, 1, [](int, int, int) { return 5; });
    EXPECT_EQ(adapter.ReadInputPixels(*shallow).code, -1);
    EXPECT_EQ(Sample(*shallow, 3, 3, 2), 5);
}

// Waits until the pyramid has built every level.
void AwaitPyramid(AdapterUnderTest& adapter)
{
    // Events are processed while waiting so that anything the build posts to this thread can be
    // delivered. The limit of 60 seconds turns a stuck build into a failure instead of an endless
    // loop.
    QElapsedTimer clock;
    clock.start();
    while (adapter.pyramid.IsBuilding() && clock.elapsed() < 60000) QCoreApplication::processEvents();
    // A failed assertion here returns from this helper alone; the calling test carries on.
    ASSERT_FALSE(adapter.pyramid.IsBuilding());
}

TEST(StandaloneScaledReads, ByteReadsComeFromTheSourceThenFromAPyramidLevel)
{
    AdapterUnderTest adapter;
    adapter.MakeCurrent(0, nullptr, MakeBuffer(256, 256, 1, [](int, int, int) { return 200; }), "a.tif",
                        QByteArray(), false);
    // 128 is half of 256, the size that pyramid level 1 has as well. Before the pyramid is built,
    // the same request has to be served from the source.
    Image<unsigned char> half(PixelOrganization::RGB(), IntRect(0, 0, 128, 128));
    for (auto hint : {IHostAdapter::HOST_SCALE_FAST, IHostAdapter::HOST_SCALE_QUALITY}) {
        EXPECT_EQ(adapter.ReadScaledInputPixels(half, Vector2<int>(128, 128), hint).code, 0);
        EXPECT_EQ(half.PixelAt(0, 0)[0], 200);
        EXPECT_EQ(half.PixelAt(127, 127)[2], 200);
    }

    adapter.LaunchImagePyramidBuilding();
    AwaitPyramid(adapter);
    ASSERT_GE(adapter.pyramid.levels.size(), 2u);
    // Mark the half-size level: a read at that size must come from it, not from the source.
    Image<unsigned char>& level = *adapter.pyramid.levels[1];
    // The source still holds 200, so reading 7 afterwards can come only from this level.
    for (int y = 0; y < level.Height(); ++y)
        for (int x = 0; x < level.Width(); ++x)
            for (int c = 0; c < 3; ++c) level.PixelAt(x, y)[c] = 7;
    EXPECT_EQ(adapter.ReadScaledInputPixels(half, Vector2<int>(128, 128), IHostAdapter::HOST_SCALE_FAST).code, 0);
    EXPECT_EQ(half.PixelAt(0, 0)[0], 7);
    EXPECT_EQ(half.PixelAt(64, 100)[1], 7);
}

TEST(StandaloneScaledReads, SixteenBitFileIntoByteBufferIsConvertedInsideTheBuffer)
{
    AdapterUnderTest adapter;
    // Red is 32768, full scale at this depth, green is half of that and blue is zero, so the
    // conversion is checked at both ends and in the middle.
    adapter.MakeCurrent(0, nullptr,
                        MakeBuffer(64, 48, 2, [](int, int, int c) { return c == 0 ? 32768 : (c == 1 ? 16384 : 0); }),
                        "deep.tif", QByteArray(), false);
    // A piece of the scaled image, as the preview asks for a stage input the cached source does not cover.
    KvImageBuffer piece(IntRect(8, 4, 24, 20), 1, 3);
    // The piece has its own origin at (8, 4) inside the 32 x 24 scaled image, so its bounds select
    // the region while the size argument sets the scale.
    EXPECT_EQ(adapter.ReadScaledInputPixels(piece, Vector2<int>(32, 24), IHostAdapter::HOST_SCALE_FAST).code, 0);
    for (int y = 4; y < 20; ++y)
        for (int x = 8; x < 24; ++x) {
            // (v x 255 + 16384) >> 15
            ASSERT_EQ(Sample(piece, x, y, 0), 255);
            // 16384 x 255 + 16384 = 4194304, and shifting right by 15 gives exactly 128.
            ASSERT_EQ(Sample(piece, x, y, 1), 128);
            ASSERT_EQ(Sample(piece, x, y, 2), 0);
        }
    // With matching depths no conversion takes place, so the value 16384 arrives unchanged.
    KvImageBuffer same(IntRect(0, 0, 32, 24), 2, 3);
    EXPECT_EQ(adapter.ReadScaledInputPixels(same, Vector2<int>(32, 24), IHostAdapter::HOST_SCALE_FAST).code, 0);
    EXPECT_EQ(Sample(same, 31, 23, 1), 16384);
}

TEST(StandaloneScaledReads, OtherDepthMismatchesAreRefused)
{
    AdapterUnderTest adapter;
    adapter.MakeCurrent(0, nullptr, MakeBuffer(16, 16, 1, [](int, int, int) { return 9; }), "a.tif", QByteArray(),
                        false);
    KvImageBuffer deep(IntRect(0, 0, 8, 8), 2, 3);
    // The fill pattern shows whether a refused read touched the buffer. An 8-bit file is not
    // widened into a 16-bit buffer, although the opposite direction is supported.
    std::memset(deep.data, 0x5a, static_cast<size_t>(deep.rowBytes) * 8);
    EXPECT_EQ(adapter.ReadScaledInputPixels(deep, Vector2<int>(8, 8), IHostAdapter::HOST_SCALE_FAST).code, -1);
    EXPECT_EQ(deep.data[0], 0x5a);
    // The depth matches this time, but four channels do not fit the three-channel source, so this
    // read is refused too.
    KvImageBuffer four(IntRect(0, 0, 8, 8), 1, 4);
    EXPECT_EQ(adapter.ReadScaledInputPixels(four, Vector2<int>(8, 8), IHostAdapter::HOST_SCALE_FAST).code, -1);
}

TEST(StandaloneScaledReads, ByteSourceOfAnEightBitFileOutlivesTheNextLoad)
{
    AdapterUnderTest adapter;
    adapter.MakeCurrent(0, nullptr, MakeBuffer(32, 32, 1, [](int, int, int) { return 11; }), "a.tif", QByteArray(),
                        true);
    // This second reference is what keeps the first file's pixels valid after the next MakeCurrent
    // replaces the adapter's own pointers.
    const boost::shared_ptr<Image<unsigned char>> kept = adapter.byteSource;  // as the preview holds it
    adapter.MakeCurrent(1, nullptr, MakeBuffer(16, 8, 1, [](int, int, int) { return 22; }), "b.tif", QByteArray(),
                        false);
    // The first file's buffer is gone from the adapter, but the view still holds it.
    EXPECT_EQ(kept->PixelAt(31, 31)[2], 11);
    // Even a load outside the dialog gives the 8-bit reads the new file.
    ASSERT_TRUE(adapter.byteSource);
    EXPECT_EQ(adapter.byteSource->Bounds(), IntRect(0, 0, 16, 8));
    // The output has the same size as the new file, so a read still tied to the 32 x 32 source
    // would show 11 instead of about 22.
    Image<unsigned char> out(PixelOrganization::RGB(), IntRect(0, 0, 16, 8));
    EXPECT_EQ(adapter.ReadScaledInputPixels(out, Vector2<int>(16, 8), IHostAdapter::HOST_SCALE_FAST).code, 0);
    EXPECT_NEAR(out.PixelAt(8, 4)[0], 22, 1);  // the tent filter rounds down
}

TEST(StandaloneScaledReads, SixteenBitSourceIsCopiedToEightBits)
{
    AdapterUnderTest adapter;
    adapter.MakeCurrent(0, nullptr, MakeBuffer(8, 4, 2, [](int x, int, int) { return x * 4096; }), "deep.tif",
                        QByteArray(), true);
    ASSERT_TRUE(adapter.byteSource);
    // The expected value uses the same rounding as the scaled reads: for x = 3, (12288 x 255 +
    // 16384) >> 15 = 96.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(adapter.byteSource->PixelAt(x, 3)[1], (x * 4096 * 255 + 16384) >> 15);
    // Sixteen-bit samples cannot be viewed as bytes in place, so the 8-bit source needs memory of
    // its own.
    EXPECT_NE(adapter.byteSource->buffer.data, adapter.sourceBuffer->data);
}

// Stands in for the filter dialog by offering a slot named ForceReloadOfImages and counting its
// calls. The adapter takes a plain QObject and finds the slot through the meta-object, so Q_OBJECT
// and the slot's exact name are both needed.
class ReloadCounter : public QObject {
    Q_OBJECT
public:
    int reloads = 0;
public slots:
    void ForceReloadOfImages() { ++reloads; }
};

TEST(StandaloneAdapter, FilterDialogHearsThePyramidUntilItIsHandedBack)
{
    AdapterUnderTest adapter;
    ReloadCounter dialog;
    adapter.SetFilterDialog(&dialog);
    emit adapter.pyramid.PyramidCompleted();
    EXPECT_EQ(dialog.reloads, 1);
    adapter.SetFilterDialog(&dialog);  // set twice, heard once
    // The count goes from 1 to 2. A second connection left over from setting the same dialog again
    // would have made it 3.
    emit adapter.pyramid.PyramidCompleted();
    EXPECT_EQ(dialog.reloads, 2);
    // Passing null ends the connection to the previous dialog, so a completed pyramid no longer
    // reaches it and the count stays at 2.
    adapter.SetFilterDialog(nullptr);
    emit adapter.pyramid.PyramidCompleted();
    EXPECT_EQ(dialog.reloads, 2);
    QObject plain;
    adapter.SetFilterDialog(&plain);  // no such slot: nothing connected
}

// ---- Display correction ----

std::vector<int> Samples(const Image<unsigned char>& image)
{
    // Samples are listed by row, then pixel, then channel, so in a one-row image channel c of
    // pixel x is at 3 * x + c.
    std::vector<int> v;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int c = 0; c < 3; ++c) v.push_back(image.PixelAt(x, y)[c]);
    return v;
}

// Fixture for the display correction tests. The stored display profile is removed before and after
// each test, so a path left by one test cannot change the result of another. Load places a tiny
// image with the given profile, and the colours to correct come separately from Colours, since the
// correction works on any preview image passed in.
class StandaloneDisplay : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(StandaloneHostAdapter::DisplayProfileKey); }
    void TearDown() override { QSettings().remove(StandaloneHostAdapter::DisplayProfileKey); }

    // A 3 x 1 preview image of a saturated red, a saturated green and a gray.
    static boost::shared_ptr<Image<unsigned char>> Colours()
    {
        // The saturated colours shift visibly between gamuts, while the gray gives a neutral value
        // to check in the packed words.
        const int values[3][3] = {{220, 30, 30}, {30, 200, 40}, {128, 128, 128}};
        auto image = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(0, 0, 3, 1));
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) image->PixelAt(x, 0)[c] = static_cast<unsigned char>(values[x][c]);
        return image;
    }
    // The pixels do not matter here; loading serves to give the adapter the file's profile. An
    // empty array stands for a file without one.
    void Load(const QByteArray& profile)
    {
        adapter.MakeCurrent(0, nullptr, MakeBuffer(4, 4, 1, [](int, int, int) { return 0; }), "a.tif", profile,
                            false);
    }
    AdapterUnderTest adapter;
};

TEST_F(StandaloneDisplay, WideGamutFileIsMatchedToTheDisplay)
{
    Load(WideGamutProfile());
    auto image = Colours();
    const std::vector<int> before = Samples(*image);
    // With a null second argument the image is corrected in place; with a buffer, the result goes
    // there instead.
    adapter.ColorCorrect(image.get(), nullptr);
    const std::vector<int> after = Samples(*image);
    EXPECT_NE(before, after);
    // Saturated green lies outside sRGB: its red falls to 0.
    EXPECT_LT(after[3], before[3]);

    // The words hold the same corrected colours, and the image is left alone.
    auto again = Colours();
    // One 32-bit word per pixel, with alpha 0xff on top, then red, green and blue. Comparing whole
    // words rather than bytes keeps the check independent of byte order.
    std::vector<uint32_t> words(3, 0);
    adapter.ColorCorrect(again.get(), reinterpret_cast<unsigned char*>(words.data()));
    EXPECT_EQ(Samples(*again), before);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(words[x], 0xff000000u | (uint32_t(after[3 * x]) << 16) | (uint32_t(after[3 * x + 1]) << 8) |
                                uint32_t(after[3 * x + 2]));
}

TEST_F(StandaloneDisplay, SrgbFileIsLeftAlone)
{
    // A file without a profile is treated as sRGB, so both cases must give the same result when no
    // display profile is set.
    for (const QByteArray& profile : {QByteArray(), SaveProfile(cmsCreate_sRGBProfile())}) {
        Load(profile);
        auto image = Colours();
        const std::vector<int> before = Samples(*image);
        adapter.ColorCorrect(image.get(), nullptr);
        EXPECT_EQ(Samples(*image), before);
        std::vector<uint32_t> words(3, 0);
        // Even with nothing to correct, the words still have to be filled: 220 is 0xdc, 30 is 0x1e
        // and 128 is 0x80.
        adapter.ColorCorrect(image.get(), reinterpret_cast<unsigned char*>(words.data()));
        EXPECT_EQ(words[0], 0xffdc1e1eu);  // 220, 30, 30
        EXPECT_EQ(words[2], 0xff808080u);
    }
}

TEST_F(StandaloneDisplay, DisplayProfileComesFromTheSetting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("display.icc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WideGamutProfile());
    // Closing flushes the profile to disk before the adapter opens it by path.
    file.close();
    // The setting is stored before Load, so it is in place by the time the adapter needs the
    // display profile.
    QSettings().setValue(StandaloneHostAdapter::DisplayProfileKey, path);

    Load(QByteArray());  // an sRGB file on a wide-gamut display
    auto image = Colours();
    const std::vector<int> before = Samples(*image);
    adapter.ColorCorrect(image.get(), nullptr);
    EXPECT_NE(Samples(*image), before);

    // File and display now share one profile, so the colours must come back exactly as they were,
    // although the file is not sRGB.
    Load(WideGamutProfile());  // the display's own space
    auto same = Colours();
    adapter.ColorCorrect(same.get(), nullptr);
    EXPECT_EQ(Samples(*same), before);
}

TEST(StandaloneAdapter, EveryBlockIsReleased)
{
    // The check is created before the inner scope and read after it, so the adapter and the piece
    // are destroyed by then and any block still counted is a leak.
    const StandaloneTest::LeakCheck check;
    {
        AdapterUnderTest adapter;
        // The 16-bit load makes a separate 8-bit copy, and the 8-bit load that follows replaces
        // both buffers, so the release of replaced images is covered as well as the final one.
        adapter.MakeCurrent(0, nullptr, MakeBuffer(300, 200, 2, [](int x, int, int) { return x; }), "a.tif",
                            QByteArray(), true);
        adapter.MakeCurrent(0, nullptr, MakeBuffer(300, 200, 1, [](int x, int, int) { return x; }), "b.tif",
                            QByteArray(), true);
        KvImageBuffer piece(IntRect(0, 0, 50, 40), 1, 3);
        adapter.ReadScaledInputPixels(piece, Vector2<int>(150, 100), IHostAdapter::HOST_SCALE_FAST);
    }
    EXPECT_EQ(check.Leaked(), 0u);
}

}  // namespace

#include "StandaloneAdapterPixelsTest.moc"
