/*
 * Drives the checkbox, list box, wheel-less combo box and random seed controls through their
 * widgets and records the signals they send. ValueChanged carries a key and a value, while
 * AddUndoStep marks an edit the user has finished. The tests mostly check which of the two follows
 * an action, since a click, a choice, a left field and a pushed value each report differently.
 */
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "dialog/CheckboxControl.h"
#include "dialog/ComboNoWheel.h"
#include "dialog/ListBoxControl.h"
#include "dialog/RandomSeedControl.h"
#include "tests/dialog/ControlTestSupport.h"

namespace {

const int kFormat = KvKey("CGff");
const int kSeed = KvKey("RndS");

TEST(CheckboxControl, AClickReportsTheStateThenAnUndoStep)
{
    CheckboxControl control(KvKey("CFsl"), "Show Strip Tab", "tip");
    EXPECT_EQ(control.objectName(), "CFsl");
    EXPECT_EQ(control.GetKeys(), QVector<int>{KvKey("CFsl")});
    // Both signals write to one list, because their order matters and two separate spies would
    // show just the counts.
    QStringList order;
    QObject::connect(&control, &ParameterControl::ValueChanged,
                     [&](int k, QVariant v) { order << QString("value %1 %2").arg(KvKeyText(k), v.toString()); });
    QObject::connect(&control, &CheckboxControl::AddUndoStep, [&] { order << "undo"; });
    control.show();
    QTest::mouseClick(control.CheckBox(), Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{"value CFsl true", "undo"}));

    // A pushed value that changes the state is reported once more, and is no edit of the user's.
    order.clear();
    control.SetValueWithKey(KvKey("CFsl"), false);
    // A foreign key is ignored: this true would otherwise change the state and add a second entry.
    control.SetValueWithKey(KvKey("CGau"), true);
    EXPECT_EQ(order, (QStringList{"value CFsl false"}));
}

class ListBox : public ::testing::Test {
protected:
    ListBox() : control(kFormat, "Film Format", "tip")
    {
        control.AddPair(KvKey("fiF1"), "35mm");
        control.AddPair(KvKey("fiF2"), "Medium Format");
        control.AddPair(KvKey("fiF3"), "Large Format");
    }
    ListBoxControl control;
};

TEST_F(ListBox, PushedValuesChooseAnItemByCodeOrByPosition)
{
    struct Case {
        QVariant pushed;
        int index;
    };
    // A code chooses its item; a number 1..count-1 is a 1-based position; anything else, count included, is the
    // first item.
    const Case cases[] = {{KvKey("fiF3"), 2}, {2, 1}, {1, 0}, {3, 0}, {0, 0}, {-4, 0}, {QString("x"), 0},
                          {KvKey("fiF2"), 1}};
    for (const Case& c : cases) {
        // Starts away from the expected item, or no change would be reported: an expected 2 starts
        // from 1, the others from 2. The spy comes after it, so this move is not counted.
        control.ComboBox()->setCurrentIndex(c.index == 2 ? 1 : 2);
        QSignalSpy values(&control, &ParameterControl::ValueChanged);
        control.SetValueWithKey(kFormat, c.pushed);
        EXPECT_EQ(control.ComboBox()->currentIndex(), c.index) << c.pushed.toString().toStdString();
        // The change of item is reported again with the item's code.
        ASSERT_EQ(values.count(), 1);
        EXPECT_EQ(values.at(0).at(1).toInt(), control.ComboBox()->itemData(c.index).toInt());
    }
}

TEST_F(ListBox, ChoosingTheCurrentItemOnlyAsksForAnUndoStep)
{
    control.SetValueWithKey(kFormat, KvKey("fiF2"));
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    // Emitted by hand as Qt does when the user picks the item already shown, where
    // currentIndexChanged stays silent.
    emit control.ComboBox()->activated(1);
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(undo.count(), 1);
}

TEST(ComboNoWheel, LeavesTheWheelToItsParent)
{
    ComboNoWheel combo;
    combo.addItems({"a", "b", "c"});
    combo.setCurrentIndex(1);
    // An angle of -120 is one notch down, which a plain QComboBox would take as a step to the next
    // item. Left unaccepted, the event can go on to a parent such as a scroll area.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&combo, &wheel);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_FALSE(wheel.isAccepted());
}

class Seed : public ::testing::Test {
protected:
    // Sends the focus event directly, so the test needs neither a shown window nor real focus.
    // setText bypasses the field's validator, which lets a test enter text that could not be
    // typed.
    void LeaveFieldWith(const QString& text)
    {
        control.SeedField()->setText(text);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(control.SeedField(), &out);
    }
    // Declared before the control, so it is built first and destroyed last.
    LiveFilter live;
    RandomSeedControl control{kSeed};
};

TEST_F(Seed, ALeftFieldReportsOnlyANewSeed)
{
    // The seed in use is read from the filter's parameters: 42 equals it and stays silent, 43
    // differs and is reported.
    pGenFilter->parameters.SetParameter(kSeed, 42);
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    LeaveFieldWith("42");
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(undo.count(), 0);
    LeaveFieldWith("43");
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(1).toInt(), 43);
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(Seed, AnInvalidEntryShowsTheSeedInUseAgain)
{
    pGenFilter->parameters.SetParameter(kSeed, 7);
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    // Both texts get past the validator through setText, so the control itself has to refuse them
    // when the field is left.
    for (const QString& text : {QString(), QString("0")}) {
        LeaveFieldWith(text);
        EXPECT_EQ(control.SeedField()->text(), "7");
    }
    EXPECT_EQ(values.count(), 0);
}

TEST_F(Seed, TheButtonDrawsFromZeroTo9998AndTheFieldTakesOneTo9999)
{
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    for (int i = 0; i < 50; ++i) QTest::mouseClick(control.Button(), Qt::LeftButton);
    // A number drawn twice in a row must still be reported, or the count could fall short of 50.
    ASSERT_EQ(values.count(), 50);
    EXPECT_EQ(undo.count(), 50);
    for (const QVariant& v : ValuesOf(values)) {
        EXPECT_GE(v.toInt(), 0);
        EXPECT_LE(v.toInt(), 9998);
    }
    EXPECT_EQ(control.SeedField()->text(), values.last().at(1).toString());
    EXPECT_EQ(control.SeedField()->maxLength(), 4);
    // validate takes the text and the position by non-const reference, hence the named variables.
    int pos = 0;
    QString typed = "0";
    EXPECT_NE(control.SeedField()->validator()->validate(typed, pos), QValidator::Acceptable);
    typed = "9999";
    EXPECT_EQ(control.SeedField()->validator()->validate(typed, pos), QValidator::Acceptable);

    // A pushed seed reaches the field but is not reported back.
    values.clear();
    control.SetValueWithKey(kSeed, 1234);
    EXPECT_EQ(control.SeedField()->text(), "1234");
    EXPECT_EQ(values.count(), 0);
}

}  // namespace
