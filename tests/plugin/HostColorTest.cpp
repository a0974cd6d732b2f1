// Colour conversion through the host's colour services and the fallbacks when the host cannot convert.

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/PhotoshopHostAdapter.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace pluginapi;
using namespace pluginhost;
namespace PU = KvPhotoshopUtil;

namespace {

// Checks colour conversion at two levels: KvPhotoshopUtil called directly, and the adapter's
// ConvertColor and PickColor. A conversion depends on a probe that asks the host which pairs of
// spaces it accepts; accepted pairs go to the host and the others are computed or copied locally.
// The probe's outcome is kept for the whole process, so the fixture forgets it before and after
// every test. Tests that need the local path set an empty list of convertible pairs before the
// first conversion.
class HostColors : public InsideHostTest {
protected:
    void SetUp() override
    {
        // The host is set up first, then the remembered probe is dropped so that this test's first
        // colour call probes this host.
        InsideHostTest::SetUp();
        PU::ForgetHostColorProbe();
    }
    void TearDown() override
    {
        // Forgotten here as well, so a probe made under this test's settings does not reach tests
        // outside this fixture.
        PU::ForgetHostColorProbe();
        InsideHostTest::TearDown();
    }
    static std::array<short, 4> Convert(short from, std::array<short, 4> in, short to)
    {
        // The output starts at -1, which no expected colour contains, so a component left
        // unwritten shows up in the comparison.
        std::array<short, 4> out{{-1, -1, -1, -1}};
        PU::Convert_Color(from, in.data(), to, out.data());
        return out;
    }
};

using C4 = std::array<short, 4>;

}  // namespace

TEST_F(HostColors, FallbacksWhenEveryProbeFails)
{
    host.setConvertiblePairs({});
    Inside([] {
        // Black becomes the largest component, 200, and the others rise by 255 - 200 = 55: 10
        // gives 65, 200 gives 255 and 30 gives 85.
        EXPECT_EQ((C4{65, 255, 85, 200}), Convert(kColorSpaceRGB, {10, 200, 30, 0}, kColorSpaceCMYK));
        // The mean of the three components: (10 + 200 + 30) / 3 = 80.
        EXPECT_EQ(80, Convert(kColorSpaceRGB, {10, 200, 30, 0}, kColorSpaceGray)[0]);
        const C4 rgb = Convert(kColorSpaceCMYK, {255, 0, 0, 128}, kColorSpaceRGB);
        // Only three components are compared; both sides leave the fourth at zero.
        EXPECT_EQ((C4{128, 0, 0}), (C4{rgb[0], rgb[1], rgb[2]}));
        EXPECT_EQ((C4{0, 0, 0, 90}), Convert(kColorSpaceGray, {90, 0, 0, 0}, kColorSpaceCMYK));
        // Gray is taken from the black component alone; 1, 2 and 3 have no influence.
        EXPECT_EQ(128, Convert(kColorSpaceCMYK, {1, 2, 3, 128}, kColorSpaceGray)[0]);
        EXPECT_EQ((C4{255, 255, 255, 255}), Convert(kColorSpaceRGB, {255, 255, 255, 0}, kColorSpaceCMYK));
        EXPECT_EQ((C4{255, 0, 0, 255}), Convert(kColorSpaceRGB, {255, 0, 0, 0}, kColorSpaceCMYK));
        // For Lab to RGB there is no formula to fall back on, so the components come through
        // unchanged.
        EXPECT_EQ((C4{40, 50, 60, 70}), Convert(kColorSpaceLab, {40, 50, 60, 70}, kColorSpaceRGB));
    });
    EXPECT_EQ(9u, host.countCalls(HostCall::ColorServices));  // the probe, once
}

TEST_F(HostColors, TheProbeRunsOncePerProcessAndTheHostConvertsWhatItAccepts)
{
    Inside([this] {
        // The first question triggers all nine probe calls; the second is answered from memory, so
        // the count stays at nine.
        EXPECT_TRUE(PU::Host_Can_Convert_Colors(kColorSpaceRGB, kColorSpaceCMYK));
        EXPECT_FALSE(PU::Host_Can_Convert_Colors(kColorSpaceLab, kColorSpaceRGB));
        EXPECT_EQ(9u, host.countCalls(HostCall::ColorServices));
        host.clearLog();
        short expected[4];
        const short in[4] = {10, 200, 30, 0};
        // The expected gray comes from the host's own conversion, so the test does not depend on
        // the host's formula.
        ASSERT_TRUE(PluginHost::HostConvert(kColorSpaceRGB, in, kColorSpaceGray, expected));
        EXPECT_EQ(expected[0], Convert(kColorSpaceRGB, {10, 200, 30, 0}, kColorSpaceGray)[0]);
        EXPECT_EQ(1u, host.countCalls(HostCall::ColorServices));
        // Equal spaces, and spaces never probed, do not reach the host.
        EXPECT_EQ((C4{1, 2, 3, 4}), Convert(kColorSpaceRGB, {1, 2, 3, 4}, kColorSpaceRGB));
        EXPECT_EQ((C4{1, 2, 3, 4}), Convert(kColorSpaceHSB, {1, 2, 3, 4}, kColorSpaceRGB));
        EXPECT_EQ(1u, host.countCalls(HostCall::ColorServices));
    });
    host.endInvocation();
    host.clearLog();
    // A new invocation in the same process must not probe again.
    Inside([] { PU::Host_Can_Convert_Colors(kColorSpaceRGB, kColorSpaceRGB); });
    EXPECT_EQ(0u, host.countCalls(HostCall::ColorServices));
}

TEST_F(HostColors, AFailedConversionOfAnAcceptedPairCopiesTheColour)
{
    Inside([this] {
        // Runs the probe before the failure is set up, so that the failure hits the conversion and
        // not the probe.
        PU::Host_Can_Convert_Colors(kColorSpaceRGB, kColorSpaceRGB);
        host.failCall(Failure{HostCall::ColorServices, -1});
        // The source is copied as it is. The local formula would have given 65, 255, 85, 200, as
        // in the fallback test.
        EXPECT_EQ((C4{10, 200, 30, 0}), Convert(kColorSpaceRGB, {10, 200, 30, 0}, kColorSpaceCMYK));
    });
}

// The tables are not inverses of each other: duotone becomes gray, and an unspecified space
// becomes RGB, while spaces without a counterpart, such as HSL, come back as unspecified.
TEST(HostColorSpaces, TablesBothWays)
{
    EXPECT_EQ(kColorSpaceGray, PU::PixelOrgSpaceToColorServicesSpace(COLOR_SPACE_DUOTONE));
    EXPECT_EQ(kColorSpaceRGB, PU::PixelOrgSpaceToColorServicesSpace(COLOR_SPACE_UNSPECIFIED));
    EXPECT_EQ(kColorSpaceLab, PU::PixelOrgSpaceToColorServicesSpace(COLOR_SPACE_LAB));
    EXPECT_EQ(COLOR_SPACE_UNSPECIFIED, PU::ColorServicesSpaceToPixelOrgSpace(kColorSpaceChosenByUser));
    EXPECT_EQ(COLOR_SPACE_UNSPECIFIED, PU::ColorServicesSpaceToPixelOrgSpace(kColorSpaceHSL));
    EXPECT_EQ(COLOR_SPACE_CMYK, PU::ColorServicesSpaceToPixelOrgSpace(kColorSpaceCMYK));
}

TEST_F(HostColors, AdapterConvertsOnAWorkerThroughTheHostsThread)
{
    // With no accepted pair the gray is computed locally, but the probe still calls the host, and
    // those calls are what the thread check at the end looks at.
    host.setConvertiblePairs({});
    Inside([this] {
        PhotoshopHostAdapter adapter;
        short out[4] = {};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            const short in[4] = {10, 200, 30, 0};
            adapter.ConvertColor(COLOR_SPACE_RGB, in, COLOR_SPACE_GRAY, out);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Joined before out is read, since the worker writes it.
        worker.join();
        EXPECT_EQ(80, out[0]);
    });
    for (const CallRecord& c : host.log()) EXPECT_FALSE(c.foreignThread);
}

TEST_F(HostColors, PickerInLabComesBackAsRGB)
{
    PickerAnswer answer;
    answer.keepShownColor = false;
    // The host answers in a space other than the RGB that was asked for. The adapter has to
    // convert it and report RGB; the first component stays 120.
    answer.space = kColorSpaceLab;
    answer.components = {{120, 0, 0, 0}};
    host.setPickerAnswer(answer);
    Inside([] {
        PhotoshopHostAdapter adapter;
        ColorSpace space = COLOR_SPACE_RGB;
        short components[4] = {1, 2, 3, 0};
        EXPECT_EQ(0, adapter.PickColor(space, components));
        EXPECT_EQ(COLOR_SPACE_RGB, space);
        EXPECT_EQ(120, components[0]);
    });
    PickerAnswer cancelled;
    cancelled.code = kHostUserCancelled;
    host.setPickerAnswer(cancelled);
    host.endInvocation();
    Inside([] {
        PhotoshopHostAdapter adapter;
        ColorSpace space = COLOR_SPACE_GRAY;
        short components[4] = {9, 9, 9, 9};
        // A cancelled picker returns 1 and leaves both the space and the components as the caller
        // passed them.
        EXPECT_EQ(1, adapter.PickColor(space, components));
        EXPECT_EQ(COLOR_SPACE_GRAY, space);
        EXPECT_EQ(9, components[0]);
    });
}
