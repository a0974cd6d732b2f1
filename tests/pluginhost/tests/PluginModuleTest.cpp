// The built plug-in module under the test host: what it exports, and that it loads, answers and unloads.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pluginhost/PluginHost.h"
#include "tests/pluginhost/PluginModule.h"

using namespace pluginapi;
using namespace pluginhost;

namespace {

// Runs a program with an argument list (no shell) and collects its standard output; answers the exit status,
// or -1 when it could not be run or did not exit normally.
int RunProgram(const std::vector<std::string>& arguments, std::string& output)
{
    // Both ends exist before the fork so that parent and child share them. Only standard output is
    // redirected; the child's standard error still goes where the test's own goes.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // The pointers borrow the strings in arguments, and execv needs the closing null. The
        // first argument must be a path, since execv does not search PATH.
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails, so the caller sees 127. Calling _exit rather than exit
        // keeps the child from running the test process's exit handlers and flushing its buffered
        // output a second time.
        _exit(127);
    }
    // Without this close the parent would hold a writer open itself, and the read loop would never
    // see the end of the output.
    close(pipeEnds[1]);
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) output.append(chunk, size_t(n));
    close(pipeEnds[0]);
    // The output is drained before the wait, because a child that fills the pipe blocks until
    // somebody reads. The text is appended, so callers that reuse a string clear it between runs.
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Loads the module afresh for each test and turns any problem the host reports into a test
// failure, so the tests need not ask for problems themselves.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.load(SILVANE_PLUGIN_MODULE)) << module.error();
        host.setProblemHandler([](const std::string& p) { ADD_FAILURE() << "host reports: " << p; });
    }

    // Members are destroyed in reverse order, so the host goes before the module.
    PluginModule module;
    PluginHost host;
};

}  // namespace

TEST(ModuleExports, OnlyTheTwoEntryPoints)
{
    std::string output;
    ASSERT_EQ(0, RunProgram({PLUGINHOST_NM, "-D", "--defined-only", SILVANE_PLUGIN_MODULE}, output)) << output;
    std::set<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "address type name"
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines with fewer than three fields are skipped, which leaves only real symbol rows in
        // the set.
        if (fields >> address >> type >> name) names.insert(name);
    }
    // Comparing whole sets catches an additional export as well as a missing one.
    EXPECT_EQ((std::set<std::string>{"BlackAndWhiteEntryPoint", "ColorFilmEntryPoint"}), names) << output;
}

TEST(ModuleExports, BindsToItselfAndStaysMappedAfterUnloading)
{
    std::string output;
    ASSERT_EQ(0, RunProgram({PLUGINHOST_READELF, "-d", SILVANE_PLUGIN_MODULE}, output)) << output;
    // SYMBOLIC makes the module look up its own definitions first; NODELETE keeps its code mapped
    // after dlclose.
    EXPECT_NE(std::string::npos, output.find("(SYMBOLIC)")) << output;
    EXPECT_NE(std::string::npos, output.find("NODELETE")) << output;
}

TEST(HostProcess, HoldsNoQtOfItsOwn)
{
    // Qt may only arrive with the plug-in; the host and its tests link none.
    EXPECT_EQ(nullptr, dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD));
}

TEST_F(ModuleTest, BothEntryPointsAnswerAboutWithoutTouchingTheResult)
{
    for (const char* name : {kBlackAndWhiteEntryPointName, kColorFilmEntryPointName}) {
        SCOPED_TRACE(name);
        EntryPoint entry = module.entryPoint(name);
        ASSERT_NE(nullptr, entry);
        // An unlikely start value makes any write visible, even a write of zero.
        host.setResultBeforeCall(0x5A5A);
        EXPECT_EQ(0x5A5A, host.call(entry, kSelectorAbout));
    }
    EXPECT_EQ(0, host.acquiredSuites());
    EXPECT_EQ(0u, host.liveHandles());
    EXPECT_EQ(nullptr, module.entryPoint("FilterHandleSelector"));  // kept inside the module
}

TEST_F(ModuleTest, EverySelectorButAboutIsRefusedForNow)
{
    EntryPoint entry = module.entryPoint(kColorFilmEntryPointName);
    ASSERT_NE(nullptr, entry);
    // The run ends at the first refusal, so the last selector is still the parameters one.
    const RunResult rr = host.run(entry);
    EXPECT_EQ(-1, rr.result);
    EXPECT_EQ(kSelectorParameters, rr.lastSelector);
    for (int16 selector : {kSelectorPrepare, kSelectorStart, kSelectorContinue, kSelectorFinish}) {
        // Reset before each call, so that the -1 must come from this call and not from the one
        // before.
        host.setResultBeforeCall(0);
        EXPECT_EQ(-1, host.call(entry, selector)) << selector;
    }
    host.endInvocation();
    EXPECT_EQ(0, host.committedOutputs());
}

TEST_F(ModuleTest, UnloadsAndLoadsAgain)
{
    EXPECT_TRUE(module.unload()) << module.error();
    ASSERT_TRUE(module.load(SILVANE_PLUGIN_MODULE)) << module.error();
    EntryPoint entry = module.entryPoint(kBlackAndWhiteEntryPointName);
    ASSERT_NE(nullptr, entry);
    // A nonzero marker again shows that About leaves the result alone, now in the reloaded module.
    host.setResultBeforeCall(7);
    EXPECT_EQ(7, host.call(entry, kSelectorAbout));
    EXPECT_TRUE(module.unload()) << module.error();
}

TEST(Runner, LoadsTheModuleAndCallsAboutOnEachEntryPoint)
{
    std::string output;
    EXPECT_EQ(0, RunProgram({PLUGINHOST_RUNNER, SILVANE_PLUGIN_MODULE}, output)) << output;
    for (const char* expected : {"BlackAndWhiteEntryPoint: found", "ColorFilmEntryPoint: found",
                                 "BlackAndWhiteEntryPoint About: result untouched",
                                 "ColorFilmEntryPoint About: result untouched", "unloaded\nok\n"})
        EXPECT_NE(std::string::npos, output.find(expected)) << expected << "\n" << output;
}

TEST(Runner, FailsOnAModuleWithoutTheEntryPointsAndOnABadPath)
{
    std::string output;
    // Status 1 means the module loaded but a check failed; status 2, below, means it could not be
    // loaded.
    EXPECT_EQ(1, RunProgram({PLUGINHOST_RUNNER, SILVANE_PLUGIN_MODULE, "--entry", "NoSuchEntryPoint"}, output));
    EXPECT_NE(std::string::npos, output.find("NoSuchEntryPoint: not found")) << output;
    output.clear();
    EXPECT_EQ(2, RunProgram({PLUGINHOST_RUNNER, "/nonexistent/silvane3-plugin.so"}, output));
}

TEST(Runner, ChecksTheAnswerOfAWholeRun)
{
    std::string output;
    // The module currently answers a run with -1, so expecting -1 succeeds and expecting 0 must
    // fail.
    EXPECT_EQ(0, RunProgram({PLUGINHOST_RUNNER, SILVANE_PLUGIN_MODULE, "--run", "--expect", "-1"}, output)) << output;
    output.clear();
    EXPECT_EQ(1, RunProgram({PLUGINHOST_RUNNER, SILVANE_PLUGIN_MODULE, "--run", "--expect", "0"}, output)) << output;
}
