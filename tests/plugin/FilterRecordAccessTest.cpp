// The plug-in's reading of the filter record: coordinates, planes, organisation and requests.

#include <gtest/gtest.h>

#include "image/KvImageBuffer.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace pluginapi;
using namespace pluginhost;
namespace PU = KvPhotoshopUtil;

namespace {

// Code passed to Inside runs with gFilterRecord set up from the document given to host. The
// optional last argument decides whether the plug-in turns the 32-bit coordinates on; tests that
// leave it out run with them on. A test that runs several documents calls endInvocation between
// them.
class RecordAccess : public InsideHostTest {};

}  // namespace

TEST_F(RecordAccess, ThirtyTwoBitFieldsServeADocumentWiderThanSixteenBits)
{
    // 40000 is above 32767, the largest value a signed 16-bit coordinate can hold.
    HostDocument d;
    d.width = 40000;
    d.height = 4;
    host.setDocument(d);
    Inside([] {
        EXPECT_TRUE(PU::Using32BitCoordinates());
        EXPECT_EQ(IntRect(0, 0, 40000, 4), PU::LayerArea());
        EXPECT_EQ(IntRect(0, 0, 40000, 4), PU::DocumentArea());
        EXPECT_EQ(IntRect(0, 0, 40000, 4), PU::GetFilterRect());
        PU::SetInRect(IntRect(39990, 1, 40000, 3));
        EXPECT_EQ(IntRect(39990, 1, 40000, 3), PU::GetInRect());
        const VRect& big = gFilterRecord->bigDocumentData->inRect32;
        EXPECT_EQ(39990, big.left);
        EXPECT_EQ(0, gFilterRecord->inRect.left);  // the classic field stays as it was
    });
}

TEST_F(RecordAccess, ClassicFieldsKeepTheLowSixteenBitsAndReadBackSignExtended)
{
    HostDocument d;
    d.width = 40000;
    d.height = 4;
    // Either side can keep the 32-bit fields out of use, and both cases must then read and write
    // the classic fields alike.
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "host offers 32-bit fields, plug-in leaves them off" : "host without 32-bit fields");
        d.bigDocument = offered;
        host.setDocument(d);
        Inside(
            [] {
                EXPECT_FALSE(PU::Using32BitCoordinates());
                // The low 16 bits of 40000, read as a signed number, give 40000 - 65536 = -25536.
                EXPECT_EQ(IntRect(0, 0, 40000 - 65536, 4), PU::LayerArea());
                PU::SetOutRect(IntRect(0, 0, 40000, 2));
                EXPECT_EQ(int16(40000 - 65536), gFilterRecord->outRect.right);
                EXPECT_EQ(40000 - 65536, PU::GetOutRect().right);
            },
            false);
        host.endInvocation();
    }
}

TEST_F(RecordAccess, PlaneCountsAndOrganisation)
{
    struct Case {
        const char* name;
        int16 mode;
        int colorPlanes;
        bool transparency;
        bool layerPlanes;
        bool counts;
        int depth;
        int inputChannels, colorChannels;
        bool opacity;
        ColorSpace space;
        int bytes;
    };
    // The columns up to depth describe the host's document, the rest what the plug-in must derive.
    // Input channels are the colour planes plus one for transparency. Opacity needs the plane
    // counts as well: the old host delivers 3 + 1 = 4 channels, but without counts the fourth is
    // not taken for opacity. Multichannel is reported as RGB although it has two planes here.
    const Case cases[] = {
        {"RGB layer", kModeRGB8, 3, false, true, true, 8, 3, 3, false, COLOR_SPACE_RGB, 1},
        {"RGB layer with transparency", kModeRGB8, 3, true, true, true, 16, 4, 3, true, COLOR_SPACE_RGB, 2},
        {"flat RGB image", kModeRGB8, 3, false, false, true, 8, 3, 3, false, COLOR_SPACE_RGB, 1},
        {"old host, counts missing", kModeRGB8, 3, true, true, false, 8, 4, 3, false, COLOR_SPACE_RGB, 1},
        {"16-bit gray", kModeGray16, 1, false, true, true, 16, 1, 1, false, COLOR_SPACE_GRAY, 2},
        {"CMYK, counts missing", kModeCMYK8, 4, false, true, false, 8, 4, 4, false, COLOR_SPACE_CMYK, 1},
        {"16-bit duotone", kModeDuotone16, 1, false, true, true, 16, 1, 1, false, COLOR_SPACE_DUOTONE, 2},
        {"multichannel", kModeMultichannel, 2, false, true, true, 8, 2, 2, false, COLOR_SPACE_RGB, 1},
        {"96-bit RGB", kModeRGB32, 3, false, true, true, 32, 3, 3, false, COLOR_SPACE_RGB, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDocument d;
        d.imageMode = c.mode;
        d.colorPlanes = c.colorPlanes;
        d.transparency = c.transparency;
        d.colorPlanesAreLayerPlanes = c.layerPlanes;
        d.reportPlaneCounts = c.counts;
        d.depth = c.depth;
        host.setDocument(d);
        Inside([&c] {
            EXPECT_EQ(c.inputChannels, PU::InputChannels());
            EXPECT_EQ(c.inputChannels, PU::OutputChannels());
            EXPECT_EQ(c.colorChannels, PU::ColorChannels());
            EXPECT_EQ(c.opacity, PU::HasOpacity());
            EXPECT_EQ(c.bytes, PU::BytesPerChannel());
            const PixelOrganization o = PU::InputOrganization();
            EXPECT_EQ(c.space, o.space);
            EXPECT_EQ(c.colorChannels, o.colorChannels);
            EXPECT_EQ(c.opacity, o.hasAlpha);
            // The organisation counts only the channels it can name: 3 + 1 = 4 for the transparent
            // layer, but 3 for the old host, whose input has 4.
            EXPECT_EQ(c.colorChannels + (c.opacity ? 1 : 0), o.samplesPerPixel);
        });
        host.endInvocation();
    }
}

TEST_F(RecordAccess, DepthZeroOfOldHostsMeansEightBits)
{
    Inside([] {
        // The depth is read from the record at each call, so changing the field takes effect at
        // once.
        gFilterRecord->depth = 0;
        EXPECT_EQ(1, PU::BytesPerChannel());
        EXPECT_EQ(8, PU::BitsPerChannel());
        gFilterRecord->depth = 32;
        EXPECT_EQ(4, PU::BytesPerChannel());
    });
}

TEST_F(RecordAccess, ClearedRequestsAndStillWorking)
{
    HostDocument d;
    // VRect lists top, left, bottom, right, while IntRect starts with left and top; this filter
    // area therefore begins at x 7, y 5.
    d.filterRect = VRect{5, 7, 20, 30};
    host.setDocument(d);
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "32-bit" : "16-bit");
        Inside(
            [] {
                PU::SetInRect(IntRect(1, 2, 3, 4));
                PU::SetOutRect(IntRect(1, 2, 3, 4));
                PU::SetMaskRect(IntRect(1, 2, 3, 4));
                // Rates other than one, so that the reset by ClearImageRequests can be seen.
                gFilterRecord->inputRate = gFilterRecord->maskRate = 3 * kFixedOne;
                PU::ClearImageRequests();
                EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetInRect());
                EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetOutRect());
                // The cleared mask rectangle is empty but sits at the filter area's top left
                // corner, not at 0, 0.
                EXPECT_EQ(IntRect(7, 5, 7, 5), PU::GetMaskRect());
                EXPECT_EQ(kFixedOne, gFilterRecord->inputRate);
                EXPECT_EQ(kFixedOne, gFilterRecord->maskRate);

                gFilterRecord->inLoPlane = 1;
                gFilterRecord->inHiPlane = 2;
                // StillWorking asks for a single pixel of plane 0, whatever planes were selected
                // before, and leaves the mask request empty.
                PU::StillWorking();
                EXPECT_EQ(IntRect(0, 0, 1, 1), PU::GetInRect());
                EXPECT_EQ(0, gFilterRecord->inLoPlane);
                EXPECT_EQ(0, gFilterRecord->inHiPlane);
                EXPECT_EQ(IntRect(7, 5, 7, 5), PU::GetMaskRect());
            },
            big);
        EXPECT_TRUE(host.requestPending());  // the one sample brings the host back with Continue
        host.endInvocation();
    }
}

TEST(RequestResults, MapOntoThePluginsCodes)
{
    // Codes 0, 1, -1 and -108 pass unchanged, -12100 becomes -108 and -128 becomes 1. The
    // remaining codes, positive or negative, end up as -1.
    const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {-1, -1}, {-108, -108}, {-12100, -108},
                                         {-128, 1}, {42, -1}, {-50, -1}, {-2, -1}};
    for (const auto& [host, plugin] : table) EXPECT_EQ(plugin, PU::MapRequestResult(host)) << host;
}

TEST_F(RecordAccess, AFailedMaskRequestLeavesTheViewAloneAndTheRequestsCleared)
{
    HostDocument d;
    d.selectRectangle(VRect{4, 4, 20, 20});
    host.setDocument(d);
    for (const auto& [code, expected] : std::vector<std::pair<long, int>>{{-128, 1}, {-12100, -108}, {42, -1}}) {
        SCOPED_TRACE(code);
        // Drops the failure of the previous pass so that only the code under test is in force.
        host.clearFailures();
        host.failCall(Failure{HostCall::AdvanceState, code});
        // The init-capture is needed because a structured binding can't be captured by name before
        // C++20.
        Inside([expected = expected] {
            // A marker address that is never dereferenced; it only shows whether RequestMask
            // touches the pointer when it fails. Callers must therefore go by the returned code,
            // not by the pointer.
            KvImageBuffer* view = reinterpret_cast<KvImageBuffer*>(0x1);
            EXPECT_EQ(expected, PU::RequestMask(view, IntRect(0, 0, 64, 48)));
            EXPECT_EQ(reinterpret_cast<KvImageBuffer*>(0x1), view);
            // A failed request must not stay in the record, or the host could serve it later.
            EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetInRect());
            EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetMaskRect());
            EXPECT_EQ(kFixedOne, gFilterRecord->maskRate);
        });
        host.endInvocation();
    }
}

TEST_F(RecordAccess, MaskAndOpacityViewsPointIntoTheHostsData)
{
    HostDocument d;
    d.depth = 16;
    d.transparency = true;
    // Top 4, left 6, bottom 20, right 30, selected at 200: pixel 10, 10 lies inside and 3, 3
    // outside.
    d.selectRectangle(VRect{4, 6, 20, 30}, 200);
    host.setDocument(d);
    Inside([this] {
        KvImageBuffer* mask = nullptr;
        ASSERT_EQ(0, PU::RequestMask(mask, IntRect(0, 0, 64, 48)));
        // The mask has one byte per sample even though this document is 16 bits deep.
        EXPECT_EQ(1, mask->bytesPerSample);
        EXPECT_EQ(200, mask->PixelAddress(10, 10)[0]);
        EXPECT_EQ(0, mask->PixelAddress(3, 3)[0]);
        // The view object is the caller's to delete, while the pixels it points to are the host's.
        delete mask;
        EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetMaskRect());

        KvImageBuffer* opacity = nullptr;
        ASSERT_EQ(0, PU::RequestInputOpacityChannel(opacity, IntRect(0, 0, 64, 48)));
        EXPECT_EQ(2, opacity->bytesPerSample);
        // rowStep counts samples, not bytes, so the host's row bytes are halved for 16-bit data.
        EXPECT_EQ(gFilterRecord->inRowBytes / 2, opacity->rowStep);
        EXPECT_EQ(host.input().sample(5, 7, 3), *reinterpret_cast<unsigned short*>(opacity->PixelAddress(5, 7)));
        delete opacity;
        EXPECT_EQ(IntRect(0, 0, 0, 0), PU::GetInRect());
    });
    ASSERT_FALSE(host.servedRequests().empty());
    // Planes 0 to 2 are colour, so opacity is plane 3, and the last request has to start there.
    EXPECT_EQ(3, host.servedRequests().back().inLoPlane);
}

TEST_F(RecordAccess, AViewCoversOnlyWhatTheHostDelivered)
{
    HostDocument d;
    d.selectRectangle(VRect{0, 0, 48, 64}, 90);
    host.setDocument(d);
    Inside([] {
        KvImageBuffer* view = nullptr;
        ASSERT_EQ(0, PU::RequestMask(view, IntRect(50, 40, 80, 60)));  // reaches past the 64 x 48 layer
        // The right edge is cut from 80 to 64 and the bottom from 60 to 48. Code that walks a view
        // has to use its bounds, not the rectangle it asked for.
        EXPECT_EQ(IntRect(50, 40, 64, 48), view->bounds);
        // Pixel 63, 47 is the last one inside, as right and bottom are exclusive.
        EXPECT_EQ(90, view->PixelAddress(63, 47)[0]);
        delete view;
    });
}
