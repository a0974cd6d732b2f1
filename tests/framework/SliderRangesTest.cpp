/*
 * Checks the table of slider ranges and the read that holds a parameter to its slider's maximum.
 * The limit works on one side: a value above the maximum reads as the maximum, a value below the
 * minimum reads unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/SliderRanges.h"

namespace {

TEST(SliderRanges, ValuesCountAtMostTheSlidersEnd)
{
    const SliderRange* radius = SliderRangeOf(KvKey("CFsr"));
    ASSERT_NE(radius, nullptr);
    EXPECT_EQ(radius->minimum, 1.0);
    EXPECT_EQ(radius->maximum, 100.0);
    EXPECT_EQ(SliderRangeOf(KvKey("BWpu"))->maximum, 3.0);
    EXPECT_EQ(SliderRangeOf(KvKey("CGsr"))->minimum, 0.2);
    EXPECT_EQ(SliderRangeOf(KvKey("CFr3"))->minimum, -200.0);
    EXPECT_EQ(SliderRangeOf(KvKey("CErg")), nullptr);  // a curve, not a slider

    FilterParameters p;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Text is read as a number before the limit applies, so "250" gives 100.
    const struct {
        QVariant value;
        double read;
    } cases[] = {{1e300, 100.0}, {100.0, 100.0}, {55.5, 55.5}, {-1e300, -1e300}, {QString("250"), 100.0}};
    for (const auto& c : cases) {
        p.SetParameter(KvKey("CFsr"), c.value);
        EXPECT_EQ(AtMostSliderMaximum<double>(p, KvKey("CFsr")), c.read) << c.value.toString().toStdString();
    }
    // NaN has to come through as NaN and not turn into the maximum.
    p.SetParameter(KvKey("CFsr"), nan);
    EXPECT_TRUE(std::isnan(AtMostSliderMaximum<double>(p, KvKey("CFsr"))));
    p.SetParameter(KvKey("CFbo"), 2000000000);
    EXPECT_EQ(AtMostSliderMaximum<int>(p, KvKey("CFbo")), 100);
    // A key without a slider has no maximum, so 7 is read as stored.
    p.SetParameter(KvKey("CErg"), 7.0);
    EXPECT_EQ(AtMostSliderMaximum<double>(p, KvKey("CErg")), 7.0);
}

}  // namespace
