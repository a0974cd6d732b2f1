/*
 * Checks the channel mixer through its sliders, its equalize box and the four-part text it takes
 * and reports: red, green, blue and the equalize flag. With the flag at 1, moving one channel
 * makes the other two share what is left up to 100; with 0 they stay as they are. A spy attached
 * after SetValueWithKey holds only what the following action caused.
 */
#include <QCheckBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "dialog/ChannelMixerControl.h"
#include "dialog/CustomSlider.h"
#include "tests/dialog/ControlTestSupport.h"

namespace {

const int kMixer = KvKey("BWcm");

struct MixerCase {
    const char* shown;  // the value pushed first
    int channel;        // 0 red, 1 green, 2 blue
    int moveTo;
    const char* emitted;
};

class ChannelMixer : public ::testing::TestWithParam<MixerCase> {};

TEST_P(ChannelMixer, MovingAChannelKeepsTheShares)
{
    const MixerCase c = GetParam();
    ChannelMixerControl control(kMixer);
    control.SetValueWithKey(kMixer, QString(c.shown));
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    // Moving the slider from code counts as an edit and is reported, unlike SetValueWithKey.
    control.Slider(c.channel)->setValue(c.moveTo);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last().at(1).toString(), c.emitted);
}

// The rest is split in the ratio the other two had: with green at 80, 20 is left and 20:30 gives 8
// and 12. Two zeros have no ratio and get equal halves, 25 and 25.
INSTANTIATE_TEST_SUITE_P(Equalize, ChannelMixer,
                         ::testing::Values(MixerCase{"40 30 30 1", 0, 60, "60 20 20 1"},
                                           MixerCase{"0 0 0 1", 0, 50, "50 25 25 1"},
                                           MixerCase{"0 0 70 1", 0, 40, "40 0 60 1"},
                                           MixerCase{"40 30 30 0", 0, 60, "60 30 30 0"},
                                           MixerCase{"20 50 30 1", 1, 80, "8 80 12 1"},
                                           MixerCase{"90 -10 20 1", 2, 100, "0 0 100 1"}),
                         [](const ::testing::TestParamInfo<MixerCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(ChannelMixerControl, TickingEqualizeSpreadsTheDifference)
{
    ChannelMixerControl control(kMixer);
    control.SetValueWithKey(kMixer, QString("50 50 50 0"));
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    control.EqualizeBox()->setChecked(true);
    ASSERT_FALSE(values.isEmpty());
    // The channels come down from a sum of 150 to a third of 100 each, reported as whole numbers,
    // so the text adds up to 99.
    EXPECT_EQ(values.last().at(1).toString(), "33 33 33 1");
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(control.Slider(ch)->value(), 33);
}

TEST(ChannelMixerControl, PushedValuesShowWithoutReportingOrEqualizing)
{
    ChannelMixerControl control(kMixer);
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    control.SetValueWithKey(kMixer, QString("33.33 33.33 33.33 1"));
    EXPECT_TRUE(control.EqualizeBox()->isChecked());
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(control.Slider(ch)->value(), 33);
    // Not four parts: nothing changes.
    for (const char* text : {"50 50 0", "", "10  10 10 1", "1 2 3 4 5"}) control.SetValueWithKey(kMixer, QString(text));
    // The doubled space in one of the texts makes an extra, empty part, so that text is ignored
    // too.
    EXPECT_EQ(control.Slider(0)->value(), 33);
    EXPECT_TRUE(control.EqualizeBox()->isChecked());
    EXPECT_EQ(values.count(), 0);
}

TEST(ChannelMixerControl, TypedPercentagesCommitAtOnceButAskForNoUndoStep)
{
    ChannelMixerControl control(kMixer);
    control.SetValueWithKey(kMixer, QString("0 0 0 0"));
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    auto* red = control.findChild<QSpinBox*>("redSpinBox");
    ASSERT_NE(red, nullptr);
    control.show();
    red->setFocus();
    // Selecting the shown 0 lets the typed digits replace it instead of joining it.
    red->selectAll();
    QTest::keyClicks(red, "25");
    EXPECT_EQ(control.Slider(0)->value(), 25);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last().at(1).toString(), "25 0 0 0");
    EXPECT_EQ(undo.count(), 0);
    // A click on the box is a finished action and asks for one step.
    QTest::mouseClick(control.EqualizeBox(), Qt::LeftButton);
    EXPECT_EQ(undo.count(), 1);
}

}  // namespace
