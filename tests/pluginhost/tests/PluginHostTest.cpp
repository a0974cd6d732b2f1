/*
 * Exercises the test host from the plug-in's side: a test sets the host up, makes selector calls
 * answered by a lambda, and checks both what the lambda saw in the record and what the host
 * counted, logged or reported afterwards. The lambda travels through the fixture's Call or Run
 * into one shared slot that holds a single body at a time. Tests that provoke misuse set
 * expectProblems before the call, because the fixture otherwise turns a reported problem into a
 * failure. An ASSERT inside a lambda leaves just that lambda, so the checks after the call still
 * run. Rates, forced failures and whole runs are tables fed to parameterised fixtures.
 */
#include <cstring>
#include <thread>

#include "tests/pluginhost/tests/FakePlugin.h"

using namespace pluginapi;
using namespace pluginhost;
using fakeplugin::R16;

namespace {

// Finds one sample in an interleaved buffer. Rows lie rowBytes apart, which may be more than the
// samples need. With three planes of two bytes, x 2, y 1 and plane 1 lie at rowBytes + (2 * 3 + 1)
// * 2, or rowBytes + 14. planeInPixel counts from the first plane handed over, not from the
// layer's plane 0.
uint32_t SampleAt(const void* data, int32_t rowBytes, int x, int y, int planeInPixel, int planesPerPixel, int bps)
{
    const uint8_t* p = static_cast<const uint8_t*>(data) + size_t(y) * size_t(rowBytes) +
                       size_t((x * planesPerPixel + planeInPixel) * bps);
    if (bps == 1) return *p;
    uint16_t v;
    // Copied rather than read through a cast pointer, which would need an address aligned for
    // uint16_t. Any size other than 1 is read as two bytes, so 32-bit samples cannot be checked
    // with this helper.
    std::memcpy(&v, p, 2);
    return v;
}

// Colour planes and image mode stay at HostDocument's defaults; together with transparency the
// tests count on planes 0 to 3. The 40 x 30 size is built into their expected numbers, such as the
// clipping at rate 3.
HostDocument RgbaDocument(int depth)
{
    HostDocument d;
    d.width = 40;
    d.height = 30;
    d.depth = depth;
    d.transparency = true;
    d.filterCase = kFilterCaseEditableTransparencyNoSelection;
    return d;
}

}  // namespace

// ---- advanceState ------------------------------------------------------------------------------------------

struct RateCase {
    int depth;
    // Whole steps between samples: sampled column x stands for layer column x * rate.
    int rate;
};

class InputRateTest : public HostTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(InputRateTest, ServesRequestedPlanesSampledAtTheInputRate)
{
    const RateCase c = GetParam();
    host.setDocument(RgbaDocument(c.depth));
    const int bps = c.depth / 8;
    // Request coordinates count sampled pixels, not layer pixels. At rate 3 these 6 x 6 samples
    // come from layer columns 9, 12 and so on to 24 and rows 6, 9 and so on to 21, which still
    // fits into 40 x 30, so nothing is clipped here.
    const Rect request = R16(2, 3, 8, 9);
    EXPECT_EQ(0, Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        r.inRect = request;
        r.inLoPlane = 1;
        r.inHiPlane = 3;
        r.inputRate = c.rate * kFixedOne;
        ASSERT_EQ(0, r.advanceState());
        ASSERT_NE(nullptr, r.inData);
        // A lower bound, since the host may pad its rows: six pixels of three planes take 18 bytes
        // at 8 bits and 36 at 16.
        EXPECT_GE(r.inRowBytes, 6 * 3 * bps);
        // Layer plane 1 is the first one asked for and so arrives as plane 0 of the buffer, hence
        // 1 + p on the expected side and plain p on the other.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ(Layer::PatternValue((3 + x) * c.rate, (2 + y) * c.rate, 1 + p, bps),
                              SampleAt(r.inData, r.inRowBytes, x, y, p, 3, bps))
                        << "x " << x << " y " << y << " plane " << 1 + p;
        // Advancing with empty rectangles ends the hand-over: the call succeeds and the data
        // pointer goes back to null.
        fakeplugin::ClearRequests(r);
        EXPECT_EQ(0, r.advanceState());
        EXPECT_EQ(nullptr, r.inData);
    }));
    // The empty request is recorded as served as well, which makes two; the one under test is the
    // first.
    ASSERT_EQ(2u, host.servedRequests().size());
    EXPECT_EQ(c.rate * kFixedOne, host.servedRequests()[0].inputRate);
    EXPECT_FALSE(host.servedRequests()[0].bigCoordinates);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndRates, InputRateTest,
                         ::testing::Values(RateCase{8, 1}, RateCase{8, 2}, RateCase{8, 3}, RateCase{16, 1},
                                           RateCase{16, 3}),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so the values are spelled out, as in Depth16Rate3.
                             return "Depth" + std::to_string(info.param.depth) + "Rate" + std::to_string(info.param.rate);
                         });

TEST_F(HostTest, InputRequestPastTheSampledLayerIsClippedAndTheDeliveredRectangleWrittenBack)
{
    host.setDocument(RgbaDocument(8));  // 40 x 30: at rate 3 the sampled layer is 13 x 10
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        // Bottom 14 and right 20 lie beyond the sampled 13 x 10, so two rows and three columns
        // remain. The host writes the smaller rectangle back into inRect, where a plug-in has to
        // read the size it was really given.
        r.inRect = R16(8, 10, 14, 20);
        r.inLoPlane = r.inHiPlane = 0;
        r.inputRate = 3 * kFixedOne;
        ASSERT_EQ(0, r.advanceState());
        EXPECT_EQ(8, r.inRect.top);
        EXPECT_EQ(10, r.inRect.left);
        EXPECT_EQ(10, r.inRect.bottom);
        EXPECT_EQ(13, r.inRect.right);
        // The last delivered sample: buffer position (2, 1) is sampled pixel (12, 9), which is
        // layer pixel (36, 27).
        EXPECT_EQ(Layer::PatternValue(36, 27, 0, 1), SampleAt(r.inData, r.inRowBytes, 2, 1, 0, 1, 1));
    });
}

TEST_F(HostTest, RequestsOfPlanesTheLayerLacksAreRefused)
{
    host.setDocument(RgbaDocument(8));  // planes 0..3
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        r.inRect = R16(0, 0, 1, 1);
        r.inLoPlane = 2;
        // Plane 4 is one past the last, so the whole range is refused even though planes 2 and 3
        // exist.
        r.inHiPlane = 4;
        EXPECT_EQ(kTestHostBadRequest, r.advanceState());
        // Both planes exist this time, but the range runs backwards.
        r.inLoPlane = 3;
        r.inHiPlane = 2;
        EXPECT_EQ(kTestHostBadRequest, r.advanceState());
    });
}

TEST_F(HostTest, ServesTheSelectionAtTheMaskRate)
{
    HostDocument d = RgbaDocument(16);
    d.selectRectangle({10, 6, 20, 30}, 200, 2);
    host.setDocument(d);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        EXPECT_TRUE(r.haveMask);
        // At rate 2 these 15 x 20 samples span the whole 30 x 40 layer, selected and unselected
        // parts alike.
        r.maskRect = R16(0, 0, 15, 20);
        r.maskRate = 2 * kFixedOne;
        ASSERT_EQ(0, r.advanceState());
        ASSERT_NE(nullptr, r.maskData);
        EXPECT_EQ(nullptr, r.inData);  // nothing else was asked for
        // The mask has one byte per sample even though the document has 16 bits. Sample (3, 1)
        // stands for layer pixel (6, 2), which is entry 2 * 40 + 6 = 86 of the selection.
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(d.selection[size_t(y * 2 * d.width + x * 2)], SampleAt(r.maskData, r.maskRowBytes, x, y, 0, 1, 1));
    });
    EXPECT_EQ(2 * kFixedOne, host.servedRequests().at(0).maskRate);
}

TEST_F(HostTest, WithoutASelectionAMaskRequestGetsNoData)
{
    host.setDocument(RgbaDocument(8));
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        EXPECT_FALSE(r.haveMask);
        r.maskRect = R16(0, 0, 4, 4);
        // Asking for a mask that does not exist is no error, so success alone does not promise
        // data: a plug-in has to look at maskData or haveMask.
        EXPECT_EQ(0, r.advanceState());
        EXPECT_EQ(nullptr, r.maskData);
    });
}

TEST_F(HostTest, OutputIsCommittedOnTheNextAdvanceStateAndAtTheEndOfTheCall)
{
    host.setDocument(RgbaDocument(8));
    // Taken by value, so it keeps the samples as they were while the host's own output layer
    // changes.
    const Layer before = host.output();
    Call(kSelectorContinue, [&](int16, FilterRecord& r, int16&) {
        // Two rows of three pixels, columns 2 to 4 of rows 1 and 2, with planes 0 and 1 alone.
        r.outRect = R16(1, 2, 3, 5);
        r.outLoPlane = 0;
        r.outHiPlane = 1;
        ASSERT_EQ(0, r.advanceState());
        ASSERT_NE(nullptr, r.outData);
        // The hand-over starts as the layer stands.
        EXPECT_EQ(before.sample(2, 1, 1), SampleAt(r.outData, r.outRowBytes, 0, 0, 1, 2, 1));
        // Fills 3 pixels x 2 planes = 6 bytes per row and steps by outRowBytes, so padding between
        // rows is left alone.
        for (int y = 0; y < 2; ++y) std::memset(static_cast<uint8_t*>(r.outData) + y * r.outRowBytes, 77, 3 * 2);
        // Writing to outData goes to a buffer of the host's. The layer must not change until the
        // next advanceState or the end of the call.
        EXPECT_EQ(before, host.output());
        fakeplugin::ClearRequests(r);
        ASSERT_EQ(0, r.advanceState());
        EXPECT_EQ(1, host.committedOutputs());
        // Pixel (4, 2) is the last one inside the rectangle and plane 1 the last one handed over,
        // so this also shows that the whole area was written back.
        EXPECT_EQ(77u, host.output().sample(4, 2, 1));
        EXPECT_EQ(before.sample(4, 2, 2), host.output().sample(4, 2, 2));  // a plane not handed over
        EXPECT_EQ(before.sample(5, 2, 0), host.output().sample(5, 2, 0));  // outside the rectangle

        // This hand-over is left open when the lambda returns. The end of the call has to commit
        // it, which brings the count below to two.
        r.outRect = R16(10, 10, 11, 11);
        r.outLoPlane = r.outHiPlane = 3;
        ASSERT_EQ(0, r.advanceState());
        *static_cast<uint8_t*>(r.outData) = 99;
    });
    EXPECT_EQ(2, host.committedOutputs());
    EXPECT_EQ(99u, host.output().sample(10, 10, 3));
    EXPECT_EQ(before, host.input());  // the source stays as it was
}

TEST_F(HostTest, WithThirtyTwoBitCoordinatesTheRequestIsReadFromTheBigFields)
{
    HostDocument d;
    // More than the 32767 an int16 can hold, so the classic coordinates cannot describe this
    // document.
    d.width = 40000;
    d.height = 3;
    d.colorPlanes = 1;
    d.imageMode = kModeGray8;
    host.setDocument(d);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        ASSERT_NE(nullptr, r.bigDocumentData);
        // That is 40000 - 65536 = -25536, which is why the size has to be taken from the 32-bit
        // fields.
        EXPECT_EQ(int16(40000), r.imageSize.h);  // the classic field keeps the low 16 bits
        EXPECT_EQ(40000, r.bigDocumentData->imageSize32.h);
        EXPECT_EQ(40000, r.bigDocumentData->filterRect32.right);
        // This flag makes the host read its requests from the 32-bit rectangles; inRect is
        // therefore left alone here.
        r.bigDocumentData->pluginUsing32BitCoordinates = 1;
        // Twenty columns of row 1 are asked for and ten exist. The clipped right edge, 40000,
        // comes back in the same 32-bit field, and the loop below reads just those ten samples.
        r.bigDocumentData->inRect32 = {1, 39990, 2, 40010};
        r.inLoPlane = r.inHiPlane = 0;
        ASSERT_EQ(0, r.advanceState());
        EXPECT_EQ(40000, r.bigDocumentData->inRect32.right);
        for (int x = 0; x < 10; ++x) ASSERT_EQ(Layer::PatternValue(39990 + x, 1, 0, 1), SampleAt(r.inData, r.inRowBytes, x, 0, 0, 1, 1));
    });
    EXPECT_TRUE(host.servedRequests().at(0).bigCoordinates);
}

// ---- Failures, threads, memory -----------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // After the call and the answer it gives come the property key where one applies, the number
    // of calls let through first and the number that then fail. With the last two left out, all
    // three calls of the test fail.
    Failure failure;
    std::function<long(FilterRecord&)> action;  // one call of the failing kind
    std::vector<long> expected;                 // answers of three such calls
};

class FailureTest : public HostTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, FailsTheCallsItWasToldTo)
{
    const FailureCase& c = GetParam();
    // Set before the selector call, since the three attempts are made within that one call and are
    // counted from its first.
    host.failCall(c.failure);
    std::vector<long> answers;
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        for (int i = 0; i < 3; ++i) answers.push_back(c.action(r));
    });
    EXPECT_EQ(c.expected, answers);
    // An allocation that was made to fail must not be counted as a live buffer.
    EXPECT_EQ(0u, host.liveBuffers());
}

// Reading the first case: one advanceState passes, one is answered with -128 and the next passes
// again, hence 0, -128, 0. The last case lets one new handle through and refuses two, hence 1, 0,
// 0.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailureTest,
    ::testing::Values(
        FailureCase{"SecondAdvanceStateCancelled", {HostCall::AdvanceState, kHostUserCancelled, 0, 1, 1},
                    [](FilterRecord& r) { return long(r.advanceState()); }, {0, -128, 0}},
        FailureCase{"EveryAllocationOutOfMemory", {HostCall::BufferAllocate, kHostOutOfMemory},
                    [](FilterRecord& r) {
                        BufferID id = nullptr;
                        return long(r.bufferProcs->allocateProc(64, &id));
                    },
                    {-108, -108, -108}},
        FailureCase{"VersionPropertyOnly", {HostCall::GetProperty, -1, kPropertyVersion},
                    [](FilterRecord& r) {
                        intptr_t v = 0;
                        // Two answers are packed into one number: -1 for the version and 0 for the
                        // playing action give -10. Were the failure to hit both properties, the
                        // sum would be -11.
                        const long a = r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyVersion, 0, &v, nullptr);
                        const long b = r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyPlayingAction, 0, &v, nullptr);
                        return a * 10 + b;
                    },
                    {-10, -10, -10}},
        FailureCase{"NewHandleTwiceAfterOne", {HostCall::HandleNew, 1, 0, 1, 2},
                    [](FilterRecord& r) {
                        // newProc has no error code to return, so failure shows as a null handle.
                        // Disposing of null does nothing, which lets the same lines serve both
                        // outcomes.
                        Handle h = r.handleProcs->newProc(8);
                        r.handleProcs->disposeProc(h);
                        return long(h != nullptr);
                    },
                    {1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, CallbackFromAnotherThreadIsReported)
{
    expectProblems = true;
    // Noted by the thread itself, because after join the thread object no longer gives its id.
    std::thread::id worker;
    Call(kSelectorContinue, [&](int16, FilterRecord& r, int16&) {
        // Called on the entering thread to give the log a first record that is not foreign.
        r.abortProc();
        std::thread t([&] {
            worker = std::this_thread::get_id();
            BufferID id = nullptr;
            // The host reports a foreign call but still carries it out, so the buffer has to be
            // freed. That is a second foreign call, which accounts for the two problems and, with
            // abortProc, the three log records.
            if (r.bufferProcs->allocateProc(16, &id) == 0) r.bufferProcs->freeProc(id);
        });
        // Joined inside the lambda so that both calls fall within the selector call; later ones
        // would be reported for another reason.
        t.join();
    });
    ASSERT_EQ(2u, host.problems().size());
    EXPECT_NE(std::string::npos, host.problems()[0].find("BufferAllocate called on a thread that did not enter"));
    const std::vector<CallRecord> log = host.log();
    ASSERT_EQ(3u, log.size());
    EXPECT_FALSE(log[0].foreignThread);
    EXPECT_EQ(std::this_thread::get_id(), log[0].thread);
    EXPECT_TRUE(log[1].foreignThread);
    EXPECT_EQ(worker, log[1].thread);
}

TEST_F(HostTest, CallbackAfterTheSelectorCallReturnedIsReported)
{
    expectProblems = true;
    AbortProc kept = nullptr;
    // Just the callback pointer is kept, not the record. abortProc takes no argument, so the host
    // must know by itself whether a selector call is under way.
    Call(kSelectorContinue, [&](int16, FilterRecord& r, int16&) { kept = r.abortProc; });
    kept();
    ASSERT_EQ(1u, host.problems().size());
    EXPECT_NE(std::string::npos, host.problems()[0].find("outside a selector call"));
}

TEST_F(HostTest, CountsLiveBuffersAndHandles)
{
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        BufferID a = nullptr, b = nullptr;
        ASSERT_EQ(0, r.bufferProcs->allocateProc(100, &a));
        ASSERT_EQ(0, r.bufferProcs->allocateProc(28, &b));
        ASSERT_NE(nullptr, r.bufferProcs->lockProc(a, 0));
        EXPECT_EQ(2u, host.liveBuffers());
        // The sizes as requested, 100 + 28, with no rounding or overhead added.
        EXPECT_EQ(128u, host.liveBufferBytes());
        // Locking is counted apart from being live: both buffers live, one locked.
        EXPECT_EQ(1u, host.lockedBuffers());
        r.bufferProcs->unlockProc(a);
        r.bufferProcs->freeProc(a);
        EXPECT_EQ(1u, host.liveBuffers());

        Handle h = r.handleProcs->newProc(12);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(12, r.handleProcs->getSizeProc(h));
        // Resizing leaves the handle itself valid, so h goes on being used and reports the new
        // size.
        EXPECT_EQ(0, r.handleProcs->setSizeProc(h, 20));
        EXPECT_EQ(20, r.handleProcs->getSizeProc(h));
        EXPECT_EQ(1u, host.liveHandles());
        r.handleProcs->disposeProc(h);
        r.handleProcs->disposeProc(nullptr);  // allowed, does nothing
        EXPECT_EQ(0u, host.liveHandles());
        r.bufferProcs->freeProc(b);
    });
    EXPECT_EQ(0u, host.liveBuffers());
    // Covers the disposal of null above too, which must not be taken for misuse.
    EXPECT_TRUE(host.problems().empty());
}

TEST_F(HostTest, BufferLimitAnswersOutOfMemory)
{
    host.setBufferLimit(1000);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        BufferID a = nullptr, b = nullptr;
        ASSERT_EQ(0, r.bufferProcs->allocateProc(600, &a));
        // 600 + 600 is over 1000. Once the first buffer is freed the same request fits, so the
        // limit applies to bytes live at one time and not to the total ever handed out.
        EXPECT_EQ(kHostOutOfMemory, r.bufferProcs->allocateProc(600, &b));
        r.bufferProcs->freeProc(a);
        EXPECT_EQ(0, r.bufferProcs->allocateProc(600, &b));
        r.bufferProcs->freeProc(b);
    });
}

TEST_F(HostTest, MisusedMemoryIsReported)
{
    expectProblems = true;
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        BufferID a = nullptr;
        ASSERT_EQ(0, r.bufferProcs->allocateProc(8, &a));
        r.bufferProcs->lockProc(a, 0);
        // Reported, but the buffer is released all the same, as the zero count of live buffers at
        // the end shows.
        r.bufferProcs->freeProc(a);  // still locked
        Handle h = r.handleProcs->newProc(4);
        r.handleProcs->disposeProc(h);
        r.handleProcs->disposeProc(h);  // twice
    });
    // The messages are compared word for word and in the order of the misuse, so rewording them in
    // the host means changing them here.
    const std::vector<std::string> problems = host.problems();
    ASSERT_EQ(2u, problems.size());
    EXPECT_EQ("free of a buffer that is still locked", problems[0]);
    EXPECT_EQ("dispose of a handle the host does not know", problems[1]);
    EXPECT_EQ(0u, host.liveBuffers());
}

// ---- Suites, properties, scripting ---------------------------------------------------------------------

TEST_F(HostTest, SuitesAreAcquiredByNameAndVersion)
{
    expectProblems = true;
    // Withdraws one suite by name and version; the others stay on offer.
    host.setSuiteOffered(kZStringSuiteName, kZStringSuiteVersion, false);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        const void* suite = nullptr;
        EXPECT_EQ(0, r.sSPBasic->acquireSuite(kDescriptorSuiteName, kDescriptorSuiteVersion, &suite));
        EXPECT_NE(nullptr, suite);
        // The version must match exactly: a known name with another version is refused just like a
        // suite that is not offered.
        EXPECT_EQ(kTestHostMissing, r.sSPBasic->acquireSuite(kDescriptorSuiteName, 1, &suite));
        EXPECT_EQ(kTestHostMissing, r.sSPBasic->acquireSuite(kZStringSuiteName, kZStringSuiteVersion, &suite));
        EXPECT_EQ(0, r.sSPBasic->acquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite));
        // The two refused requests add nothing to the count, so they need no release.
        EXPECT_EQ(2, host.acquiredSuites());
        EXPECT_EQ(0, r.sSPBasic->releaseSuite(kDescriptorSuiteName, kDescriptorSuiteVersion));
        EXPECT_EQ(0, r.sSPBasic->releaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion));
        // One release more than was acquired. This is the single problem expected below, which
        // also shows that a refused acquisition is not treated as misuse.
        EXPECT_NE(0, r.sSPBasic->releaseSuite(kDescriptorSuiteName, kDescriptorSuiteVersion));
    });
    EXPECT_EQ(0, host.acquiredSuites());
    ASSERT_EQ(1u, host.problems().size());
    EXPECT_NE(std::string::npos, host.problems()[0].find("release of a suite that is not acquired"));
}

TEST_F(HostTest, PropertiesOfTheHost)
{
    host.setDocumentName(u"Strand.tif");
    host.setPlayingAction(1);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        intptr_t value = 0;
        ASSERT_EQ(0, r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyVersion, 0, &value, nullptr));
        EXPECT_GT(value, 0xBFFFF);  // above version 11 by default
        ASSERT_EQ(0, r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyPlayingAction, 0, &value, nullptr));
        EXPECT_EQ(1, value);
        // The signature is checked as well as the key: a property the host does know is refused
        // under another signature.
        EXPECT_NE(0, r.propertyProcs->getPropertyProc(FourCC("ABCD"), kPropertyVersion, 0, &value, nullptr));

        const void* suite = nullptr;
        ASSERT_EQ(0, r.sSPBasic->acquireSuite(kHandleSuiteName, kHandleSuiteVersion, &suite));
        const auto* handles = static_cast<const HandleSuite*>(suite);
        Handle name = nullptr;
        // Number properties come back through the value pointer and the document name through a
        // handle, so the pointer that is not needed may be null.
        ASSERT_EQ(0, r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyDocumentName, 0, nullptr, &name));
        // Sizes are in bytes: 10 units and the zero make 11, at 2 bytes each.
        ASSERT_EQ(22, handles->getSize(name));  // ten units and the terminating zero
        const auto* units = static_cast<const char16_t*>(handles->lock(name, 0));
        EXPECT_EQ(u"Strand.tif", std::u16string(units));
        handles->unlock(name);
        EXPECT_EQ(1u, host.liveHandles());
        // The handle belongs to the caller once it is returned and stays in the live count until
        // it is disposed of.
        handles->dispose(name);
        EXPECT_EQ(0u, host.liveHandles());
        r.sSPBasic->releaseSuite(kHandleSuiteName, kHandleSuiteVersion);

        EXPECT_EQ(0, r.propertyProcs->setPropertyProc(kHostSignatureEditor, kPropertyWatchSuspension, 0, 1, nullptr));
    });
    EXPECT_EQ(std::vector<intptr_t>{1}, host.watchSuspensions());

    // The highest value that does not pass the check for "above version 11" made earlier.
    host.setHostVersion(0xBFFFF);
    // The false makes the property missing altogether, not merely empty, so the getter fails and
    // leaves the handle null.
    host.setDocumentName(u"", false);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        intptr_t value = 0;
        r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyVersion, 0, &value, nullptr);
        EXPECT_EQ(0xBFFFF, value);
        Handle name = nullptr;
        EXPECT_NE(0, r.propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyDocumentName, 0, nullptr, &name));
        EXPECT_EQ(nullptr, name);
    });
}

TEST_F(HostTest, ParameterBlockAndDescriptorAreKeptBetweenInvocations)
{
    const std::vector<uint8_t> block{4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    Run([&](int16 selector, FilterRecord& r, int16&) {
        // Run sends several selectors through the same lambda, so it acts on Finish alone. Writing
        // on all of them would create a new handle each time.
        if (selector != kSelectorFinish) return;
        EXPECT_EQ(nullptr, r.parameters);
        Handle h = r.handleProcs->newProc(int32_t(block.size()));
        std::memcpy(r.handleProcs->lockProc(h, 0), block.data(), block.size());
        r.handleProcs->unlockProc(h);
        // Storing the handle in the record hands it over to the host, so it must not be disposed
        // of here.
        r.parameters = h;

        const void* suite = nullptr;
        ASSERT_EQ(0, r.sSPBasic->acquireSuite(kDescriptorSuiteName, kDescriptorSuiteVersion, &suite));
        const auto* ds = static_cast<const DescriptorSuite*>(suite);
        ASSERT_EQ(0, r.sSPBasic->acquireSuite(kZStringSuiteName, kZStringSuiteVersion, &suite));
        const auto* zs = static_cast<const ZStringSuite*>(suite);
        Descriptor d = nullptr;
        ASSERT_EQ(0, ds->make(&d));
        ds->putInteger(d, FourCC("Intn"), 100);
        ds->putBoolean(d, FourCC("NLab"), 1);
        ds->putFloat(d, FourCC("Grai"), 0.25);
        ds->putString(d, FourCC("NLav"), "3");
        ZString z = nullptr;
        const uint16 units[] = {'F', 'i', 'l', 'm'};
        ASSERT_EQ(0, zs->makeFromUnicode(units, 4, &z));
        ds->putZString(d, FourCC("NLfn"), z);
        // Releasing straight after putZString is right, because the descriptor keeps the text:
        // "Film" is still found in it after the run.
        zs->release(z);
        ASSERT_NE(nullptr, r.descriptorParameters);
        // asHandle stores the values in a handle placed in the record, which the host keeps. The
        // descriptor they were gathered in is a separate object and still has to be freed.
        ASSERT_EQ(0, ds->asHandle(d, &r.descriptorParameters->descriptor));
        ds->free(d);
        r.sSPBasic->releaseSuite(kDescriptorSuiteName, kDescriptorSuiteVersion);
        r.sSPBasic->releaseSuite(kZStringSuiteName, kZStringSuiteVersion);
    });
    EXPECT_EQ(block, host.parameterBlock());
    const ScriptValues expected{{FourCC("Intn"), ScriptValue::Integer(100)},
                                {FourCC("NLab"), ScriptValue::Boolean(true)},
                                {FourCC("Grai"), ScriptValue::Float(0.25)},
                                {FourCC("NLav"), ScriptValue::Text(u"3")},
                                {FourCC("NLfn"), ScriptValue::Text(u"Film")}};
    EXPECT_EQ(expected, host.descriptor());
    // The two handles left are the parameter block and the descriptor, and both count as held.
    // This is the state in which a check of live less held handles finds nothing.
    EXPECT_EQ(2u, host.liveHandles());
    EXPECT_EQ(2u, host.heldHandles());
    EXPECT_EQ(0u, host.liveDescriptors());
    EXPECT_EQ(0u, host.liveZStrings());

    // The next invocation is handed both back.
    Run([&](int16 selector, FilterRecord& r, int16&) {
        if (selector != kSelectorStart) return;
        ASSERT_NE(nullptr, r.parameters);
        ASSERT_EQ(int32_t(block.size()), r.handleProcs->getSizeProc(r.parameters));
        EXPECT_EQ(0, std::memcmp(block.data(), r.handleProcs->lockProc(r.parameters, 0), block.size()));
        r.handleProcs->unlockProc(r.parameters);

        const void* suite = nullptr;
        ASSERT_EQ(0, r.sSPBasic->acquireSuite(kDescriptorSuiteName, kDescriptorSuiteVersion, &suite));
        const auto* ds = static_cast<const DescriptorSuite*>(suite);
        ASSERT_EQ(0, r.sSPBasic->acquireSuite(kZStringSuiteName, kZStringSuiteVersion, &suite));
        const auto* zs = static_cast<const ZStringSuite*>(suite);
        Descriptor d = nullptr;
        // Makes a new descriptor from the kept handle, so it needs its own free, while the handle
        // stays with the host.
        ASSERT_EQ(0, ds->handleToDescriptor(r.descriptorParameters->descriptor, &d));
        uint32 count = 0, key = 0, type = 0;
        ds->getCount(d, &count);
        EXPECT_EQ(5u, count);
        // Keys are numbered from 0 in the order they were put in, so index 4 is the fifth and last
        // one written.
        ds->getKey(d, 4, &key);
        EXPECT_EQ(FourCC("NLfn"), key);
        ds->getType(d, key, &type);
        EXPECT_EQ(kTypeText, type);
        ZString z = nullptr;
        ASSERT_EQ(0, ds->getZString(d, key, &z));
        size_t length = 0;
        zs->lengthAsUnicodeCString(z, &length);
        // The length leaves out the terminating zero, so a buffer for the full text would need one
        // unit more.
        EXPECT_EQ(4u, length);
        uint16 text[3];
        // Three units hold F, i and the zero. The string comparison below relies on that zero to
        // find the end.
        zs->asUnicodeCString(z, text, 3);  // cut to fit, still terminated
        EXPECT_EQ(u"Fi", std::u16string(reinterpret_cast<const char16_t*>(text)));
        zs->release(z);
        int32 intensity = 0;
        EXPECT_EQ(0, ds->getInteger(d, FourCC("Intn"), &intensity));
        EXPECT_EQ(100, intensity);
        double wrongType = -1;
        // Getters do not convert: a value stored as an integer is refused when asked for as a
        // float.
        EXPECT_NE(0, ds->getFloat(d, FourCC("Intn"), &wrongType));
        EXPECT_EQ(-1, wrongType);  // a failed getter leaves its out-argument alone
        // Starts at 1 so that a hasKey that wrote nothing would be noticed.
        uint8 present = 1;
        ds->hasKey(d, FourCC("NLap"), &present);
        EXPECT_EQ(0, present);
        ds->free(d);
        r.sSPBasic->releaseSuite(kDescriptorSuiteName, kDescriptorSuiteVersion);
        r.sSPBasic->releaseSuite(kZStringSuiteName, kZStringSuiteVersion);
    });
    // A run that does not touch the record's parameters leaves the kept block as it was.
    EXPECT_EQ(block, host.parameterBlock());
    EXPECT_EQ(host.heldHandles(), host.liveHandles());
}

// ---- Runs and records ----------------------------------------------------------------------------------

struct RunCase {
    const char* name;
    // Written on Start alone; the run is expected to return the same value at its end.
    int16 startAnswer;
    int continues;  // Continue calls the plug-in asks for
    std::vector<int16> selectors;
};

class RunTest : public HostTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, DrivesTheSelectorsAsAnEditorDoes)
{
    const RunCase c = GetParam();
    std::vector<int16> seen;
    int left = c.continues;
    const RunResult rr = Run([&](int16 selector, FilterRecord& r, int16& result) {
        seen.push_back(selector);
        if (selector == kSelectorStart) result = c.startAnswer;
        if (selector == kSelectorContinue) {
            // The pending one-sample request was answered before Continue.
            EXPECT_NE(nullptr, r.inData);
            --left;
        }
        // Emptying the requests is what lets the run finish. A rectangle is set again just while
        // Continue calls are still wanted: with two, Start asks, the first Continue brings left to
        // 1 and asks once more, the second brings it to 0 and leaves the request empty.
        fakeplugin::ClearRequests(r);
        if ((selector == kSelectorStart || selector == kSelectorContinue) && left > 0) {
            r.inRect = R16(0, 0, 1, 1);
            r.inLoPlane = r.inHiPlane = 0;
        }
    });
    EXPECT_EQ(c.selectors, seen);
    EXPECT_EQ(c.startAnswer, rr.result);
    EXPECT_EQ(c.continues, rr.continueCalls);
}

// The numbers are the selectors in calling order: 1 Parameters, 2 Prepare, 3 Start, 4 Continue, 5
// Finish. A nonzero answer to Start ends the run at once, without even Finish.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunTest,
    ::testing::Values(RunCase{"NothingToContinue", 0, 0, {1, 2, 3, 5}},
                      RunCase{"TwoContinues", 0, 2, {1, 2, 3, 4, 4, 5}},
                      RunCase{"CancelledStartEndsTheRun", 1, 0, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, EachCallGetsARecordAtANewAddressKeepingWhatThePluginWrote)
{
    host.setMaxSpace(100000000);
    const FilterRecord* first = nullptr;
    Call(kSelectorParameters, [&](int16, FilterRecord& r, int16&) {
        // Kept for comparing addresses and not to be followed, since the record it points to
        // belongs to a call that will have ended.
        first = &r;
        r.maxSpace = 52428800;
        r.autoMask = 0;
        r.bigDocumentData->pluginUsing32BitCoordinates = 1;
    });
    Call(kSelectorPrepare, [&](int16, FilterRecord& r, int16&) {
        // A plug-in that keeps a pointer to the record from one call to the next would go wrong
        // with this host, while values it wrote must still reach the following call.
        EXPECT_NE(first, &r);
        EXPECT_EQ(52428800, r.maxSpace);
        EXPECT_EQ(0, r.autoMask);
        EXPECT_EQ(1, r.bigDocumentData->pluginUsing32BitCoordinates);
    });
    // At the end of the invocation the plug-in's own maxSpace replaces the 100000000 the host
    // started with.
    host.endInvocation();
    EXPECT_EQ(52428800, host.maxSpace());
}

TEST_F(HostTest, AboutRunsWithARecordOfItsOwnAndLeavesTheResultAsSet)
{
    host.setResultBeforeCall(0x1234);
    // The lambda writes no result, so the value set beforehand must come back unchanged.
    EXPECT_EQ(0x1234, Call(kSelectorAbout, [&](int16, FilterRecord& r, int16&) {
        EXPECT_EQ(kHostSignatureEditor, r.hostSig);
        EXPECT_NE(nullptr, r.propertyProcs);
    }));
    // About opens no invocation, so the host has no current record afterwards.
    EXPECT_EQ(nullptr, host.record());
}

TEST_F(HostTest, RecordDescribesTheDocument)
{
    HostDocument d;
    d.width = 20;
    d.height = 10;
    d.depth = 16;
    d.imageMode = kModeCMYK16;
    d.colorPlanes = 4;
    d.transparency = true;
    d.filterCase = kFilterCaseProtectedTransparencyWithSelection;
    // Rectangles are top, left, bottom, right. Filter rectangle and selection are the same here,
    // and the corner (2, 3) comes back in the empty mask request at the end.
    d.filterRect = {2, 3, 8, 9};
    d.selectRectangle({2, 3, 8, 9});
    d.foreground = {0x1200, 0x3400, 0x5600};
    host.setDocument(d);
    // Takes away one callback so that its field is null, while colour services next to it stay
    // available.
    host.setPresent(PluginHost::Part::DisplayPixels, false);
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        EXPECT_EQ(10, r.imageSize.v);
        EXPECT_EQ(20, r.wholeSize.h);
        EXPECT_EQ(3, r.filterRect.left);
        EXPECT_EQ(16, r.depth);
        EXPECT_EQ(kModeCMYK16, r.imageMode);
        // Four ink planes and transparency make 5, whereas inLayerPlanes leaves transparency out
        // and gives 4.
        EXPECT_EQ(5, r.planes);
        EXPECT_EQ(4, r.inLayerPlanes);
        EXPECT_EQ(1, r.outTransparencyMask);
        EXPECT_EQ(0, r.inNonLayerPlanes);
        EXPECT_EQ(kFilterCaseProtectedTransparencyWithSelection, r.filterCase);
        EXPECT_TRUE(r.haveMask);
        EXPECT_EQ(0x3400, r.foreground.green);
        EXPECT_EQ(nullptr, r.displayPixels);
        EXPECT_NE(nullptr, r.colorServices);
        // The cleared mask request sits at the filter rectangle's corner.
        EXPECT_EQ(2, r.maskRect.top);
        EXPECT_EQ(2, r.maskRect.bottom);
        EXPECT_EQ(3, r.maskRect.left);
        EXPECT_EQ(kFixedOne, r.inputRate);
    });
}

// ---- Colour services and display ---------------------------------------------------------------------

TEST_F(HostTest, ColorServicesConvertPickAndRefuseARecordOfAnotherSize)
{
    expectProblems = true;
    host.setPickerAnswer(PickerAnswer{0, kColorSpaceLab, {{200, 10, 20, 0}}, false});
    host.setConvertiblePairs({{kColorSpaceRGB, kColorSpaceGray}});
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        ColorServicesInfo info{};
        // The host checks this size before it accepts the record, so it has to be set first.
        info.infoSize = sizeof(info);
        info.selector = kColorServicesConvertColor;
        info.sourceSpace = kColorSpaceRGB;
        info.resultSpace = kColorSpaceGray;
        const int16 red[4] = {255, 0, 0, 0};
        std::copy(red, red + 4, info.colorComponents);
        ASSERT_EQ(0, r.colorServices(&info));
        EXPECT_EQ(76, info.colorComponents[0]);  // 0.299 x 255

        info.sourceSpace = kColorSpaceRGB;
        info.resultSpace = kColorSpaceCMYK;
        // A refused pair is an ordinary answer and adds no problem; the one problem expected below
        // comes from the wrong record size.
        EXPECT_EQ(kTestHostMissing, r.colorServices(&info));  // not a pair this host converts

        info.selector = kColorServicesChooseColor;
        // Leaves the colour space to the picker. The host then writes the chosen one, Lab here,
        // back into resultSpace along with the components.
        info.resultSpace = kColorSpaceChosenByUser;
        ASSERT_EQ(0, r.colorServices(&info));
        EXPECT_EQ(kColorSpaceLab, info.resultSpace);
        EXPECT_EQ(200, info.colorComponents[0]);

        info.infoSize = 36;
        EXPECT_EQ(kTestHostBadRequest, r.colorServices(&info));
    });
    ASSERT_EQ(1u, host.problems().size());
    EXPECT_EQ("colour-services record of 36 bytes", host.problems()[0]);

    host.setPickerAnswer(PickerAnswer{kHostUserCancelled});
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        ColorServicesInfo info{};
        info.infoSize = sizeof(info);
        info.selector = kColorServicesChooseColor;
        info.resultSpace = kColorSpaceChosenByUser;
        EXPECT_EQ(kHostUserCancelled, r.colorServices(&info));
        // After a cancelled picker the record must be as the caller left it, so the request for a
        // free choice still stands.
        EXPECT_EQ(kColorSpaceChosenByUser, info.resultSpace);
    });
}

TEST_F(HostTest, DisplayPixelsDrawsIntoABottomUpBitmap)
{
    // Inverts red and leaves the other two alone, so the drawn pixels show that the transform was
    // applied and to the right component.
    host.setDisplayTransform([](uint8_t& r, uint8_t& g, uint8_t& b) { r = uint8_t(255 - r); (void)g; (void)b; });
    // Three rows of two RGB pixels; pixel (x, y) is (10y + x, 100, 200).
    uint8_t image[3][2][3];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            image[y][x][0] = uint8_t(10 * y + x);
            image[y][x][1] = 100;
            image[y][x][2] = 200;
        }
    std::vector<uint8_t> pixels(3 * 2 * 4, 0);
    // Two pixels wide and three high, with rows of 2 * 4 = 8 bytes.
    DisplayBitmap bitmap{pixels.data(), 2, 3, 8};
    DisplayContext context{&bitmap, {0, 0, 3, 2}};
    Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
        // The three steps describe the array above: 6 bytes to the next row, 3 to the next pixel
        // and 1 to the next plane.
        PixelMap map{0, {0, 0, 3, 2}, kModeRGB8, 6, 3, 1, image, nullptr};
        const VRect source{0, 0, 3, 2};
        ASSERT_EQ(0, r.displayPixels(&map, &source, 0, 0, &context));
    });
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            // Pixel (1, 2) has red 21 and belongs to the first row in memory, at byte (2 - 2) * 8
            // + 4 = 4. Byte 0 of a pixel is 255 and the colours follow as red, green, blue, so its
            // red is 255 - 21 = 234 at p[1].
            const uint8_t* p = pixels.data() + (2 - y) * 8 + x * 4;  // picture row y is memory row 2 - y
            EXPECT_EQ(255, p[0]);
            EXPECT_EQ(255 - (10 * y + x), p[1]) << x << "," << y;
            EXPECT_EQ(100, p[2]);
            EXPECT_EQ(200, p[3]);
        }
}

TEST_F(HostTest, AbortAfterPollsAndProgressAsReported)
{
    host.abortAfterPolls(2);
    std::vector<int> answers;
    Call(kSelectorContinue, [&](int16, FilterRecord& r, int16&) {
        // The first two polls answer 0, and from the third on the answer stays 1 instead of
        // falling back.
        for (int i = 0; i < 4; ++i) answers.push_back(r.abortProc());
        r.progressProc(500, 1000);
        // Nearly finished but not complete: the host keeps the pairs as they were passed, neither
        // scaled nor merged.
        r.progressProc(999, 1000);
    });
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1}), answers);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{500, 1000}, {999, 1000}}), host.progress());
}

TEST_F(HostTest, CompanionPluginIsFoundInTheRegistryOnlyWhenPresent)
{
    // Both states are set on the same host, so the second pass also shows that the registry
    // follows the change.
    for (bool present : {false, true}) {
        host.setNewLayerCompanionPresent(present);
        Call(kSelectorStart, [&](int16, FilterRecord& r, int16&) {
            const void* suite = nullptr;
            ASSERT_EQ(0, r.sSPBasic->acquireSuite(kRegistrySuiteName, kRegistrySuiteVersion, &suite));
            Descriptor d = nullptr;
            const SuiteError rc = static_cast<const RegistrySuite*>(suite)->get(kNewLayerCompanionRegistryKey, &d);
            // The companion counts as found when the call succeeds and a descriptor was returned;
            // either one alone is not enough.
            EXPECT_EQ(present, rc == 0 && d != nullptr);
            if (d) {
                // Reuses the suite variable, which is fine because the registry table is no longer
                // needed and its release goes by name and version.
                r.sSPBasic->acquireSuite(kDescriptorSuiteName, kDescriptorSuiteVersion, &suite);
                static_cast<const DescriptorSuite*>(suite)->free(d);
                r.sSPBasic->releaseSuite(kDescriptorSuiteName, kDescriptorSuiteVersion);
            }
            r.sSPBasic->releaseSuite(kRegistrySuiteName, kRegistrySuiteVersion);
        });
    }
    EXPECT_EQ(0u, host.liveDescriptors());
}

TEST_F(HostTest, AParameterHandleDisposedOfButLeftInTheRecordIsReportedAndDropped)
{
    expectProblems = true;
    // Gives the plug-in a block to be handed, so that r.parameters is a real handle when Finish
    // disposes of it.
    host.setParameterBlock({1, 2, 3});
    Run([&](int16 selector, FilterRecord& r, int16&) {
        // Disposes of the handle but leaves r.parameters pointing at it. The host has to notice
        // this when it takes the record back, and it then keeps no block at all.
        if (selector == kSelectorFinish) r.handleProcs->disposeProc(r.parameters);
    });
    ASSERT_EQ(1u, host.problems().size());
    EXPECT_EQ("the record's parameter handle was disposed of and left in the record", host.problems()[0]);
    EXPECT_FALSE(host.hasParameterBlock());
}
