// The whole mask copied from the host's selection at Start.

#include <gtest/gtest.h>

#include "image/KvImageBuffer.h"
#include "plugin/KvCopyMask.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace pluginapi;
using namespace pluginhost;
namespace PU = KvPhotoshopUtil;

namespace {

// Runs KvCopyMask::CopyWholeMask against documents with different selections and gathers
// everything it reports in one Outcome. Copy does this inside an invocation, reads the middle row
// of any mask, deletes the mask and ends the invocation, so one test can copy several times. The
// tests then compare bounds, samples and flags for no selection, hard and soft selections, a
// cancelled request and a selection taken from transparency.
class WholeMask : public InsideHostTest {
protected:
    struct Outcome {
        // Starts at a value no test expects, so a result that was never assigned cannot pass. The
        // two flags likewise start opposite to what a copy without a selection must report.
        int result = -99;
        bool hasMask = false;
        IntRect bounds;
        bool wholeArea = false;
        bool autoSelecting = true;
        std::vector<uint32_t> samples;  // along the middle row of the bounds
    };
    Outcome Copy(bool supportsAutoSelecting = false)
    {
        Outcome o;
        Inside([&] {
            KvImageBuffer* mask = nullptr;
            o.result = KvCopyMask::CopyWholeMask(mask, supportsAutoSelecting, o.autoSelecting, o.wholeArea);
            o.hasMask = mask != nullptr;
            if (mask) {
                o.bounds = mask->bounds;
                // For a mask one row high this is that row: (24 + 25) / 2 = 24.
                const int y = (mask->bounds.top + mask->bounds.bottom) / 2;
                for (int x = mask->bounds.left; x < mask->bounds.right; ++x) {
                    const unsigned char* p = mask->PixelAddress(x, y);
                    o.samples.push_back(mask->bytesPerSample == 1 ? *p : *reinterpret_cast<const unsigned short*>(p));
                }
            }
            // The caller owns the mask; with no selection the pointer is still null and deleting
            // it does nothing.
            delete mask;
            // Whatever the outcome, the copy must leave the host's input rectangle empty and the
            // mask rectangle without width.
            EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetInRect());
            EXPECT_EQ(PU::GetMaskRect().left, PU::GetMaskRect().right);
        });
        host.endInvocation();
        return o;
    }
};

}  // namespace

TEST_F(WholeMask, NoSelectionMeansNoMaskAndNoRequest)
{
    const Outcome o = Copy();
    EXPECT_EQ(0, o.result);
    EXPECT_FALSE(o.hasMask);
    EXPECT_TRUE(o.wholeArea);
    EXPECT_FALSE(o.autoSelecting);
    EXPECT_EQ(0u, host.countCalls(HostCall::AdvanceState));
}

TEST_F(WholeMask, HardAndFeatheredSelectionsShrinkToTheSelectedPart)
{
    HostDocument d;
    d.selectRectangle(VRect{10, 12, 30, 40});
    host.setDocument(d);
    Outcome o = Copy();
    EXPECT_EQ(0, o.result);
    // VRect lists top, left, bottom, right and IntRect left, top, right, bottom, so 10, 12, 30, 40
    // becomes 12, 10, 40, 30.
    EXPECT_EQ(IntRect(12, 10, 40, 30), o.bounds);
    EXPECT_TRUE(o.wholeArea);

    d.selectRectangle(VRect{10, 12, 30, 40}, 255, 5);
    host.setDocument(d);
    o = Copy();
    EXPECT_EQ(IntRect(12, 10, 40, 30), o.bounds);
    // The soft edge keeps the same bounds, but samples inside them are only partly selected, so
    // the area no longer counts as whole.
    EXPECT_FALSE(o.wholeArea);
}

TEST_F(WholeMask, SixteenBitSamplesOnTheirOwnScale)
{
    HostDocument d;
    d.depth = 16;
    // Clears the coverage everywhere, so only the pixels set below in row 24 count.
    d.selectRectangle(VRect{0, 0, 48, 64}, 0);
    for (int x = 0; x < 3; ++x) d.selection[size_t(24) * 64 + size_t(x)] = uint8_t(x == 0 ? 255 : x == 1 ? 128 : 1);
    // A gap inside the selection: column 4 is selected, so the bounds reach past it and the zero
    // is kept as a sample.
    d.selection[size_t(24) * 64 + 3] = 0;
    d.selection[size_t(24) * 64 + 4] = 255;
    host.setDocument(d);
    const Outcome o = Copy();
    ASSERT_EQ(0, o.result);
    EXPECT_EQ(IntRect(0, 24, 5, 25), o.bounds);
    // (v * 32768 + 128) / 255: 255 is full, 128 is 16448, 1 is 129.
    EXPECT_EQ((std::vector<uint32_t>{32768, 16448, 129, 0, 32768}), o.samples);
    EXPECT_FALSE(o.wholeArea);
}

TEST_F(WholeMask, TheHostCancellingTheRequestEndsWithOne)
{
    HostDocument d;
    d.selectRectangle(VRect{10, 12, 30, 40});
    host.setDocument(d);
    host.failCall(Failure{HostCall::AdvanceState, kHostUserCancelled});
    const Outcome o = Copy();
    EXPECT_EQ(1, o.result);
    EXPECT_FALSE(o.hasMask);
}

TEST_F(WholeMask, FromTheLayersTransparencyWhenTheFilterAutoSelects)
{
    HostDocument d;
    d.transparency = true;
    d.filterCase = kFilterCaseEditableTransparencyNoSelection;
    host.setDocument(d);
    // Channel 3 holds the layer's transparency. Columns 8 to 19 and rows 4 to 8 are opaque, which
    // gives the bounds 8, 4, 20, 9.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) host.input().setSample(x, y, 3, (x >= 8 && x < 20 && y >= 4 && y < 9) ? 255 : 0);
    Outcome o = Copy(true);
    ASSERT_EQ(0, o.result);
    EXPECT_TRUE(o.autoSelecting);
    EXPECT_TRUE(o.wholeArea);
    EXPECT_EQ(IntRect(8, 4, 20, 9), o.bounds);

    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) host.input().setSample(x, y, 3, 0);
    // A fully transparent layer offers nothing to select, so auto-selecting is switched off and
    // the mask covers the whole 64 by 48 layer.
    o = Copy(true);
    ASSERT_EQ(0, o.result);
    EXPECT_FALSE(o.autoSelecting);
    EXPECT_TRUE(o.wholeArea);
    EXPECT_EQ(IntRect(0, 0, 64, 48), o.bounds);
}
