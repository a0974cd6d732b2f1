/*
 * Checks the small overview image of a layer: how it is scaled, centred and coloured, how the red
 * rectangle follows the visible part, and how mouse presses turn into recentring fractions. A
 * build, started by NewImage or by the first paint, reads the layer through the host and sets the
 * placement that the rectangle and the mouse handling then depend on. Host reads and memory
 * requests are made to fail on purpose to see what remains on screen. Much of the arithmetic rests
 * on a 100 x 100 widget with a one-pixel frame and a 97 x 97 image.
 */
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include "preview/PreviewTile.h"
#include "preview/ThumbnailWidget.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/TestHostAdapter.h"

namespace {

QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFF; }

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The area figures below assume a one-pixel styled frame.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Reset here and again in TearDown, so that what one test does to the memory counters or
        // failures does not reach the next.
        TestMemory::Reset();
    }
    void TearDown() override { TestMemory::Reset(); }

    static void Press(QWidget& w, QPoint at, Qt::MouseButton button)
    {
        // A press names its button twice: as the cause of the event and among the buttons now
        // held.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w.mapToGlobal(QPointF(at)), button, button,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    static void Drag(QWidget& w, QPoint at, Qt::MouseButtons buttons)
    {
        // A move has no causing button, so the first argument is NoButton and the held buttons
        // alone tell a drag from a hover.
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    // Coordinates are those of the image, not of the widget, whose contents start at (1, 1). The
    // image must exist, so callers check Thumbnail() for null first.
    static QRgb ThumbPixel(const ThumbnailWidget& w, int x, int y) { return w.Thumbnail()->pixel(x, y) & 0xFFFFFF; }
};

TEST_F(ThumbnailTest, AreaIsOnePixelLessThanTheContents)
{
    TestHostAdapter host(50, 40);
    ThumbnailWidget thumb(&host);
    EXPECT_EQ(thumb.size(), QSize(100, 100));
    EXPECT_EQ(thumb.contentsRect().size(), QSize(98, 98));
    // The placement is set by a build, so it is invalid until NewImage has run.
    EXPECT_FALSE(thumb.Placement().isValid());
    thumb.NewImage();
    ASSERT_NE(thumb.Thumbnail(), nullptr);
    EXPECT_EQ(thumb.Thumbnail()->size(), QSize(97, 97));
}

// Expected results for one layer size. left and top are half of the room left in the 97 x 97 area,
// rounded down: a 50 x 40 layer gives 47 / 2 = 23 and 57 / 2 = 28.
struct PlacementCase {
    int layerWidth, layerHeight;
    int left, top, imageWidth, imageHeight;
    int readWidth, readHeight;  // size handed to the host's scaled read
};

TEST_F(ThumbnailTest, LayerIsReducedToFitAndCentred)
{
    const PlacementCase cases[] = {
        {50, 40, 23, 28, 50, 40, 50, 40},          // small enough: read at its own size
        {5000, 2500, 0, 24, 97, 48, 97, 48},       // s = 5000 / 97, trunc(2500 / s) = 48
        {10000, 10, 0, 47, 97, 2, 97, 2},          // never less than 2 pixels
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layerWidth << " x " << c.layerHeight);
        TestHostAdapter host(c.layerWidth, c.layerHeight, 1, PixelOrganization::Gray());
        ThumbnailWidget thumb(&host);
        thumb.NewImage();
        // QRect::right() is left + width - 1, so with right at the exclusive edge the width counts
        // one pixel more than the image. For the 50 x 40 layer the edges are 23 and 73 and width()
        // is 51; the later tests scale by these larger sizes.
        const QRect p = thumb.Placement();
        EXPECT_EQ(p.left(), c.left);
        EXPECT_EQ(p.top(), c.top);
        // Right and bottom are the image's exclusive edges.
        EXPECT_EQ(p.right(), c.left + c.imageWidth);
        EXPECT_EQ(p.bottom(), c.top + c.imageHeight);
        const std::vector<IntRect> reads = host.AreasOf(HostOp::ReadScaledInputPixelsImage);
        // Stops here when the count is wrong, because the next line indexes the first entry.
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0], IntRect(0, 0, c.readWidth, c.readHeight));
        // The red rectangle starts as the whole placement.
        EXPECT_EQ(thumb.ViewRect(), QRectF(p.left(), p.top(), p.width(), p.height()));
    }
}

TEST_F(ThumbnailTest, ColoursBySpaceOverTheGrayBackground)
{
    struct Case {
        const char* name;
        PixelOrganization organization;
        std::function<int(int, int, int)> fill;
        QRgb expected;
    };
    // Four samples without alpha, a space whose pixels are expected to stay at the background gray
    // of 192.
    const PixelOrganization cmyk = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false);
    const Case cases[] = {
        {"rgb", PixelOrganization::RGB(), [](int, int, int c) { return 10 * (c + 1); }, Rgb(10, 20, 30)},
        {"gray", PixelOrganization::Gray(), [](int, int, int) { return 77; }, Rgb(77, 77, 77)},
        {"transparent over white", PixelOrganization::RGBA(), [](int, int, int c) { return c == 3 ? 0 : 40; },
         Rgb(255, 255, 255)},
        {"opaque alpha", PixelOrganization::RGBA(), [](int, int, int c) { return c == 3 ? 255 : 40; },
         Rgb(40, 40, 40)},
        {"cmyk not shown", cmyk, [](int, int, int) { return 100; }, Rgb(192, 192, 192)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHostAdapter host(50, 40, 1, c.organization);
        host.FillLayer(c.fill);
        ThumbnailWidget thumb(&host);
        thumb.NewImage();
        ASSERT_NE(thumb.Thumbnail(), nullptr);
        // The image covers x 23 to 72 and y 28 to 67. The first two probes are its opposite
        // corners, the other three lie one pixel outside its left, right and bottom edges.
        EXPECT_EQ(ThumbPixel(thumb, 23, 28), c.expected);
        EXPECT_EQ(ThumbPixel(thumb, 72, 67), c.expected);
        EXPECT_EQ(ThumbPixel(thumb, 22, 28), Rgb(192, 192, 192));
        EXPECT_EQ(ThumbPixel(thumb, 73, 50), Rgb(192, 192, 192));
        EXPECT_EQ(ThumbPixel(thumb, 40, 68), Rgb(192, 192, 192));
    }
}

TEST_F(ThumbnailTest, FailedReadKeepsThePlainBackground)
{
    TestHostAdapter host(50, 40);
    // A black layer makes the result clear: had the read gone through, the pixel at (40, 40) would
    // be 0 and not the background's 192.
    host.FillLayer([](int, int, int) { return 0; });
    host.InjectResult(HostOp::ReadScaledInputPixelsImage, KvResult(KV_RESULT_GENERAL_ERROR));
    ThumbnailWidget thumb(&host);
    thumb.NewImage();
    ASSERT_NE(thumb.Thumbnail(), nullptr);
    // A failed host read does not count as a failed build, unlike running out of memory, and the
    // placement is still worked out.
    EXPECT_FALSE(thumb.Failed());
    EXPECT_EQ(ThumbPixel(thumb, 40, 40), Rgb(192, 192, 192));
    EXPECT_EQ(thumb.Placement().topLeft(), QPoint(23, 28));
}

TEST_F(ThumbnailTest, OutOfMemoryKeepsTheLastThumbnailAndReportsOnce)
{
    TestHostAdapter host(50, 40);
    host.FillLayer([](int, int, int) { return 90; });
    ThumbnailWidget thumb(&host);
    thumb.NewImage();
    // Kept to compare addresses later: the failed build must leave this very image in place, not
    // an equal copy.
    const QImage* before = thumb.Thumbnail();
    ASSERT_NE(before, nullptr);

    // Has to exist before the failing build, so that the message box is recorded when it is
    // raised.
    MessageBoxCatcher catcher;
    {
        // The background is made, the image to read is not.
        auto scope = TestMemory::FailureScope::AfterCalls(1);
        thumb.NewImage();
    }
    EXPECT_TRUE(thumb.Failed());
    // The text checks below index boxes[0], so the test ends here if no box was caught.
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes[0].title, QStringLiteral("Silvane 3"));
    EXPECT_EQ(catcher.boxes[0].text,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    // The old image and the memory it wraps are still whole and paint.
    ASSERT_EQ(thumb.Thumbnail(), before);
    EXPECT_EQ(ThumbPixel(thumb, 40, 40), Rgb(90, 90, 90));
    thumb.show();
    const QImage shot = thumb.grab().toImage();
    EXPECT_EQ(shot.pixel(41, 41) & 0xFFFFFF, Rgb(90, 90, 90));
}

TEST_F(ThumbnailTest, FirstBuildFailingPaintsNoImage)
{
    TestHostAdapter host(50, 40);
    ThumbnailWidget thumb(&host);
    MessageBoxCatcher catcher;
    {
        // Zero calls are let through, so even the background cannot be made and no earlier image
        // is there to fall back on.
        auto scope = TestMemory::FailureScope::AfterCalls(0);
        thumb.NewImage();
    }
    EXPECT_TRUE(thumb.Failed());
    EXPECT_EQ(thumb.Thumbnail(), nullptr);
    thumb.show();
    const QImage shot = thumb.grab().toImage();  // must not touch a missing image
    EXPECT_FALSE(shot.isNull());
    // Counted after the paint, so it also shows that painting a widget whose build failed raises
    // no second box.
    EXPECT_EQ(catcher.Count(), 1);
}

TEST_F(ThumbnailTest, FirstPaintBuilds)
{
    TestHostAdapter host(50, 40);
    ThumbnailWidget thumb(&host);
    EXPECT_FALSE(thumb.Built());
    thumb.show();
    // NewImage is never called here; rendering the widget into a pixmap is what sets off the
    // build.
    thumb.grab();
    EXPECT_TRUE(thumb.Built());
    EXPECT_EQ(thumb.Placement().topLeft(), QPoint(23, 28));
}

TEST_F(ThumbnailTest, PaintInsideAHostReadWaits)
{
    TestHostAdapter host(50, 40);
    ThumbnailWidget thumb(&host);
    thumb.show();
    {
        // While this object lives, a paint neither builds nor reads from the host. The attempt is
        // put off, not lost: the first paint after the scope ends does the build.
        OnlyOnce read;  // a read of the preview is on the stack
        thumb.grab();
        EXPECT_FALSE(thumb.Built());
        EXPECT_EQ(host.CountOf(HostOp::ReadScaledInputPixelsImage), 0);
    }
    thumb.grab();
    EXPECT_TRUE(thumb.Built());
}

TEST_F(ThumbnailTest, RedFrameAroundTheVisiblePart)
{
    TestHostAdapter host(50, 40);
    host.FillLayer([](int, int, int) { return 0; });
    ThumbnailWidget thumb(&host);
    thumb.show();
    thumb.NewImage();
    // Half the layer from its top-left corner: x = 1 + 23 + 25 * 51 / 50, y = 1 + 28 + 20 * 41 / 40.
    thumb.setCurrentRectangle(QRectF(0, 0, 25, 20));
    // The corner is the contents offset 1 plus the placement corner (23, 28). Sizes scale by 51 /
    // 50 and 41 / 40, so 25 x 20 becomes 25.5 x 20.5 and the right and bottom edges both fall at
    // 49.5.
    const QRectF v = thumb.ViewRect();
    EXPECT_DOUBLE_EQ(v.x(), 24.0);
    EXPECT_DOUBLE_EQ(v.y(), 29.0);
    EXPECT_DOUBLE_EQ(v.width(), 25.5);
    EXPECT_DOUBLE_EQ(v.height(), 20.5);

    const QImage shot = thumb.grab().toImage();
    const QRgb red = Rgb(255, 74, 74);
    // Edges at half pixels may be drawn on either neighbour, so a 3 x 3 block is searched. The
    // point must lie at least one pixel inside the shot.
    auto redNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((shot.pixel(x + dx, y + dy) & 0xFFFFFF) == red) return true;
        return false;
    };
    EXPECT_TRUE(redNear(36, 29));  // top edge
    EXPECT_TRUE(redNear(36, 49));  // bottom edge
    EXPECT_TRUE(redNear(24, 39));  // left edge
    EXPECT_TRUE(redNear(49, 39));  // right edge
    EXPECT_EQ(shot.pixel(36, 39) & 0xFFFFFF, Rgb(0, 0, 0));  // inside: the image
    EXPECT_FALSE(redNear(60, 60));
}

TEST_F(ThumbnailTest, ThumbnailFillsTheWholeContents)
{
    // 97 x 48 pixels at (0, 24) of the 97 x 97 area, drawn over the 98 x 98 contents.
    TestHostAdapter host(5000, 2500, 1, PixelOrganization::Gray());
    host.FillLayer([](int, int, int) { return 77; });
    ThumbnailWidget thumb(&host);
    thumb.show();
    thumb.NewImage();
    // Scaled by 98 / 5000 and 49 / 2500, this is a square of 1.96 pixels near row 25, well away
    // from the probes. The initial rectangle would run along the image's borders, close to the
    // probed columns.
    thumb.setCurrentRectangle(QRectF(0, 0, 100, 100));  // keeps the red frame in the top-left corner
    const QImage shot = thumb.grab().toImage();
    EXPECT_EQ(shot.pixel(1, 50) & 0xFFFFFF, Rgb(77, 77, 77));
    EXPECT_EQ(shot.pixel(98, 50) & 0xFFFFFF, Rgb(77, 77, 77));  // the contents' last column
    EXPECT_EQ(shot.pixel(50, 98) & 0xFFFFFF, Rgb(192, 192, 192));  // the contents' last row
}

TEST_F(ThumbnailTest, FootprintScalesByThePlacement)
{
    TestHostAdapter host(5000, 2500, 1, PixelOrganization::Gray());
    ThumbnailWidget thumb(&host);
    thumb.NewImage();
    // Placement (0, 24) with inclusive size 98 x 49; contents start at (1, 1).
    thumb.setCurrentRectangle(QRectF(1000, 500, 2500, 1250));
    // Worked through, the corner is 19.6 + 1 = 20.6 and 9.8 + 1 + 24 = 34.8, and the size is 49 x
    // 24.5.
    const QRectF v = thumb.ViewRect();
    EXPECT_NEAR(v.x(), 1000.0 * 98 / 5000 + 1, 1e-12);
    EXPECT_NEAR(v.y(), 500.0 * 49 / 2500 + 1 + 24, 1e-12);
    EXPECT_NEAR(v.width(), 2500.0 * 98 / 5000, 1e-12);
    EXPECT_NEAR(v.height(), 1250.0 * 49 / 2500, 1e-12);

    // A footprint without width collapses to its corner.
    thumb.setCurrentRectangle(QRectF(2500, 1250, 0, 100));
    // The height of 100 is dropped together with the missing width, while the corner still moves,
    // to x = 49 + 1 = 50.
    EXPECT_EQ(thumb.ViewRect().size(), QSizeF(0, 0));
    EXPECT_NEAR(thumb.ViewRect().x(), 2500.0 * 98 / 5000 + 1, 1e-12);
}

TEST_F(ThumbnailTest, PressAndDragRecentreWithClampedFractions)
{
    TestHostAdapter host(50, 40);
    ThumbnailWidget thumb(&host);
    thumb.NewImage();
    QSignalSpy spy(&thumb, &ThumbnailWidget::viewRecentered);

    struct Case {
        QPoint at;
        double rx, ry;
    };
    // Placement (23, 28)-(73, 68), inclusive size 51 x 41, centre (48, 48).
    const Case cases[] = {
        {QPoint(48, 48), 0.5, 0.5},
        {QPoint(23, 28), 0.5 - 25.0 / 51, 0.5 - 20.0 / 41},
        {QPoint(-40, 48), 0.0, 0.5},
        {QPoint(99, 200), 1.0, 1.0},
        {QPoint(0, 0), 0.0, 0.0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that spy[0] is the signal of this press.
        spy.clear();
        Press(thumb, c.at, Qt::LeftButton);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), c.rx);
        EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), c.ry);
    }

    spy.clear();
    Drag(thumb, QPoint(48, 48), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    spy.clear();
    // Other buttons, and moves with no button held, must not recentre the view.
    Press(thumb, QPoint(48, 48), Qt::RightButton);
    Drag(thumb, QPoint(50, 50), Qt::RightButton);
    Drag(thumb, QPoint(50, 50), Qt::NoButton);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ThumbnailTest, PressBeforeAnyBuildIsIgnored)
{
    TestHostAdapter host(50, 40);
    ThumbnailWidget thumb(&host);
    QSignalSpy spy(&thumb, &ThumbnailWidget::viewRecentered);
    // Without a placement there is nothing to measure the position against; the press sends no
    // signal and does not start a build either.
    Press(thumb, QPoint(48, 48), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(thumb.Built());
}

}  // namespace
