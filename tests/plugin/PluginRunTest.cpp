// Whole runs of the built module under the test host, in a process that runs Qt itself (the plug-in then uses
// its application object), compared with the core's own render through the test adapter.

#include <QByteArray>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "framework/GeneralFilter.h"
#include "image/KvImageUtilsPixels.h"
#include "plugin/ParameterBlock.h"
#include "plugin/PluginEntry.h"
#include "tests/pluginhost/PluginHost.h"
#include "tests/pluginhost/PluginModule.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestHostAdapter.h"

using namespace pluginapi;
using namespace pluginhost;

namespace {

// Loads the built module, runs its entry points through complete or single-selector host calls,
// and checks the result, the pixels, the parameter block, the descriptor and the host's leftovers.
// Parameters go in through a stored block or a descriptor, and the block recorded by a run is read
// back to see which source won. Pixel results are compared with a render made in this process by
// the same filter on a TestHostAdapter, given the same pattern, mask and parameters. The play
// setting decides whether a dialog is wanted, and an environment variable answers it. The
// new-layer run needs a freshly loaded module and so happens in a child process that reports
// through its exit code.
constexpr uint32_t K(const char (&code)[5]) { return FourCC(code); }

std::vector<uint8_t> Bytes(const QByteArray& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

class PluginRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls into a
        // module that did not load.
        ASSERT_TRUE(module.load(SILVANE_PLUGIN_MODULE)) << module.error();
        // Anything the host objects to fails the running test, even where the test itself does not
        // look for it.
        host.setProblemHandler([](const std::string& p) { ADD_FAILURE() << "host reports: " << p; });
        RegisterPluginFilters();  // for the reference renders in this process
    }
    EntryPoint Entry(int filter) const
    {
        // Filter 0 is Black and White; any other number gives Color Film.
        return module.entryPoint(filter == 0 ? kBlackAndWhiteEntryPointName : kColorFilmEntryPointName);
    }
    // The selection's 8-bit coverage at the document's depth, as the plug-in copies it.
    static int Coverage(const HostDocument& d, int x, int y)
    {
        // Coverage is stored row by row at the layer's width. At 8 bits it is used as it is, at 16
        // bits it is converted to the word scale.
        const uint8_t v = d.selection[size_t(y) * size_t(d.width) + size_t(x)];
        return d.depth == 16 ? KvImageUtils::ByteToSample<unsigned short>(v) : v;
    }

    // Members are destroyed in reverse order, so the host goes while the module's object still
    // exists.
    PluginModule module;
    PluginHost host;
};

// The smallest rectangle around all pixels with any coverage, however faint, with the right and
// bottom edges excluded. A single pixel at 9, 6 gives 9, 6, 10, 7; no coverage at all gives a
// default rectangle.
IntRect SelectedBox(const HostDocument& d)
{
    IntRect box;
    // Tells the first selected pixel from later ones, so the default rectangle is never merged
    // into the box.
    bool any = false;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (d.selection[size_t(y) * size_t(d.width) + size_t(x)] != 0) {
                box = any ? box.Union(IntRect(x, y, x + 1, y + 1)) : IntRect(x, y, x + 1, y + 1);
                any = true;
            }
    return box;
}

}  // namespace

TEST_F(PluginRun, HeadlessRunsEqualTheCoresOwnRenderWithTheSameMask)
{
    // Color Film's neutral defaults change little, so both filters run with a few parameters of their own.
    FilterParameters chosen;
    chosen.insert(KvKey("Intn"), 80);
    chosen.insert(KvKey("CFsa"), 30.0);
    chosen.insert(KvKey("CFbr"), 12.0);
    for (const int filter : {0, 1})
        for (const int depth : {8, 16}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << ", " << depth << " bits");
            HostDocument d;
            d.width = 72;
            d.height = 56;
            d.depth = depth;
            d.imageMode = kModeRGB8;
            d.filterCase = kFilterCaseFlatWithSelection;
            d.selectRectangle(VRect{6, 9, 50, 61}, 255, 8);
            host.setDocument(d);
            // Silent play keeps the dialog away, so the stored block alone decides the parameters.
            host.setDescriptorPlayInfo(kPlaySilent);
            host.setParameterBlock(Bytes(ParameterBlock::Write(chosen)));
            const RunResult rr = host.run(Entry(filter));
            ASSERT_EQ(0, rr.result);
            EXPECT_EQ(0u, host.liveBuffers());
            EXPECT_EQ(0u, host.liveDescriptors());

            // The size in bytes per sample is depth / 8: 1 or 2.
            TestHostAdapter reference(d.width, d.height, depth / 8);
            reference.answers.standAlone = false;
            // The same pattern that fills the host's layer, so both renders start from equal
            // pixels.
            reference.FillLayer([&](int x, int y, int c) { return int(Layer::PatternValue(x, y, c, depth / 8)); });
            // The reference gets the box and coverage that the plug-in should have worked out from
            // the host's selection.
            reference.SetSelection(SelectedBox(d), [&](int x, int y) { return Coverage(d, x, y); });
            IGeneralFilter* core = CreateGeneralFilter(&reference, filter);
            ASSERT_NE(nullptr, core);
            FilterParametersMap parameters;
            for (auto it = chosen.constBegin(); it != chosen.constEnd(); ++it) parameters.insert(it.key(), it.value());
            core->UseTheseParameters(parameters);
            ASSERT_EQ(0, core->Render());
            // The filter may go before the comparison because the result is read from the
            // reference adapter.
            DeleteGeneralFilter(core);

            // Differences are counted rather than asserted one by one, so a mismatch gives one
            // number instead of thousands of messages.
            int differing = 0;
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (int(host.output().sample(x, y, c)) != reference.ResultSample(x, y, c)) ++differing;
            EXPECT_EQ(0, differing);
            // Without this, two renders that both did nothing would count as equal.
            EXPECT_NE(host.input(), host.output());
        }
}

TEST_F(PluginRun, ARejectedDialogLeavesTheStoredBlockUnchanged)
{
    FilterParameters stored;
    stored.insert(KvKey("Intn"), 42);
    const std::vector<uint8_t> block = Bytes(ParameterBlock::Write(stored));
    host.setParameterBlock(block);
    ScopedEnvironment answer("SILVANE_PLUGIN_DIALOG_ANSWER", "reject");
    const RunResult rr = host.run(Entry(0));
    // Rejecting the dialog ends the run in Start with 1, so Continue never comes and nothing may
    // be recorded.
    EXPECT_EQ(1, rr.result);
    EXPECT_EQ(kSelectorStart, rr.lastSelector);
    EXPECT_EQ(0, rr.continueCalls);
    EXPECT_EQ(block, host.parameterBlock());
    EXPECT_FALSE(host.hasDescriptor());
    EXPECT_EQ(std::vector<intptr_t>{1}, host.watchSuspensions());  // the dialog ran
    EXPECT_EQ(0u, host.liveBuffers());

    // A Finish arriving with no live state makes none and leaves the stored block alone.
    host.clearLog();
    // The result is set to 77 beforehand, so the 0 expected next shows that Finish really writes
    // it.
    host.setResultBeforeCall(77);
    EXPECT_EQ(0, host.call(Entry(0), kSelectorFinish));
    host.endInvocation();
    EXPECT_EQ(block, host.parameterBlock());
    // Replacing the block would need a new handle and dropping it a disposal; neither may happen.
    EXPECT_EQ(0u, host.countCalls(pluginhost::HostCall::HandleNew));
    EXPECT_EQ(0u, host.countCalls(pluginhost::HostCall::HandleDispose));

    // The next invocation in the same process starts afresh and runs to the end.
    ScopedEnvironment accept("SILVANE_PLUGIN_DIALOG_ANSWER", "accept");
    EXPECT_EQ(0, host.run(Entry(0)).result);
    EXPECT_NE(host.input(), host.output());
    EXPECT_NE(block, host.parameterBlock());
}

TEST_F(PluginRun, AnAcceptedDialogRendersAndRecordsTheParameters)
{
    ScopedEnvironment answer("SILVANE_PLUGIN_DIALOG_ANSWER", "accept");
    const RunResult rr = host.run(Entry(0));
    EXPECT_EQ(0, rr.result);
    EXPECT_EQ(kSelectorFinish, rr.lastSelector);
    EXPECT_NE(host.input(), host.output());
    // No block was stored before the run, so this one was written by it, and the descriptor is
    // filled alongside.
    EXPECT_TRUE(host.hasParameterBlock());
    const ScriptValues recorded = host.descriptor();
    EXPECT_FALSE(recorded.empty());
    EXPECT_EQ(0u, host.liveBuffers());
}

TEST_F(PluginRun, RefusalsEndStartWithOne)
{
    struct Case {
        const char* name;
        int filter;
        int16 mode;
        int colorPlanes;
        int16 filterCase;
        bool floating;
        int16 playInfo;
    };
    // Each row makes Start refuse for a different reason: the image mode, a floating selection or
    // locked transparency.
    const Case cases[] = {
        {"Color Film on gray, dialog wanted", 1, kModeGray8, 1, kFilterCaseFlatNoSelection, false, kPlayDisplay},
        {"floating selection, played silently", 0, kModeRGB8, 3, kFilterCaseFloatingSelection, true, kPlaySilent},
        {"locked transparency, played silently", 0, kModeRGB8, 3, kFilterCaseProtectedTransparencyNoSelection, false,
         kPlayDontDisplay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDocument d;
        d.imageMode = c.mode;
        d.colorPlanes = c.colorPlanes;
        d.filterCase = c.filterCase;
        d.floating = c.floating;
        host.setDocument(d);
        host.setDescriptorPlayInfo(c.playInfo);
        host.clearLog();
        const RunResult rr = host.run(Entry(c.filter));
        EXPECT_EQ(1, rr.result);
        EXPECT_EQ(kSelectorStart, rr.lastSelector);
        EXPECT_TRUE(host.watchSuspensions().empty());  // no dialog, no message
        // A refusal must leave the output equal to the input and store no parameters.
        EXPECT_EQ(host.input(), host.output());
        EXPECT_FALSE(host.hasParameterBlock());
    }
}

TEST_F(PluginRun, AScriptedRunTakesTheDescriptorsValuesAndANewLayerRunTheBlocks)
{
    FilterParameters stored;
    stored.insert(KvKey("Intn"), 10);
    host.setParameterBlock(Bytes(ParameterBlock::Write(stored)));
    host.setDescriptorPlayInfo(kPlayDontDisplay);
    // The descriptor says 55 where the stored block says 10. The block recorded after the run must
    // hold 55, so the descriptor wins.
    host.setDescriptor({{K("Intn"), ScriptValue::Integer(55)}, {K("NLnl"), ScriptValue::Boolean(false)}});
    ASSERT_EQ(0, host.run(Entry(0)).result);
    EXPECT_TRUE(host.watchSuspensions().empty());
    FilterParameters recorded;
    const std::vector<uint8_t> block = host.parameterBlock();
    ASSERT_TRUE(ParameterBlock::Read(reinterpret_cast<const char*>(block.data()), qint64(block.size()), recorded));
    EXPECT_EQ(55, recorded.value(KvKey("Intn")).toInt());

    // A text beyond 1 MiB is not taken from the descriptor.
    host.setDescriptor({{K("CErg"), ScriptValue::Text(std::u16string(600000, u'9'))}, {K("Intn"), ScriptValue::Integer(56)}});
    ASSERT_EQ(0, host.run(Entry(0)).result);
    const std::vector<uint8_t> third = host.parameterBlock();
    ASSERT_TRUE(ParameterBlock::Read(reinterpret_cast<const char*>(third.data()), qint64(third.size()), recorded));
    EXPECT_EQ(56, recorded.value(KvKey("Intn")).toInt());
    EXPECT_LT(recorded.value(KvKey("CErg")).toString().size(), 1000);
    // Strings obtained from the descriptor have to be released, including one that was too long to
    // take.
    EXPECT_EQ(0u, host.liveZStrings());

    // 'NLap' marks a run inside a new layer: the descriptor's values are not taken, the block's are.
    host.setParameterBlock(Bytes(ParameterBlock::Write(stored)));
    host.setDescriptor({{K("NLap"), ScriptValue::Boolean(true)}, {K("Intn"), ScriptValue::Integer(77)}});
    ASSERT_EQ(0, host.run(Entry(0)).result);
    const std::vector<uint8_t> second = host.parameterBlock();
    ASSERT_TRUE(ParameterBlock::Read(reinterpret_cast<const char*>(second.data()), qint64(second.size()), recorded));
    EXPECT_EQ(10, recorded.value(KvKey("Intn")).toInt());
}

namespace {

// What is wrong with a run whose result goes to a new layer; empty when nothing is.
std::string NewLayerRunProblems(PluginHost& host, EntryPoint entry)
{
    std::string problems;
    auto check = [&problems](bool ok, const char* what) {
        if (!ok) problems += std::string(what) + "; ";
    };
    // Has to come before the run, since the module looks for the companion only once.
    host.setNewLayerCompanionPresent(true);
    FilterParameters stored;
    // This flag asks for the result on a new layer; Intn is an ordinary parameter stored with it.
    stored.insert(KvKey("NLnl"), true);
    stored.insert(KvKey("Intn"), 64);
    host.setParameterBlock(Bytes(ParameterBlock::Write(stored)));
    host.setDescriptorPlayInfo(kPlaySilent);
    const RunResult rr = host.run(entry);
    // Continue is still called once, although the output must stay equal to the input.
    check(rr.result == 0 && rr.continueCalls == 1, "run");
    check(host.input() == host.output(), "nothing rendered");
    const ScriptValues d = host.descriptor();
    // These eight keys must open the descriptor in exactly this order. The filter's own parameters
    // follow from index 8, and the last loop compares each with the one before it, starting with 9
    // against 8.
    const uint32_t expected[] = {K("NLav"), K("NLab"), K("NLdu"), K("NLde"), K("NLis"), K("NLlo"), K("NLfn"), K("NLfi")};
    check(d.size() > std::size(expected), "descriptor size");
    // Leaves early because the checks below index the entries directly and would read past the end
    // of a short descriptor.
    if (d.size() <= std::size(expected)) return problems;
    for (size_t i = 0; i < std::size(expected); ++i) check(expected[i] == d[i].first, "key order");
    check(d[0].second == ScriptValue::Text(u"3"), "NLav");
    check(d[1].second == ScriptValue::Boolean(true), "NLab");
    check(d[2].second == ScriptValue::Boolean(true), "NLdu");
    check(d[3].second == ScriptValue::Boolean(false), "NLde");
    check(d[4].second == ScriptValue::Boolean(false), "NLis");  // a flat image without selection
    check(d[5].second == ScriptValue::Integer(64), "NLlo");
    check(d[6].second.type == kTypeText && !d[6].second.text.empty(), "NLfn");
    check(d[7].second.type == kTypeText && !d[7].second.text.empty(), "NLfi");
    // Then the parameters in ascending key order.
    for (size_t i = std::size(expected) + 1; i < d.size(); ++i) check(d[i - 1].first < d[i].first, "parameters ascending");
    return problems;
}

[[noreturn]] void ExitWith(const std::string& problems)
{
    std::fprintf(stderr, "%s", problems.c_str());
    // _exit does not flush stdio streams or run exit handlers, so the text is flushed by hand
    // before the process ends.
    std::fflush(stderr);
    _exit(problems.empty() ? 0 : 1);
}

}  // namespace

// The companion plug-in is looked up once per loading of the plug-in, so this runs in a process of its own.
TEST_F(PluginRun, OutputOnANewLayerRecordsItsKeysFirstAndRendersNothing)
{
    // In this style the child starts the test program again instead of only forking, so SetUp runs
    // anew there and the module is freshly loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Black and White changes every pixel when it renders.
    EXPECT_EXIT(ExitWith(NewLayerRunProblems(host, Entry(0))), ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginRun, AHostWithoutMemoryForTheNewBlockKeepsTheOldOne)
{
    FilterParameters stored;
    stored.insert(KvKey("Intn"), 33);
    const std::vector<uint8_t> block = Bytes(ParameterBlock::Write(stored));
    host.setParameterBlock(block);
    host.setDescriptorPlayInfo(kPlaySilent);
    // The first new handle the run asks for is refused. The run must still end with 0, since only
    // the recording of parameters is lost.
    host.failCall(Failure{pluginhost::HostCall::HandleNew, 0});
    EXPECT_EQ(0, host.run(Entry(0)).result);
    EXPECT_EQ(block, host.parameterBlock());

    // Continue with no live state does nothing either.
    host.clearFailures();
    host.clearLog();
    // Taken after the completed run, so the comparison below shows whether the stray Continue
    // committed anything.
    const int outputs = host.committedOutputs();
    EXPECT_EQ(0, host.call(Entry(0), kSelectorContinue));
    host.endInvocation();
    EXPECT_EQ(0u, host.countCalls(pluginhost::HostCall::AdvanceState));
    EXPECT_EQ(outputs, host.committedOutputs());
}

TEST_F(PluginRun, ParametersAndPrepareBeforeStartShareOneState)
{
    host.setMaxSpace(0x40000000);
    host.setDescriptorPlayInfo(kPlaySilent);
    ASSERT_EQ(0, host.run(Entry(0)).result);
    // Memory is capped at 0x3200000, which is 50 MiB: the 0x40000000 offered is lowered to it,
    // while the 1000 offered next is already below and stays.
    EXPECT_EQ(0x3200000, host.maxSpace());
    host.setMaxSpace(1000);
    ASSERT_EQ(0, host.run(Entry(0)).result);
    EXPECT_EQ(1000, host.maxSpace());
    // A selector above Finish acquires and releases the suites and leaves the result alone.
    host.setResultBeforeCall(33);
    // The 33 set before the call has to survive, so an unknown selector must not write a result.
    EXPECT_EQ(33, host.call(Entry(0), 9));
    EXPECT_EQ(0, host.call(Entry(0), kSelectorFinish));  // the state it made goes again
    host.endInvocation();
    // Every suite acquired during the runs and the single calls must have been released again.
    EXPECT_EQ(0, host.acquiredSuites());
}
