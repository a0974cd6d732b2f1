/*
 * Drives the colour controls with a faked screen and an in-memory host, and checks what they
 * report, when they ask for an undo step and how the recent colours change. The history is static
 * and shared: the first control loads it from QSettings, and the last one destroyed saves and
 * frees it. The fixture therefore clears the stored colours and insists on a reference count of
 * zero before a test starts. Eyedropper tests set the fake screen's colour, then send mouse events
 * that make the control read it.
 */
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

#include "dialog/ColorControl.h"
#include "platform/screen/ScreenColor.h"
#include "tests/dialog/ControlTestSupport.h"

namespace {

const int kInk = KvKey("BW1c");

// Every screen read answers the colour the test sets.
class FakeScreen {
public:
    FakeScreen()
    {
        // The sampler captures this object, so it must be taken out again before the object dies;
        // the destructor does that by putting the previous one back.
        previous = ScreenColor::SetSampler([this](const QPoint&) { return color; });
    }
    ~FakeScreen() { ScreenColor::SetSampler(previous); }
    QRgb color = qRgb(0, 0, 0);

private:
    ScreenColor::Sampler previous;
};

// Components must lie within 0 to 255; the casts would wrap a larger number, 256 becoming 0.
KvColor Rgb(int r, int g, int b)
{
    KvColor c;
    c.SetRGB(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
    return c;
}

// Newest colour first. Needs a living ColorControl, because the history is null without one.
QStringList HistoryTexts()
{
    QStringList texts;
    for (int i = 0; i < ColorHistory::Size; ++i) texts << ColorControl::history->GetRecentColor(i).GetComponentsAsText();
    return texts;
}

// Delivers the event straight to the widget, whatever lies under the real pointer. A release
// carries no pressed button, as Qt reports it after the button has gone up.
void SendMouse(QWidget* w, QEvent::Type type)
{
    QMouseEvent e(type, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class ColorControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove("ColorHistory");
        // A control left over from another test would keep its history alive, and the next control
        // would not load the stored one.
        ASSERT_EQ(ColorControl::RefCounter, 0);
    }
    LiveFilter live;
    FakeScreen screen;
};

TEST_F(ColorControls, TheMenuOffersTheEyedropperOnlyWhenAsked)
{
    const QStringList withEyedropper = {"Eyedropper", "", "Foreground Color", "Background Color", "", "Black",
                                        "White", "", "History 0", "History 1", "History 2", "History 3",
                                        "History 4", "History 5"};
    for (bool offered : {true, false}) {
        ColorControl control(kInk, "Ink", "tip", offered);
        QStringList texts;
        for (QAction* a : control.Menu()->actions()) texts << (a->isSeparator() ? QString() : a->text());
        // Without the eyedropper only its entry goes. The separator below it stays, so the
        // expected list then begins with an empty text.
        EXPECT_EQ(texts, offered ? withEyedropper : withEyedropper.mid(1));
    }
    // The pictures come from the dialog library's own resources.
    for (const char* picture : {":/icons/eyedropper_16_normal.png", ":/icons/color_picker_menu_16_normal.png",
                                ":/icons/eyedropper_white_16_normal.png"})
        EXPECT_FALSE(QPixmap(picture).isNull()) << picture;
}

TEST_F(ColorControls, FixedColoursAreReportedAndLeaveTheHistory)
{
    ColorControl control(kInk, "Ink", "tip", true);
    const QStringList before = HistoryTexts();
    QStringList order;
    // Both signals write into one list, so the test sees that the value comes before its undo
    // step.
    QObject::connect(&control, &ParameterControl::ValueChanged, [&](int, QVariant v) { order << v.toString(); });
    QObject::connect(&control, &ColorControl::AddUndoStep, [&] { order << "undo"; });
    control.BlackSelected();
    control.ForegroundSelected();  // the host's foreground, 170 gray in the test host
    EXPECT_EQ(order, (QStringList{"RGB: 0 0 0 ", "undo", "RGB: 170 170 170 ", "undo"}));
    EXPECT_EQ(HistoryTexts(), before);
}

TEST_F(ColorControls, PickedColoursShiftTheHistoryWithoutMergingRepeats)
{
    ColorControl control(kInk, "Ink", "tip", true);
    // Fills the six places with 5, 4, 3, 2, 1, 0, newest first. The two equal picks below then
    // push out 1 and 0.
    for (int i = 0; i < 6; ++i) ColorControl::history->AddColorToHistory(Rgb(i, i, i));
    screen.color = qRgb(9, 8, 7);
    for (int pick = 0; pick < 2; ++pick) {
        // A release ends the pick, so the eyedropper has to be chosen anew for the second round.
        control.EyedropperSelected();
        SendMouse(control.Swatch(), QEvent::MouseButtonPress);
        SendMouse(control.Swatch(), QEvent::MouseButtonRelease);
    }
    EXPECT_EQ(HistoryTexts(), (QStringList{"RGB: 9 8 7 ", "RGB: 9 8 7 ", "RGB: 5 5 5 ", "RGB: 4 4 4 ",
                                           "RGB: 3 3 3 ", "RGB: 2 2 2 "}));
}

TEST_F(ColorControls, TheHistoryIsLoadedByTheFirstControlAndSavedByTheLast)
{
    {
        QSettings s;
        s.setValue("ColorHistory/0", "CMYK: 0 255 255 255 ");
        s.setValue("ColorHistory/1", "RGB: 1 2 3 ");
        s.setValue("ColorHistory/2", "nonsense");
    }
    auto first = std::make_unique<ColorControl>(kInk, "Ink", "tip", true);
    auto second = std::make_unique<ColorControl>(KvKey("BW2c"), "Ink 2", "tip", false);
    EXPECT_EQ(ColorControl::RefCounter, 2);
    const KvColor cmyk = ColorControl::history->GetRecentColor(0);
    // The stored colour keeps its CMYK space and is not turned into RGB on loading.
    EXPECT_EQ(cmyk.Space(), COLOR_SPACE_CMYK);
    // The unreadable entry 2 and the missing entry 3 both become the default gray of 192.
    EXPECT_EQ(HistoryTexts().mid(1, 3), (QStringList{"RGB: 1 2 3 ", "RGB: 192 192 192 ", "RGB: 192 192 192 "}));
    ColorControl::history->AddColorToHistory(Rgb(10, 20, 30));

    first.reset();
    EXPECT_EQ(QSettings().value("ColorHistory/0").toString(), "CMYK: 0 255 255 255 ");  // not yet saved
    second.reset();
    EXPECT_FALSE(ColorControl::history);
    QSettings s;
    EXPECT_EQ(s.value("ColorHistory/0").toString(), "RGB: 10 20 30 ");
    // The added colour moved the loaded ones down by one place before saving.
    EXPECT_EQ(s.value("ColorHistory/1").toString(), "CMYK: 0 255 255 255 ");
    EXPECT_EQ(s.value("ColorHistory/5").toString(), "RGB: 192 192 192 ");
}

TEST_F(ColorControls, TheEyedropperFollowsThePointerAndReportsOnRelease)
{
    ColorControl control(kInk, "Ink", "tip", true);
    control.show();
    // A separate window receives the mouse events, to show that the eyedropper catches them
    // outside its own control as well.
    QWidget elsewhere;
    elsewhere.show();
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    control.EyedropperSelected();
    ASSERT_TRUE(control.EyedropperActive());

    screen.color = qRgb(40, 50, 60);
    SendMouse(&elsewhere, QEvent::MouseButtonPress);
    SendMouse(&elsewhere, QEvent::MouseMove);
    // While the button is down the control shows the colour under the pointer but does not report
    // it yet.
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), "RGB: 40 50 60 ");
    EXPECT_EQ(values.count(), 0);

    // A new colour before the release proves that the release reads the screen again and does not
    // reuse the colour of the last move.
    screen.color = qRgb(70, 80, 90);
    SendMouse(&elsewhere, QEvent::MouseButtonRelease);
    EXPECT_FALSE(control.EyedropperActive());
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(1).toString(), "RGB: 70 80 90 ");
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), "RGB: 70 80 90 ");
    // The history entry's icon shows the picked colour.
    const QImage icon = control.Menu()->actions().last()->icon().pixmap(16, 16).toImage();
    EXPECT_FALSE(icon.isNull());
    const QImage newest = control.findChild<QAction*>("history0")->icon().pixmap(16, 16).toImage();
    // Sampled from the middle outwards: the picked colour, a white ring one pixel in, and a black
    // edge.
    EXPECT_EQ(newest.pixelColor(8, 8), QColor(70, 80, 90));
    EXPECT_EQ(newest.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(newest.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(ColorControls, PushedValuesShowWithoutReporting)
{
    ColorControl control(kInk, "Ink", "tip", true);
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    control.SetValueWithKey(kInk, "RGB: 1 2 3 ");
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), "RGB: 1 2 3 ");
    // An empty text shows the default gray.
    control.SetValueWithKey(kInk, "");
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), "RGB: 192 192 192 ");
    // A value for another key is ignored, so the gray stays.
    control.SetValueWithKey(KvKey("BW2c"), "RGB: 9 9 9 ");
    EXPECT_EQ(control.GetSelectedColor().GetComponentsAsText(), "RGB: 192 192 192 ");
    EXPECT_EQ(values.count(), 0);
}

TEST_F(ColorControls, TheHostPickerFeedsTheHistoryUnlessCancelled)
{
    ColorControl control(kInk, "Ink", "tip", true);
    control.show();
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    // In the test host 1 stands for a cancelled picker and 0 for a chosen colour.
    live.host.answers.pickResult = 1;
    QTest::mouseClick(control.Swatch(), Qt::LeftButton);
    EXPECT_EQ(values.count(), 0);
    live.host.answers.pickResult = 0;
    live.host.answers.pickedColor = {{12, 34, 56, 0}};
    QTest::mouseClick(control.Swatch(), Qt::LeftButton);
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(1).toString(), "RGB: 12 34 56 ");
    EXPECT_EQ(ColorControl::history->GetRecentColor(0).GetComponentsAsText(), "RGB: 12 34 56 ");
}

TEST_F(ColorControls, APointPickerReadsOnlyOverThePreview)
{
    ColorPickButton button(1);
    QSignalSpy original(&button, &ColorPickButton::ChangeShowOriginal);
    QSignalSpy picked(&button, &ColorPickButton::colorSelected);
    // Starting a pick asks for the original image, and the release that ends it asks for the
    // filtered one again, which makes the two signals counted below.
    button.GetColor();
    EXPECT_TRUE(button.Picking());
    QWidget elsewhere;
    elsewhere.show();
    SendMouse(&elsewhere, QEvent::MouseButtonRelease);
    EXPECT_FALSE(button.Picking());
    ASSERT_EQ(original.count(), 2);
    EXPECT_TRUE(original.at(0).at(0).toBool());
    EXPECT_FALSE(original.at(1).at(0).toBool());
    // The release hit a widget that is not the preview, so the pick ends without a colour.
    EXPECT_EQ(picked.count(), 0);
}

TEST(ScreenColor, TheGrabStaysInsideTheScreens)
{
    // Points far outside every screen read the nearest pixel, never outside the grab.
    for (const QPoint p : {QPoint(-100000, -100000), QPoint(100000, 5), QPoint(0, 0)}) {
        const QRgb rgb = ScreenColor::GrabPixel(p);
        // Only the alpha can be checked, since the colour depends on what the screen shows.
        EXPECT_EQ(qAlpha(rgb), 255);
    }
}

}  // namespace
