/*
 * Checks the integer and double slider controls, each a slider and a spin box that show one value.
 * The Shown helper puts a control into an active window beside a second field and spies on its
 * signals. User input enters through either widget and leaves as ValueChanged, with AddUndoStep
 * once the edit is finished, while values pushed with SetValueWithKey must update both widgets in
 * silence. Most tests therefore count signals after one action, and clear the counts where setting
 * up could have added some.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "dialog/CustomSlider.h"
#include "dialog/SliderControl.h"
#include "dialog/SpinBoxes.h"
#include "framework/FilterParameters.h"

namespace {

// Two keys, so that tests can push a value under one the control does not own.
const int kKey = KvKey("CFsa");
const int kOtherKey = KvKey("CFsr");

// A control in a shown window, with spies on what it reports.
template <typename Control>
struct Shown {
    // The arguments are the ends of the range, passed on after key, label and tip. The window is
    // shown and activated because keyboard focus needs an active window, and the spies come last
    // so that nothing sent while setting up is counted.
    template <typename... A>
    explicit Shown(A... a) : window(std::make_unique<QWidget>())
    {
        control = new Control(kKey, QStringLiteral("Label"), QStringLiteral("Tip"), a...);
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(control);
        // A second field that can take the focus away from the spin box.
        other = new QLineEdit;
        other->setObjectName(QStringLiteral("Other"));
        layout->addWidget(other);
        window->resize(400, 120);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
        changed = std::make_unique<QSignalSpy>(control, &ParameterControl::ValueChanged);
        undo = std::make_unique<QSignalSpy>(control, &SliderControl::AddUndoStep);
    }
    void Clear()
    {
        changed->clear();
        undo->clear();
    }
    // Types `text` into the cleared field.
    void Type(const QString& text)
    {
        // Focus comes first, so that the edit begins as a user's would. With keyboard tracking
        // off, the typed text stays uncommitted until Return or the loss of focus.
        control->SpinBox()->setFocus();
        control->SpinBox()->Field()->clear();
        QTest::keyClicks(control->SpinBox(), text);
    }
    QVariant LastValue() const { return changed->isEmpty() ? QVariant() : changed->last().at(1); }

    // Owns the control and the other field as their parent widget, so the raw pointers live as
    // long as it does. The spies are declared later and so are destroyed before the control they
    // watch.
    std::unique_ptr<QWidget> window;
    Control* control;
    QLineEdit* other;
    std::unique_ptr<QSignalSpy> changed;
    std::unique_ptr<QSignalSpy> undo;
};

TEST(ParameterControls, NamedByTheirKeyAndReportThatKey)
{
    IntSliderControl i(kKey, "Amount", "How much", 0, 100);
    DoubleSliderControl d(kOtherKey, "Radius", "How far", 0.2, 5);
    EXPECT_EQ(i.objectName(), QStringLiteral("CFsa"));
    EXPECT_EQ(d.objectName(), QStringLiteral("CFsr"));
    EXPECT_EQ(i.GetKeys(), QVector<int>{kKey});
    EXPECT_EQ(i.Label()->text(), QStringLiteral("Amount"));
    EXPECT_EQ(i.toolTip(), QStringLiteral("How much"));
    EXPECT_EQ(i.Slider()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(i.SpinBox()->focusPolicy(), Qt::StrongFocus);
    // Without tracking, a half-typed number is not sent as a value; the typing tests below rest on
    // this.
    EXPECT_FALSE(i.SpinBox()->keyboardTracking());
    // The double slider has 1000 steps whatever the range, so one step of 0.2 to 5 is 0.0048.
    EXPECT_EQ(d.Slider()->maximum(), 1000);
    EXPECT_EQ(d.SpinBox()->decimals(), 2);
}

TEST(DoubleSliderControl, SliderPositionOneEmitsTheUnroundedValue)
{
    Shown<DoubleSliderControl> s(0.2, 5.0);
    s.control->Slider()->setValue(1);
    ASSERT_EQ(s.changed->count(), 1);
    EXPECT_EQ(s.changed->last().at(0).toInt(), kKey);
    // 0.2 + 4.8 * 1 / 1000
    EXPECT_DOUBLE_EQ(s.LastValue().toDouble(), 0.2048);
    // The field rounds 0.2048 to two decimals. Were that text fed back, the reported value would
    // become 0.20 and the slider would fall to 0; the next check shows that it stays at 1.
    EXPECT_EQ(s.control->SpinBox()->text(), QStringLiteral("0.20"));
    EXPECT_EQ(s.control->Slider()->value(), 1);
}

TEST(DoubleSliderControl, TypedValueCommitsOnReturn)
{
    Shown<DoubleSliderControl> s(1.0, 15.0);
    s.Type(QStringLiteral("8"));
    // Typing only moves the slider: (1000 / 14) * 7 = 500.
    EXPECT_EQ(s.changed->count(), 0);
    EXPECT_EQ(s.control->Slider()->value(), 500);
    QTest::keyClick(s.control->SpinBox(), Qt::Key_Return);
    ASSERT_EQ(s.changed->count(), 1);
    EXPECT_DOUBLE_EQ(s.LastValue().toDouble(), 8.0);
    EXPECT_EQ(s.control->Slider()->value(), 500);
    // A lower bound, as the test leaves open how many undo steps one Return makes.
    EXPECT_GE(s.undo->count(), 1);
}

TEST(DoubleSliderControl, NonNumbersMoveTheSliderToZero)
{
    Shown<DoubleSliderControl> s(-10.0, 10.0);
    s.control->SetValueWithKey(kKey, 5.0);
    // (5 + 10) / 20 * 1000 = 750.
    EXPECT_EQ(s.control->Slider()->value(), 750);
    // Text that is no number counts as 0, which lies in the middle of -10 to 10: (0 + 10) / 20 *
    // 1000 = 500.
    s.control->partialChange(QStringLiteral("x"));
    EXPECT_EQ(s.control->Slider()->value(), 500);
    s.control->partialChange(QString());
    EXPECT_EQ(s.control->Slider()->value(), 500);
    EXPECT_EQ(s.changed->count(), 0);
}

// The committed number is what both widgets must show after the field loses the focus; reports
// tells whether ValueChanged is sent for it.
struct FocusOutCase {
    int minimum, maximum, start;
    const char* typed;
    int committed;
    bool reports;
};

TEST(IntSliderControl, LeavingTheFieldClampsWhatWasTyped)
{
    // Too small a number rises to the minimum, so 5 becomes 20 in 20 to 100. An empty field also
    // ends at the minimum: 20 in the second row, 0 in the third.
    const FocusOutCase cases[] = {
        {20, 100, 50, "5", 20, true},
        {20, 100, 50, "", 20, true},
        {0, 100, 50, "", 0, true},
        {20, 100, 50, "70", 70, true},
        {20, 100, 20, "5", 20, false},  // the clamped number is the value already held
    };
    for (const FocusOutCase& c : cases) {
        Shown<IntSliderControl> s(c.minimum, c.maximum);
        s.control->SetValueWithKey(kKey, c.start);
        s.Type(QString::fromLatin1(c.typed));
        // Cleared after typing, so that the counts below belong to leaving the field alone.
        s.Clear();
        s.other->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(s.control->SpinBox()->value(), c.committed) << c.typed;
        EXPECT_EQ(s.control->Slider()->value(), c.committed) << c.typed;
        EXPECT_EQ(s.changed->count(), c.reports ? 1 : 0) << c.typed;
        if (c.reports) {
            EXPECT_EQ(s.LastValue().toInt(), c.committed) << c.typed;
        }
        // Leaving the field ends the edit even in the last row, where no value is reported.
        EXPECT_EQ(s.undo->count(), 1) << c.typed;
    }
}

TEST(IntSliderControl, ShiftStepsTenAndReleaseEndsTheEdit)
{
    Shown<IntSliderControl> s(0, 100);
    s.control->SetValueWithKey(kKey, 40);
    s.control->SpinBox()->setFocus();
    // Press and release are sent apart to show that the press changes the value, 40 to 50, and the
    // release adds the undo step.
    QTest::keyPress(s.control->SpinBox(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(s.control->SpinBox()->value(), 50);
    EXPECT_EQ(s.LastValue().toInt(), 50);
    EXPECT_EQ(s.undo->count(), 0);
    QTest::keyRelease(s.control->SpinBox(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(s.undo->count(), 1);

    // A click is a press and a release, so each of the two adds one undo step: 50 to 51, then with
    // Shift down to 41, three steps in all.
    QTest::keyClick(s.control->SpinBox(), Qt::Key_Up);
    EXPECT_EQ(s.control->SpinBox()->value(), 51);
    QTest::keyClick(s.control->SpinBox(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(s.control->SpinBox()->value(), 41);
    EXPECT_EQ(s.control->Slider()->value(), 41);
    EXPECT_EQ(s.undo->count(), 3);
}

TEST(IntSliderControl, AutoRepeatedStepsEndNoEdit)
{
    Shown<IntSliderControl> s(0, 100);
    s.control->SpinBox()->setFocus();
    // The last argument marks the release as auto-repeated, as sent while a key is held down.
    // Counting those would split one long step into many undo steps.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(s.control->SpinBox(), &repeat);
    EXPECT_EQ(s.undo->count(), 0);
    // The value is already at its minimum and no press came before, so the undo step depends on
    // the release and not on a change.
    QTest::keyRelease(s.control->SpinBox(), Qt::Key_PageDown);
    EXPECT_EQ(s.undo->count(), 1);
}

TEST(IntSliderControl, MouseReleasesEndTheEdit)
{
    Shown<IntSliderControl> s(0, 100);
    CustomSlider* slider = s.control->Slider();
    const QPoint middle = slider->rect().center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, middle);
    // The handle jumps under the pointer at once.
    ASSERT_GE(s.changed->count(), 1);
    // The tolerance allows for the width of the handle and the rounding of pixels to values.
    EXPECT_NEAR(s.LastValue().toInt(), 50, 3);
    EXPECT_EQ(s.undo->count(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_EQ(s.undo->count(), 1);

    // A release over the spin box ends an edit too, which takes the count from 1 to 2.
    QTest::mouseClick(s.control->SpinBox(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(s.undo->count(), 2);
}

TEST(IntSliderControl, SliderMoveReportsAndUpdatesTheField)
{
    Shown<IntSliderControl> s(20, 100);
    s.control->Slider()->setValue(64);
    ASSERT_EQ(s.changed->count(), 1);
    // The type is checked apart from the number, because toInt would also accept a double of 64.0.
    EXPECT_EQ(s.LastValue().metaType().id(), QMetaType::Int);
    EXPECT_EQ(s.LastValue().toInt(), 64);
    EXPECT_EQ(s.control->SpinBox()->value(), 64);
    // The whole number is selected, so that typing next replaces it.
    EXPECT_EQ(s.control->SpinBox()->Field()->selectedText(), QStringLiteral("64"));
}

TEST(SliderControls, PushedValuesAreShownWithoutReport)
{
    Shown<IntSliderControl> i(0, 100);
    i.control->SetValueWithKey(kKey, 42);
    EXPECT_EQ(i.control->Slider()->value(), 42);
    EXPECT_EQ(i.control->SpinBox()->value(), 42);
    // A foreign key must leave the 42 in place.
    i.control->SetValueWithKey(kOtherKey, 7);
    EXPECT_EQ(i.control->SpinBox()->value(), 42);
    EXPECT_EQ(i.changed->count(), 0);

    Shown<DoubleSliderControl> d(0.2, 5.0);
    d.control->SetValueWithKey(kKey, 2.6);
    // (2.6 - 0.2) / 4.8 * 1000 = 500.
    EXPECT_EQ(d.control->Slider()->value(), 500);
    EXPECT_DOUBLE_EQ(d.control->SpinBox()->value(), 2.6);
    d.control->SetValueWithKey(kOtherKey, 1.0);
    EXPECT_DOUBLE_EQ(d.control->SpinBox()->value(), 2.6);
    EXPECT_EQ(d.changed->count(), 0);
    EXPECT_EQ(d.undo->count(), 0);
}

TEST(SliderControls, WheelActsOnlyOverTheWidget)
{
    Shown<IntSliderControl> s(0, 100);
    s.control->SetValueWithKey(kKey, 10);
    IntSpinBox* box = s.control->SpinBox();
    // The focus is moved away first, so that the check below shows the wheel step itself bringing
    // it to the box. Clearing follows, since a change of focus can add an undo step.
    s.other->setFocus();
    s.Clear();
    // One notch up, 120, sent straight to the widget with a position of the test's choice, which
    // may lie outside it. Returns whether the widget accepted it.
    auto wheel = [](QWidget* w, QPoint at) {
        QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        return e.isAccepted();
    };
    EXPECT_FALSE(wheel(box, QPoint(-5, -5)));
    EXPECT_EQ(box->value(), 10);
    wheel(box, box->rect().center());
    EXPECT_EQ(box->value(), 11);
    EXPECT_TRUE(box->hasFocus());
    // A wheel step is no finished edit.
    EXPECT_EQ(s.undo->count(), 0);

    // The slider keeps the same rule: a position outside leaves the 11 unchanged.
    EXPECT_FALSE(wheel(s.control->Slider(), QPoint(-5, -5)));
    EXPECT_EQ(s.control->Slider()->value(), 11);
}

TEST(NumericFields, UndoKeysGoToTheWindowNotToTheField)
{
    // The range reaches 1000 so that 123 can be typed.
    Shown<IntSliderControl> s(0, 1000);
    int undos = 0;
    int redos = 0;
    // A line edit normally claims the undo and redo keys for its own text before a shortcut sees
    // them. The shortcuts belong to the window and are deleted with it.
    auto* undo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), s.window.get());
    auto* redo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Y")), s.window.get());
    QObject::connect(undo, &QShortcut::activated, [&] { ++undos; });
    QObject::connect(redo, &QShortcut::activated, [&] { ++redos; });
    s.Type(QStringLiteral("12"));
    QTest::keyClicks(s.control->SpinBox(), QStringLiteral("3"));
    ASSERT_EQ(s.control->SpinBox()->Field()->text(), QStringLiteral("123"));
    // The field has typed text of its own to undo by now, so the unchanged 123 at the end shows
    // that it left both keys alone.
    QTest::keyClick(s.control->SpinBox(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(s.control->SpinBox(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);
    EXPECT_EQ(s.control->SpinBox()->Field()->text(), QStringLiteral("123"));
}

}  // namespace
