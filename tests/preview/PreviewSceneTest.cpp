/*
 * Drives the preview scene through its view and checks what it paints, pixel by pixel, together
 * with the signals and message boxes it produces. The usual path is to make a host layer and
 * scene, set a zoom, and grab a frame; the grab does the painting, and a render step needs such a
 * first paint before it can start. Filtered pixels appear only after a pass has completed, so
 * tests wait for the renderer's signal. Behaviour is also steered through stored settings,
 * injected host errors and held tasks. A changed rectangle signal serves as the sign that a frame
 * was really painted.
 */
#include <QPainter>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "tests/preview/SceneFixture.h"
#include "tests/support/MessageBoxCatcher.h"

namespace {

const QRgb kLayer = Rgb(40, 80, 120);
// The layer colour with each channel subtracted from 255: 40, 80, 120 become 215, 175, 135.
const QRgb kInverted = Rgb(215, 175, 135);
const QRgb kSurround = Rgb(191, 191, 191);

class PreviewSceneTest : public SceneFixture {
protected:
    // Zoom 1 and a first paint: the unfiltered image is shown centred in the viewport.
    QImage FirstPaint()
    {
        view->setZoomLevel(1.0);
        return Grab();
    }

    // Runs one full-resolution pass to its end.
    void RenderFullResolution()
    {
        // With progressive preview off, the first step renders at full resolution itself, so one
        // step is enough.
        QSettings().setValue(FILTER_DIALOG_GROUP + "/InvertTest/" + USE_PROGRESSIVE_PREVIEW_STR, false);
        scene->GeometryHasChanged();
        // The geometry change is painted before the step is run, so that the step finds a frame to
        // work from.
        Grab();
        // Listening starts before the step so that a quick completion is not missed.
        QSignalSpy done(&scene->Renderer(), &TileRenderer::FullResCompleted);
        scene->RunFilterStep1();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));
    }
};

TEST_F(PreviewSceneTest, ZoomIsClampedToItsRange)
{
    Make(1000, 1000);
    QSignalSpy spy(scene.get(), &Preview::CurrentZoomChanged);
    // The range is 0.01 to 32. NaN compares false with everything, so it needs its own case: it
    // must land on the lower end and not pass through.
    const struct {
        double asked, expected;
    } cases[] = {{100, 32}, {32, 32}, {1, 1}, {0.001, 0.01}, {0, 0.01}, {-4, 0.01},
                 {std::numeric_limits<double>::quiet_NaN(), 0.01}, {std::numeric_limits<double>::infinity(), 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        spy.clear();
        scene->setZoomFactor(c.asked);
        EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), c.expected);
        // One signal is due even when the value stays the same, as when 32 follows a request for
        // 100 that was cut to 32.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), c.expected);
    }
}

TEST_F(PreviewSceneTest, ImageNeverShrinksBelowThreePixels)
{
    Make(100, 1);
    scene->setZoomFactor(1);
    // The layer is one pixel high, so zoom 3 is the least that gives three pixels. This floor
    // overrides both the requested 1 and the general minimum of 0.01.
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 3.0);
    scene->setZoomFactor(0.01);
    EXPECT_DOUBLE_EQ(scene->GetZoomFactor(), 3.0);
}

TEST_F(PreviewSceneTest, SurroundAndImageInViewportPixels)
{
    Make(300, 240);
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 300, 240));
    QSignalSpy footprint(scene.get(), &Preview::CurrentRectangleChanged);
    const QImage shot = FirstPaint();
    // Preview 300 x 240 centred in 800 x 500.
    EXPECT_EQ(scene->GetImageOrigin(), QPoint(250, 130));
    for (QPoint p : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 499), QPoint(100, 300), QPoint(700, 100)})
        EXPECT_EQ(At(shot, p.x(), p.y()), kSurround) << p.x() << "," << p.y();
    // The first two points are the image's opposite corners: 250 + 299 = 549 and 130 + 239 = 369.
    for (QPoint p : {QPoint(250, 130), QPoint(549, 369), QPoint(400, 250)})
        EXPECT_EQ(At(shot, p.x(), p.y()), kLayer) << p.x() << "," << p.y();
    // The border, full opacity for a 240-pixel side: darkest next to the image, lightest 14 pixels out.
    EXPECT_EQ(At(shot, 400, 129), Gray(144));
    // Row 129 touches the image, so the fourteenth and last border row above it is 129 - 13 = 116.
    EXPECT_EQ(At(shot, 400, 116), Gray(190));
    EXPECT_EQ(At(shot, 249, 250), Gray(144));
    EXPECT_EQ(At(shot, 550, 250), Gray(144));
    EXPECT_EQ(At(shot, 563, 250), Gray(190));
    EXPECT_EQ(At(shot, 400, 370), Gray(144));
    EXPECT_EQ(At(shot, 400, 383), Gray(190));
    // Below the image the border fills rows 370 to 383, and the plain surround begins here.
    EXPECT_EQ(At(shot, 400, 384), kSurround);
    ASSERT_GE(footprint.count(), 1);
    // The reported rectangle is in the scene's coordinates, so it starts at 0, 0 although the
    // image sits at 250, 130 in the viewport.
    EXPECT_EQ(footprint.last()[0].toRectF(), QRectF(0, 0, 300, 240));
}

TEST_F(PreviewSceneTest, BorderGraysAndOpacity)
{
    Make(10, 10);
    // Gray by distance from the image at full opacity; index 0 is the line touching it.
    const int table[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};
    // The smaller side sets the opacity, rising from 0 at 28 pixels to 1 at 200: a side of 114
    // gives (114 - 28) / 172 = 0.5. Beyond either end it stays at 0 or 1.
    const struct {
        int w, h;
        double opacity;
    } cases[] = {{20, 20, 0.0},
                 {28, 300, 0.0},
                 {114, 300, 0.5},
                 {200, 150, (150 - 28) / 172.0},
                 {250, 199, (199 - 28) / 172.0},
                 {200, 200, 1.0},
                 {400, 300, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        // The 50 pixels left free around the image hold the 14-pixel border with room to spare.
        QImage image(c.w + 100, c.h + 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            scene->drawborder(&painter, 50, 50, c.w, c.h);
        }
        const int midX = 50 + c.w / 2;
        const int midY = 50 + c.h / 2;
        for (int i = 0; i < 14; ++i) {
            // The gray is blended over white. For a 114-pixel side the innermost line is 255 -
            // (255 - 144) * 0.5 = 199.5, and the tolerance of 1 allows for rounding.
            const double expected = 255 - (255 - table[i]) * c.opacity;
            // Above and to the left the first outside line is 49, hence the extra 1; below and to
            // the right it is 50 plus the size.
            EXPECT_NEAR(qRed(image.pixel(midX, 50 - 1 - i)), expected, 1.0) << "top " << i;
            EXPECT_NEAR(qRed(image.pixel(50 - 1 - i, midY)), expected, 1.0) << "left " << i;
            EXPECT_NEAR(qRed(image.pixel(50 + c.w + i, midY)), expected, 1.0) << "right " << i;
            EXPECT_NEAR(qRed(image.pixel(midX, 50 + c.h + i)), expected, 1.0) << "bottom " << i;
        }
        // Nothing of the border falls on the image, the corners included.
        for (QPoint p : {QPoint(50, 50), QPoint(49 + c.w, 50), QPoint(50, 49 + c.h), QPoint(49 + c.w, 49 + c.h),
                         QPoint(55, 55), QPoint(44 + c.w, 44 + c.h)})
            EXPECT_EQ(image.pixel(p) & 0xFFFFFF, Rgb(255, 255, 255)) << p.x() << "," << p.y();
        // Fifteen pixels out on the diagonal lies beyond the corner's shadow.
        EXPECT_EQ(image.pixel(50 + c.w + 15, 50 + c.h + 15) & 0xFFFFFF, Rgb(255, 255, 255));
    }
}

TEST_F(PreviewSceneTest, CornersShadeTheOutsideOnly)
{
    Make(10, 10);
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        scene->drawborder(&painter, 100, 100, 200, 200);
    }
    // Just outside each corner the shadow is at its darkest, fading outwards.
    const QPoint outside[4] = {QPoint(300, 300), QPoint(99, 300), QPoint(99, 99), QPoint(300, 99)};
    const QPoint further[4] = {QPoint(310, 310), QPoint(89, 310), QPoint(89, 89), QPoint(310, 89)};
    for (int i = 0; i < 4; ++i) {
        const int near = qRed(image.pixel(outside[i]));
        const int far = qRed(image.pixel(further[i]));
        EXPECT_LT(near, 200) << i;
        EXPECT_LT(near, far) << i;
        EXPECT_LT(far, 255) << i;
    }
    // The corners join the straight lines without a step.
    EXPECT_NEAR(qRed(image.pixel(300, 285)), 144, 8);
    // Fifteen pixels before the corner the innermost line should still be close to its
    // full-opacity gray of 144; the tolerance leaves room for the corner's own shading.
    EXPECT_NEAR(qRed(image.pixel(285, 300)), 144, 8);
    EXPECT_NEAR(qRed(image.pixel(99, 115)), 144, 8);
    EXPECT_NEAR(qRed(image.pixel(115, 99)), 144, 8);
}

TEST_F(PreviewSceneTest, SplitShowsTheUnfilteredHalf)
{
    Make(300, 240);
    FirstPaint();
    RenderFullResolution();
    const QPoint o = scene->GetImageOrigin();
    const QPixmap* source = scene->Renderer().GetBestSourcePixmapAvailable();
    ASSERT_NE(source, nullptr);
    const int W = source->width();
    const int H = source->height();
    ASSERT_EQ(QSize(W, H), QSize(300, 240));
    // The alpha byte is masked off because the colours compared here carry none.
    const QRgb line = QColor(Qt::gray).rgb() & 0xFFFFFF;

    // Without a split the whole image is filtered, which gives the state the split modes are
    // compared with.
    QImage shot = Grab();
    EXPECT_EQ(At(shot, o.x() + 10, o.y() + 10), kInverted);
    EXPECT_EQ(At(shot, o.x() + W / 2, o.y() + H / 2), kInverted);

    // Mode 1 splits across the height: rows above H / 2 = 120 are unfiltered, row 120 is the line,
    // and the rows below are filtered.
    scene->setSplitMode(1);
    shot = Grab();
    EXPECT_EQ(At(shot, o.x() + 10, o.y() + H / 2 - 1), kLayer);
    EXPECT_EQ(At(shot, o.x() + 10, o.y() + H / 2), line);
    EXPECT_EQ(At(shot, o.x() + W - 10, o.y() + H / 2), line);
    EXPECT_EQ(At(shot, o.x() + 10, o.y() + H / 2 + 1), kInverted);
    // A point at the upper right tells this split from one across the width.
    EXPECT_EQ(At(shot, o.x() + W - 10, o.y() + 10), kLayer);

    // Mode 2 splits across the width at W / 2 = 150: unfiltered on the left, filtered on the
    // right.
    scene->setSplitMode(2);
    shot = Grab();
    EXPECT_EQ(At(shot, o.x() + W / 2 - 1, o.y() + 10), kLayer);
    EXPECT_EQ(At(shot, o.x() + W / 2, o.y() + 10), line);
    EXPECT_EQ(At(shot, o.x() + W / 2, o.y() + H - 10), line);
    EXPECT_EQ(At(shot, o.x() + W / 2 + 1, o.y() + 10), kInverted);
    EXPECT_EQ(At(shot, o.x() + 10, o.y() + H - 10), kLayer);

    // Show-original paints the unfiltered image whole.
    scene->setSplitMode(0);
    // The split is off by now, so the unfiltered pixel at the lower right can only come from this
    // setting.
    scene->setShowOriginal(true);
    shot = Grab();
    EXPECT_EQ(At(shot, o.x() + W - 10, o.y() + H - 10), kLayer);
}

TEST_F(PreviewSceneTest, ProgressBarWhileAPassRuns)
{
    Make(300, 240);
    FirstPaint();
    QSettings().setValue(FILTER_DIALOG_GROUP + "/InvertTest/" + USE_PROGRESSIVE_PREVIEW_STR, false);
    scene->GeometryHasChanged();
    Grab();
    // The tasks are held so that the pass is still running when the frame is grabbed.
    HoldTasks();
    scene->RunFilterStep1();
    ASSERT_TRUE(scene->Renderer().ShouldDisplayProgress());
    const QImage shot = Grab();
    // With the tasks held the bar still shows a small start of 0.05 instead of nothing.
    EXPECT_DOUBLE_EQ(scene->GetProgressFraction(), 0.05);

    // 800 x 500: thickness 10, top 450, left 320, width 160, radius 3; inner bar 7 x 4 pixels from (323, 453).
    const QRgb black = Rgb(0, 0, 0);
    const QRgb gray = QColor(Qt::gray).rgb() & 0xFFFFFF;
    // The inner bar lies 3 pixels inside the frame. Its full width is 160 - 2 * 3 = 154, and 0.05
    // of that is 7.7, drawn as 7: columns 323 to 329.
    for (QPoint p : {QPoint(323, 453), QPoint(329, 453), QPoint(323, 456), QPoint(329, 456), QPoint(326, 455)})
        EXPECT_EQ(At(shot, p.x(), p.y()), gray) << p.x() << "," << p.y();
    // These points lie just past each side of the inner bar or further along the frame, where the
    // black background must show.
    for (QPoint p : {QPoint(330, 454), QPoint(322, 454), QPoint(326, 452), QPoint(326, 457), QPoint(400, 451),
                     QPoint(400, 458), QPoint(475, 455)})
        EXPECT_EQ(At(shot, p.x(), p.y()), black) << p.x() << "," << p.y();
    // Three pixels outside the bar on each side the surround is untouched.
    for (QPoint p : {QPoint(400, 447), QPoint(400, 462), QPoint(317, 455), QPoint(483, 455)})
        EXPECT_EQ(At(shot, p.x(), p.y()), kSurround) << p.x() << "," << p.y();

    // The tasks are let go before the cancel, so that no worker stays held.
    releaseTasks = true;
    scene->CancelAllProcessing();
    EXPECT_FALSE(scene->Renderer().ShouldDisplayProgress());
}

TEST_F(PreviewSceneTest, ProgressBarFullAfterThePassEnds)
{
    // The image (rows 20 to 79) leaves the bar's rows free.
    Make(100, 60, PixelOrganization::RGB(), 255, QSize(600, 100));
    FirstPaint();
    // Called directly, without any pass, to put the scene into its finished state.
    scene->allDone();
    const QImage shot = Grab();
    // 600 x 100: thickness 2, top 90, left 240, width 120, radius 0: a full gray inner bar over the black one.
    const QRgb gray = QColor(Qt::gray).rgb() & 0xFFFFFF;
    // The bar covers columns 240 to 359 and begins at row 90. With radius 0 there is no inset, so
    // a full inner bar hides the black one completely.
    EXPECT_EQ(At(shot, 240, 90), gray);
    EXPECT_EQ(At(shot, 245, 90), gray);  // the name lies over the middle
    EXPECT_EQ(At(shot, 359, 91), gray);
    EXPECT_EQ(At(shot, 359, 94), kSurround);
    EXPECT_EQ(At(shot, 237, 90), kSurround);
    EXPECT_EQ(At(shot, 362, 91), kSurround);
    EXPECT_EQ(At(shot, 200, 95), kSurround);
}

TEST_F(PreviewSceneTest, MatteFromThePreferences)
{
    const QRgb qtGray = QColor(Qt::gray).rgb() & 0xFFFFFF;
    // An invalid QVariant means that the key is not stored, so the row tests the default. Sizes
    // are held between 2 and 30, and a second colour that cannot be read turns the checkerboard
    // into a plain area of the first colour.
    struct Case {
        const char* name;
        QVariant matte;
        QVariant size;
        QVariant colour1, colour2, custom;
        int squares;  // checkerboard square size; 0 plain
        QRgb first, second;
    };
    const Case cases[] = {
        {"default checkerboard", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 8, Rgb(204, 204, 204),
         Rgb(255, 255, 255)},
        {"own colours", 0, 4, "RGB: 10 20 30 ", "RGB: 200 100 50 ", QVariant(), 4, Rgb(10, 20, 30),
         Rgb(200, 100, 50)},
        {"size above range", 0, 500, QVariant(), QVariant(), QVariant(), 30, Rgb(204, 204, 204),
         Rgb(255, 255, 255)},
        {"size below range", 0, 0, QVariant(), QVariant(), QVariant(), 2, Rgb(204, 204, 204), Rgb(255, 255, 255)},
        {"negative size", 0, -7, QVariant(), QVariant(), QVariant(), 2, Rgb(204, 204, 204), Rgb(255, 255, 255)},
        {"unreadable second colour", 0, 8, "RGB: 10 20 30 ", "XYZ: 1 2 3 ", QVariant(), 0, Rgb(10, 20, 30),
         Rgb(10, 20, 30)},
        {"empty second colour", 0, 8, QVariant(), "", QVariant(), 0, Rgb(204, 204, 204), Rgb(204, 204, 204)},
        {"black", 1, QVariant(), QVariant(), QVariant(), QVariant(), 0, Rgb(0, 0, 0), Rgb(0, 0, 0)},
        {"gray", 2, QVariant(), QVariant(), QVariant(), QVariant(), 0, qtGray, qtGray},
        {"white", 3, QVariant(), QVariant(), QVariant(), QVariant(), 0, Rgb(255, 255, 255), Rgb(255, 255, 255)},
        {"custom default", 4, QVariant(), QVariant(), QVariant(), QVariant(), 0, Rgb(0, 255, 255),
         Rgb(0, 255, 255)},
        {"custom", 4, QVariant(), QVariant(), QVariant(), "RGB: 1 2 3 ", 0, Rgb(1, 2, 3), Rgb(1, 2, 3)},
        {"out of range", 7, QVariant(), QVariant(), QVariant(), QVariant(), 0, kSurround, kSurround},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        // Clears what the previous case stored, since a leftover colour or size would replace the
        // default under test.
        settings.remove(FILTER_DIALOG_GROUP);
        settings.beginGroup(FILTER_DIALOG_GROUP);
        auto put = [&settings](const QString& key, const QVariant& v) {
            // An empty string is a valid value and is stored, which keeps the case of an empty
            // second colour apart from that of an absent one.
            if (v.isValid()) settings.setValue(key, v);
        };
        put(PREVIEW_MATTE_STR, c.matte);
        put(PREVIEW_CHECKBOARD_SIZE_STR, c.size);
        put(PREVIEW_CHECKERBOARD_COLOR_1_STR, c.colour1);
        put(PREVIEW_CHECKERBOARD_COLOR_2_STR, c.colour2);
        put(CUSTOM_BACKGROUND_COLOR_STR, c.custom);
        settings.endGroup();

        // A fully transparent layer shows only the matte under it.
        Make(300, 240, PixelOrganization::RGBA(), 0);
        const QImage shot = FirstPaint();
        const QPoint o = scene->GetImageOrigin();
        ASSERT_EQ(o, QPoint(250, 130));
        for (int y = o.y(); y < o.y() + 240; y += 7)
            for (int x = o.x(); x < o.x() + 300; x += 5) {
                QRgb expected = c.first;
                // The two colours alternate by comparing the column's and the row's half of a
                // double square. With squares of 8, x = 250 gives 10, the second half, and y = 130
                // gives 2, the first half; they differ, so the second colour is expected.
                if (c.squares > 0) {
                    // The texture starts at the viewport's origin (the visible part starts at the layer's).
                    const bool firstColour = ((x % (2 * c.squares)) < c.squares) == ((y % (2 * c.squares)) < c.squares);
                    expected = firstColour ? c.first : c.second;
                }
                ASSERT_EQ(At(shot, x, y), expected) << x << "," << y;
            }
        EXPECT_EQ(At(shot, 100, 300), kSurround);
        // Make() runs again in the next round, so this round's objects are taken down here. The
        // test framework calls TearDown() once more after the last case.
        TearDown();
    }
}

TEST_F(PreviewSceneTest, OpaqueLayerNeedsNoMatte)
{
    // Matte 1 is black, so a matte painted over an opaque layer would be obvious.
    QSettings().setValue(FILTER_DIALOG_GROUP + "/" + PREVIEW_MATTE_STR, 1);
    Make(300, 240);
    const QImage shot = FirstPaint();
    EXPECT_EQ(At(shot, 300, 200), kLayer);
}

TEST_F(PreviewSceneTest, DocumentNameBelowTheImageOnly)
{
    Make(300, 240);
    QImage shot = FirstPaint();
    const QSize name = scene->GetNameSize();
    ASSERT_GT(name.height(), 0);
    // Counts nearly black pixels in the strip at the bottom centre where the name is drawn. The
    // surround (191) and the layer (red 40) both stay above the limit of 30, so only text counts.
    auto darkInBand = [&](const QImage& s) {
        int dark = 0;
        for (int y = 500 - name.height(); y < 500; ++y)
            for (int x = 400 - name.width() / 2; x < 400 + name.width() / 2; ++x)
                if (qRed(s.pixel(x, y)) < 30 && qBlue(s.pixel(x, y)) < 30) ++dark;
        return dark;
    };
    EXPECT_GT(darkInBand(shot), 0);

    // At zoom 2 the image reaches into the band: no name.
    view->setZoomLevel(2.0);
    // The image is now 480 pixels high and reaches down to row 489 of 500, leaving too little room
    // for the name.
    shot = Grab();
    EXPECT_EQ(darkInBand(shot), 0);
}

TEST_F(PreviewSceneTest, ErrorInAStepOpensOneBoxAndSuspendsPainting)
{
    Make(300, 240);
    // Zoom 2 renders at full resolution at once, and its source is read first in the step.
    view->setZoomLevel(2.0);
    Grab();
    // Injected after the grab, so that the paint succeeds and the step is the first to meet the
    // error.
    host->InjectResult(HostOp::ReadScaledInputPixelsImage, KvResult(KV_RESULT_OUT_OF_MEMORY));

    MessageBoxCatcher catcher;
    // Runs while the box is open, the one moment when a second error could open another box on top
    // of it.
    catcher.onBox = [this](QMessageBox*) {
        EXPECT_TRUE(scene->ErrorBoxShowing());
        // A second error while the box is open opens no second box.
        scene->showError(PreviewErrorException(KvResult(KV_RESULT_GENERAL_ERROR)));
    };
    scene->RunFilterStep1();
    // The box has come and gone by the time the step returns, so no events need to be run first.
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes[0].title, QStringLiteral("Silvane 3"));
    EXPECT_EQ(catcher.boxes[0].text,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(catcher.boxes[0].openAtOnce, 1);
    EXPECT_FALSE(scene->ErrorBoxShowing());
    EXPECT_TRUE(scene->PaintingSuspended());
    // The cause is removed here, so the missing frames below are due to the suspension and not to
    // another failed read.
    host->ClearInjectedResults();

    QSignalSpy painted(scene.get(), &Preview::CurrentRectangleChanged);
    Grab();
    Grab();
    EXPECT_EQ(painted.count(), 0);
    EXPECT_TRUE(scene->PaintingSuspended());

    // Changing a parameter lifts the suspension, and the next grab paints again.
    filter->parameters.SetParameter(KvKey("TEst"), 1);
    Grab();
    EXPECT_EQ(painted.count(), 1);
    EXPECT_FALSE(scene->PaintingSuspended());
    EXPECT_EQ(catcher.Count(), 1);
}

TEST_F(PreviewSceneTest, GeometryChangeResumesSuspendedPainting)
{
    Make(300, 240);
    view->setZoomLevel(2.0);
    Grab();
    host->InjectResult(HostOp::ReadScaledInputPixelsImage, KvResult(KV_RESULT_OUT_OF_MEMORY));
    MessageBoxCatcher catcher;
    scene->RunFilterStep1();
    ASSERT_EQ(catcher.Count(), 1);
    host->ClearInjectedResults();

    QSignalSpy painted(scene.get(), &Preview::CurrentRectangleChanged);
    Grab();
    EXPECT_EQ(painted.count(), 0);
    // No parameter is touched in this test, so the geometry change alone must bring painting back.
    scene->GeometryHasChanged();
    const QImage shot = Grab();
    EXPECT_EQ(painted.count(), 1);
    EXPECT_EQ(At(shot, 5, 5), kSurround);
}

TEST_F(PreviewSceneTest, ErrorReportedByAPassKeepsPainting)
{
    Make(300, 240);
    FirstPaint();
    MessageBoxCatcher catcher;
    // The signal is emitted by hand to stand for an error found by a running pass. It opens the
    // same box as a failing step, but the frame on screen is still usable, so painting goes on.
    emit scene->Renderer().renderingError(PreviewErrorException(KvResult(KV_RESULT_OUT_OF_MEMORY)));
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].text,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_FALSE(scene->PaintingSuspended());
    QSignalSpy painted(scene.get(), &Preview::CurrentRectangleChanged);
    Grab();
    EXPECT_EQ(painted.count(), 1);
}

TEST_F(PreviewSceneTest, ErrorInAPaintIsReportedAfterThePaint)
{
    Make(300, 240);
    // Injected before any paint, so the paint itself meets the error.
    host->InjectResult(HostOp::ReadScaledInputPixelsImage, KvResult(KV_RESULT_OUT_OF_MEMORY));
    MessageBoxCatcher catcher;
    view->setZoomLevel(1.0);
    Grab();
    EXPECT_TRUE(scene->PaintingSuspended());
    // Painting is suspended at once, but the box waits for the event loop, because opening it
    // inside a paint would run events in the middle of that paint.
    EXPECT_EQ(catcher.Count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return catcher.Count() > 0; }, 2000));
    EXPECT_EQ(catcher.Count(), 1);
}

TEST_F(PreviewSceneTest, StepsBeforeTheFirstPaintWait)
{
    Make(300, 240);
    view->setZoomLevel(1.0);
    scene->NewImage();
    QSettings().setValue(FILTER_DIALOG_GROUP + "/InvertTest/" + USE_PROGRESSIVE_PREVIEW_STR, false);
    QSignalSpy done(&scene->Renderer(), &TileRenderer::FullResCompleted);
    scene->RunFilterStep1();
    // Nothing has been painted since NewImage(), so the step must put itself off instead of
    // starting a pass.
    EXPECT_FALSE(scene->Renderer().ShouldDisplayProgress());
    // The event loop paints the view, and the retried step then renders.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));
}

TEST_F(PreviewSceneTest, SecondStepBeforeTheFirstPaintRetriesItself)
{
    Make(300, 240);
    view->setZoomLevel(1.0);
    scene->NewImage();
    // Progressive at zoom 1: only the second step renders at full resolution.
    QSignalSpy done(&scene->Renderer(), &TileRenderer::FullResCompleted);
    // If the retry ran the first step instead, it would render at the coarser progressive
    // resolution and this signal would not follow from it.
    scene->RunFilterStep2();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 20000));
}

}  // namespace
