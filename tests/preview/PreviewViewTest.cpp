/*
 * Drives a PreviewView with synthetic key, mouse and wheel events and checks the zoom, scroll
 * position, cursor and signals that result. SceneFixture supplies the view and its scene, and the
 * tests that use them call Make() first. Mouse and wheel events go to the viewport, while keys go
 * to the view itself. Positions pass through mapFromScene and mapToScene, so a test can name a
 * point of the image and see where it lands after a zoom. Tests whose outcome may depend on the
 * real mouse pointer place it first and skip themselves where the platform refuses.
 */
#include <QCursor>
#include <QKeyEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QScrollBar>
#include <QWheelEvent>

#include "tests/preview/SceneFixture.h"

namespace {

class PreviewViewTest : public SceneFixture {
protected:
    void Key(QEvent::Type type, int key, bool autoRepeat = false)
    {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(view.get(), &e);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // In a Qt scroll area the viewport receives the mouse events, and positions are in its
        // coordinates.
        SendMouse(view->viewport(), type, at, button, buttons);
    }
    void Click(QPoint from, QPoint to)
    {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Follows Qt's convention: a move names no button of its own but lists those held, and a
        // release no longer lists the released one.
        Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    static QImage CursorImage(const char* name)
    {
        return QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_%1_16_cursor.png").arg(name)).toImage();
    }
    double Zoom() const { return scene->GetZoomFactor(); }
};

TEST_F(PreviewViewTest, ZoomSteps)
{
    const struct {
        // Between two levels a step goes to the nearest level in its direction, so 0.3 gives
        // 0.3333 or 0.25. Outside the range both directions return the limit: 40 gives 32 and
        // 0.005 gives 0.01.
        double from, in, out;
    } cases[] = {{1, 2, 0.6667}, {1.5, 2, 1}, {32, 32, 16}, {40, 32, 32}, {0.005, 0.01, 0.01},
                 {0.01, 0.015, 0.01}, {0.6667, 1, 0.5}, {0.3, 0.3333, 0.25}, {100, 32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_DOUBLE_EQ(PreviewView::ZoomStepIn(c.from), c.in);
        EXPECT_DOUBLE_EQ(PreviewView::ZoomStepOut(c.from), c.out);
    }
}

TEST_F(PreviewViewTest, ZoomInAndOutScaleTheViewAndAnnounceIt)
{
    Make(1000, 800);
    view->setZoomLevel(1.0);
    QSignalSpy changed(view.get(), &PreviewView::geometryChanged);
    view->ZoomIn();
    EXPECT_DOUBLE_EQ(Zoom(), 2.0);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 2.0);
    EXPECT_DOUBLE_EQ(view->transform().m22(), 2.0);
    view->ZoomOut();
    view->ZoomOut();
    EXPECT_DOUBLE_EQ(Zoom(), 0.6667);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 0.6667);
    // Below the smallest level, so the zoom is raised to 0.01, and the next step up from there is
    // 0.015.
    view->setZoomLevel(0.005);
    EXPECT_DOUBLE_EQ(Zoom(), 0.01);
    view->ZoomIn();
    EXPECT_DOUBLE_EQ(Zoom(), 0.015);
    view->ZoomOneToOne();
    EXPECT_DOUBLE_EQ(Zoom(), 1.0);
    // Each step announces itself; the scrolling it causes may announce more.
    ASSERT_GE(changed.count(), 6);
    for (const auto& args : changed) EXPECT_EQ(args[0].value<RedrawReason>(), RedrawViewChanged);
}

TEST_F(PreviewViewTest, FitUsesTheViewAndTheNameHeight)
{
    Make(4000, 3000);
    const int nameHeight = scene->GetNameSize().height();
    ASSERT_GT(nameHeight, 0);
    // The view widget (frame included) is 820 x (610 + name height): min(1, 800 / 4000, 585 / 3000).
    view->resize(820, 610 + nameHeight);
    view->ZoomFit();
    // The width allows 800 / 4000 = 0.2 and the height 585 / 3000 = 0.195, and the smaller wins.
    // The margins are 20 pixels in width, and 25 plus the name height in height.
    EXPECT_NEAR(Zoom(), 0.195, 1e-12);
    EXPECT_NEAR(view->transform().m11(), 0.195, 1e-12);
    EXPECT_DOUBLE_EQ(view->transform().dx(), 0.0);
}

TEST_F(PreviewViewTest, FitNeverEnlarges)
{
    Make(50, 40);
    view->ZoomFit();
    EXPECT_DOUBLE_EQ(Zoom(), 1.0);
}

TEST_F(PreviewViewTest, ToolsKeysAndCursors)
{
    Make(300, 240);
    const QImage zoomIn = CursorImage("in");
    const QImage zoomOut = CursorImage("out");
    // A resource that fails to load gives a null image, and comparing cursors with that would
    // prove nothing.
    ASSERT_FALSE(zoomIn.isNull());
    ASSERT_FALSE(zoomOut.isNull());
    ASSERT_NE(zoomIn, zoomOut);

    enum Action { HandTool, ZoomTool, CtrlDown, CtrlUp, AltDown, AltUp, AltDownRepeat, SpaceDown, SpaceUp };
    const struct {
        Action action;
        // Tool 1 is the hand and 2 the zoom tool. Cursor 1 is the open hand, 2 the zoom-in glass
        // and 3 the zoom-out glass. The keys change the cursor but leave the tool alone.
        int tool, cursor;
    } steps[] = {
        {HandTool, 1, 1},  {CtrlDown, 1, 2},      {CtrlUp, 1, 1},    {AltDown, 1, 3},   {AltUp, 1, 1},
        {AltDownRepeat, 1, 1}, {SpaceDown, 1, 1}, {SpaceUp, 1, 1},   {ZoomTool, 2, 2},  {AltDown, 2, 3},
        {AltUp, 2, 2},     {CtrlDown, 2, 2},      {CtrlUp, 2, 2},    {SpaceDown, 2, 1}, {SpaceUp, 2, 2},
        {AltDown, 2, 3},   {SpaceDown, 2, 1},     {SpaceUp, 2, 2},   {HandTool, 1, 1},
    };
    int index = 0;
    // The steps share one view, so their order matters. An auto-repeated Alt press changes
    // nothing. Space shows the hand even after an Alt press, and its release brings back the
    // zoom-in cursor, not the zoom-out one shown before.
    for (const auto& s : steps) {
        SCOPED_TRACE(index++);
        switch (s.action) {
        case HandTool: view->useHandDrag(); break;
        case ZoomTool: view->useZoomTool(); break;
        case CtrlDown: Key(QEvent::KeyPress, Qt::Key_Control); break;
        case CtrlUp: Key(QEvent::KeyRelease, Qt::Key_Control); break;
        case AltDown: Key(QEvent::KeyPress, Qt::Key_Alt); break;
        case AltUp: Key(QEvent::KeyRelease, Qt::Key_Alt); break;
        case AltDownRepeat: Key(QEvent::KeyPress, Qt::Key_Alt, true); break;
        case SpaceDown: view->spacePressed(); break;
        case SpaceUp: view->spaceReleased(); break;
        }
        EXPECT_EQ(view->GetToolMode(), s.tool);
        // Stops at the first wrong cursor, since later steps start from this state.
        ASSERT_EQ(view->GetCursorMode(), s.cursor);
        const QCursor cursor = view->viewport()->cursor();
        if (s.cursor == 1) {
            EXPECT_EQ(cursor.shape(), Qt::OpenHandCursor);
            EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
        } else {
            EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
            EXPECT_EQ(cursor.hotSpot(), QPoint(6, 5));
            EXPECT_EQ(cursor.pixmap().toImage(), s.cursor == 2 ? zoomIn : zoomOut);
            EXPECT_EQ(view->dragMode(), QGraphicsView::NoDrag);
        }
    }
}

TEST_F(PreviewViewTest, SmallZoomDragIsOneStepAboutItsCorner)
{
    Make(1000, 800);
    view->setZoomLevel(1.0);
    view->useZoomTool();
    const QPoint from = view->mapFromScene(QPointF(300, 280));
    QSignalSpy changed(view.get(), &PreviewView::geometryChanged);
    // A 4 x 4 drag is treated as a click and steps from 1 to 2. Framing so small an area would
    // zoom in much further.
    Click(from, from + QPoint(4, 4));
    EXPECT_FALSE(view->IsDragging());
    EXPECT_DOUBLE_EQ(Zoom(), 2.0);
    EXPECT_GE(changed.count(), 1);
    // The view is centred on the drag's top-left corner.
    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(centre.x(), 300, 1.0);
    EXPECT_NEAR(centre.y(), 280, 1.0);
}

TEST_F(PreviewViewTest, ZoomDragFramesTheArea)
{
    Make(300, 240, PixelOrganization::RGB(), 255, QSize(400, 400));
    view->setZoomLevel(1.0);
    view->useZoomTool();
    const QPoint from = view->mapFromScene(QPointF(50, 40));
    const QPoint to = view->mapFromScene(QPointF(150, 140));
    Click(from, to);
    // min(view width / 100, view height / 100) with the view's own size.
    EXPECT_NEAR(Zoom(), std::min(view->width(), view->height()) / 100.0, 1e-9);
    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(centre.x(), 100, 1.0);
    EXPECT_NEAR(centre.y(), 90, 1.0);
}

TEST_F(PreviewViewTest, DragFrameMarchesInBlackAndWhite)
{
    Make(1000, 800);
    view->setZoomLevel(1.0);
    view->useZoomTool();
    const QPoint from(100, 100);
    const QPoint to(200, 180);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // No move event is sent by hand, so the far corner of the frame has to follow the real
    // pointer.
    QCursor::setPos(view->mapToGlobal(to));
    if (view->mapFromGlobal(QCursor::pos()) != to) GTEST_SKIP() << "the platform cannot place the cursor";
    const QImage shot = Grab();
    const QRgb black = Rgb(0, 0, 0);
    const QRgb white = Rgb(255, 255, 255);
    // Every pixel of the frame is a black or a white dash, and both kinds are there on each side.
    auto side = [&](QPoint a, QPoint b) {
        int blacks = 0, whites = 0;
        // A unit step along one axis. The two ends must share a row or a column, or the walk would
        // miss its end; stopping at b + step includes b itself.
        const QPoint step((b.x() > a.x()) - (b.x() < a.x()), (b.y() > a.y()) - (b.y() < a.y()));
        for (QPoint p = a; p != b + step; p += step) {
            const QRgb c = At(shot, p.x(), p.y());
            blacks += c == black;
            whites += c == white;
            EXPECT_TRUE(c == black || c == white) << p.x() << "," << p.y();
        }
        EXPECT_GT(blacks, 10);
        EXPECT_GT(whites, 10);
    };
    side(QPoint(from.x(), from.y()), QPoint(to.x(), from.y()));
    side(QPoint(from.x(), to.y()), QPoint(to.x(), to.y()));
    side(QPoint(from.x(), from.y()), QPoint(from.x(), to.y()));
    side(QPoint(to.x(), from.y()), QPoint(to.x(), to.y()));
    // The midpoint of the area has neither dash colour: the frame is an outline and does not cover
    // what lies inside it.
    EXPECT_EQ(At(shot, 150, 140), Rgb(40, 80, 120));
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->IsDragging());
}

TEST_F(PreviewViewTest, WheelZoomsAboutTheCursor)
{
    Make(1000, 800);
    view->setZoomLevel(1.0);
    const QPoint at(200, 150);  // in the viewport, where the scene is drawn
    QCursor::setPos(view->viewport()->mapToGlobal(at));
    if (view->viewport()->mapFromGlobal(QCursor::pos()) != at) GTEST_SKIP() << "the platform cannot place the cursor";
    const QPointF under = view->mapToScene(at);
    auto wheel = [&](int delta) {
        // The event's two positions name the same point, where the pointer also stands, so the
        // result does not depend on which of them the view uses.
        QWheelEvent e(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    QSignalSpy changed(view.get(), &PreviewView::geometryChanged);
    wheel(120);
    // A notch of 120 multiplies the zoom by 1 / 0.9 and one of -120 by 0.9, so the wheel is not
    // bound to the levels used by ZoomIn().
    EXPECT_DOUBLE_EQ(Zoom(), 1.0 * (1.0 / 0.9));
    EXPECT_GE(changed.count(), 1);
    QPointF now = view->mapToScene(at);
    EXPECT_NEAR(now.x(), under.x(), 1.0);
    EXPECT_NEAR(now.y(), under.y(), 1.0);
    wheel(-120);
    wheel(-120);
    EXPECT_NEAR(Zoom(), 0.9, 1e-12);
    now = view->mapToScene(at);
    // At zoom 0.9 one screen pixel covers 1.11 scene units, so scrolling in whole pixels can
    // already exceed the earlier limit of 1.0.
    EXPECT_NEAR(now.x(), under.x(), 1.5);
    EXPECT_NEAR(now.y(), under.y(), 1.5);
}

TEST_F(PreviewViewTest, WheelKeepsThePointUnderTheCursorWithScrollBarsShowing)
{
    Make(1000, 800);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setZoomLevel(2.0);
    // Lets the scroll bars be laid out before their sizes are read.
    QCoreApplication::processEvents();
    ASSERT_GT(view->verticalScrollBar()->width(), 8);
    // With more than 8 pixels lost to the bar, the viewport's centre is over 4 pixels from the
    // view's. At zoom 2.22 that is over 1.8 scene units, so mixing up the two would break the
    // tolerance of 1.0 below.
    ASSERT_LT(view->viewport()->width(), view->width() - 8);
    const QPoint global = view->viewport()->mapToGlobal(QPoint(150, 120));
    QCursor::setPos(global);
    if (QCursor::pos() != global) GTEST_SKIP() << "the platform cannot place the cursor";
    // Maps from the fixed global point on each call, so the answer holds even if the viewport has
    // moved inside the view.
    const auto underCursor = [&] { return view->mapToScene(view->viewport()->mapFromGlobal(global)); };
    const QPointF under = underCursor();
    const double zooms[] = {2.0 * (1.0 / 0.9), 2.0, 2.0 * 0.9};
    int step = 0;
    for (const int delta : {120, -120, -120}) {
        QWheelEvent e(QPointF(view->viewport()->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
        EXPECT_NEAR(Zoom(), zooms[step++], 1e-12);
        const QPointF now = underCursor();
        // Within the rounding of the scroll bars to whole pixels of the zoomed image.
        EXPECT_NEAR(now.x(), under.x(), 1.0) << step;
        EXPECT_NEAR(now.y(), under.y(), 1.0) << step;
    }
}

TEST_F(PreviewViewTest, DragPointsStayOnTheImage)
{
    Make(300, 240);
    view->setZoomLevel(1.0);
    view->useZoomTool();
    const QRect image = view->mapFromScene(view->sceneRect()).boundingRect();
    // The small image leaves an empty margin in the viewport, and this press falls in it. The drag
    // still starts, with its first corner moved onto the image.
    Mouse(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(view->IsDragging());
    QPoint p0, p1;
    view->GetGoodDragPoints(p0, p1);
    EXPECT_EQ(p0, image.topLeft());
    // Beyond the opposite corner of the image, so the frame covers all of it once both ends are
    // pulled in.
    Mouse(QEvent::MouseButtonRelease, QPoint(795, 495), Qt::LeftButton, Qt::NoButton);
    // The whole image was framed: it fits the view again.
    EXPECT_FALSE(view->IsDragging());
    const QRect after = view->mapFromScene(view->sceneRect()).boundingRect();
    EXPECT_GE(after.width(), image.width());
}

TEST_F(PreviewViewTest, OptionClickZoomsOut)
{
    Make(300, 240);
    view->setZoomLevel(2.0);
    view->useZoomTool();
    Key(QEvent::KeyPress, Qt::Key_Alt);
    const QPoint at = view->mapFromScene(QPointF(60, 50));
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // One level down from 2: with Alt held, a click goes down the levels instead of up.
    EXPECT_DOUBLE_EQ(Zoom(), 1.0);
}

TEST_F(PreviewViewTest, OptionZoomsOutOnAnyReleaseWithTheLeftButtonUp)
{
    Make(300, 240);
    view->useZoomTool();
    // Pressed once and not released, so Alt counts as held in both cases. No mouse press is sent,
    // which leaves the release alone to decide.
    Key(QEvent::KeyPress, Qt::Key_Alt);
    const QPoint at = view->mapFromScene(QPointF(60, 50));
    struct Case {
        Qt::MouseButton released;
        Qt::MouseButtons stillDown;
        double zoom;
    };
    const Case cases[] = {
        {Qt::RightButton, Qt::NoButton, 1.0},
        {Qt::RightButton, Qt::LeftButton, 2.0},  // the left button is still held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // The first case changes the zoom, so each case starts again from 2.
        view->setZoomLevel(2.0);
        Mouse(QEvent::MouseButtonRelease, at, c.released, c.stillDown);
        EXPECT_DOUBLE_EQ(Zoom(), c.zoom);
    }
}

TEST_F(PreviewViewTest, ShowOriginalWhilePressed)
{
    Make(300, 240);
    view->setZoomLevel(1.0);
    for (int tool : {1, 2}) {
        SCOPED_TRACE(tool);
        tool == 1 ? view->useHandDrag() : view->useZoomTool();
        const QPoint at = view->mapFromScene(QPointF(150, 120));
        // A click with the zoom tool also zooms, so the level is put back to 1 before each click
        // and the point stays on the image.
        view->setZoomLevel(1.0);
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(scene->GetShowOriginal());
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(scene->GetShowOriginal());

        // Held by the dialog: the release leaves the original shown.
        view->setZoomLevel(1.0);
        // While this flag is set a click must not end what the dialog began, so the release skips
        // hiding the original.
        view->originalHeld = true;
        scene->setShowOriginal(true);
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(scene->GetShowOriginal());
        view->originalHeld = false;
        scene->setShowOriginal(false);
    }
    // Other buttons leave it alone.
    view->useHandDrag();
    Mouse(QEvent::MouseButtonPress, QPoint(400, 250), Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(scene->GetShowOriginal());
    Mouse(QEvent::MouseButtonRelease, QPoint(400, 250), Qt::RightButton, Qt::NoButton);
}

TEST_F(PreviewViewTest, RecentreAndResizeMarkTheGeometry)
{
    Make(1000, 800);
    view->setZoomLevel(4.0);
    QSignalSpy changed(view.get(), &PreviewView::geometryChanged);
    // The arguments are fractions of the image: 0.25 of 1000 is 250 and 0.75 of 800 is 600.
    view->recenterView(0.25, 0.75);
    ASSERT_GE(changed.count(), 1);
    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(centre.x(), 250, 1.0);
    EXPECT_NEAR(centre.y(), 600, 1.0);
    // The visible rectangle is announced when the view is painted, so Grab() is what brings the
    // single signal.
    QSignalSpy footprint(scene.get(), &Preview::CurrentRectangleChanged);
    Grab();
    ASSERT_EQ(footprint.count(), 1);
    const QRectF v = footprint[0][0].toRectF();
    EXPECT_NEAR(v.center().x(), 250, 1.0);
    EXPECT_NEAR(v.center().y(), 600, 1.0);
    // In scene units: 200 at zoom 4 are 800 pixels of viewport.
    EXPECT_NEAR(v.width(), 200, 1.0);

    // Drops the signals caused by the recentring, so that the count below belongs to the resize.
    changed.clear();
    view->resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(changed.count(), 1);
}

}  // namespace
