// pluginhost_runner: loads a filter plug-in module with the test host and drives it from the command line.
//
//   pluginhost_runner MODULE [--entry NAME]... [--host-version N] [--size WxH] [--depth 8|16|32]
//                     [--mode N] [--play-info N] [--selector N]... [--run] [--expect N]
//
// Without --selector or --run each entry point is called with About, which must leave the result alone.
// Every call is checked afterwards: no misuse reported by the host, no suite left acquired and no buffer,
// handle, descriptor or string left live beyond the parameter block and descriptor the host keeps.
// Exit status: 0 all well, 1 a check failed, 2 bad arguments or the module cannot be loaded.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pluginhost/PluginHost.h"
#include "tests/pluginhost/PluginModule.h"

using namespace pluginhost;

namespace {

int Usage(const char* message)
{
    std::fprintf(stderr, "pluginhost_runner: %s\n", message);
    std::fprintf(stderr,
                 "usage: pluginhost_runner MODULE [--entry NAME]... [--host-version N] [--size WxH]\n"
                 "       [--depth 8|16|32] [--mode N] [--play-info N] [--selector N]... [--run] [--expect N]\n");
    return 2;
}

// Base 0 makes strtol read decimal, 0x hexadecimal and leading-zero octal, so "0x10" gives 16 and
// "010" gives 8. The number has to use up the whole text: "8x" is refused because end stops at the
// x, and an empty string because end stays at its start.
bool ParseLong(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return end && end != text && *end == '\0';
}

// What the host found wrong after a call; true when nothing.
bool CheckAfter(const PluginHost& host, const std::string& what)
{
    bool ok = true;
    for (const std::string& p : host.problems()) {
        std::printf("  %s: host reports: %s\n", what.c_str(), p.c_str());
        ok = false;
    }
    // Shares ok with the loop above by reference, so one nonzero count fails the check while the
    // remaining counts are still printed.
    const auto report = [&](const char* name, size_t count) {
        if (count == 0) return;
        std::printf("  %s: %zu %s still live\n", what.c_str(), count, name);
        ok = false;
    };
    report("suite acquisitions", size_t(host.acquiredSuites()));
    report("buffers", host.liveBuffers());
    // The parameter block and descriptor the host keeps between invocations are live handles too.
    // After a run that saved both, 2 live less 2 held gives 0 and nothing is reported.
    report("handles", host.liveHandles() - host.heldHandles());
    report("descriptors", host.liveDescriptors());
    report("strings", host.liveZStrings());
    return ok;
}

// What a run did to the layer: whether any sample changed, and whether every pixel's colour samples are equal.
std::string OutputReport(PluginHost& host, const HostDocument& document)
{
    const Layer& in = host.input();
    const Layer& out = host.output();
    // Both flags start true to "nothing found" and one differing sample settles them. The loop
    // covers colour planes alone, so a change in transparency does not count as "changed", and a
    // document with a single colour plane is gray by definition, plane 0 being compared with
    // itself.
    bool changed = false, gray = true;
    for (int y = 0; y < document.height; ++y)
        for (int x = 0; x < document.width; ++x)
            for (int p = 0; p < document.colorPlanes; ++p) {
                const uint32_t v = out.sample(x, y, p);
                if (v != in.sample(x, y, p)) changed = true;
                if (v != out.sample(x, y, 0)) gray = false;
            }
    return std::string(changed ? "changed" : "unchanged") + (gray ? ", gray" : ", in colour");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage("no module given");
    const std::string modulePath = argv[1];
    std::vector<std::string> entries;
    std::vector<long> selectors;
    bool run = false, haveExpect = false;
    // For the host version, mode and play info, -1 means not given: a negative value leaves the
    // host's or the depth's own choice in place further down.
    long expect = 0, hostVersion = -1, mode = -1, playInfo = -1, depth = 8;
    int width = 64, height = 48;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that stands last without its value matches none of the branches that need one
        // and ends in the "unknown argument" answer.
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--run") {
            run = true;
        } else if (arg == "--entry" && hasValue) {
            entries.push_back(argv[++i]);
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
                return Usage("--size wants WxH");
        } else if ((arg == "--host-version" || arg == "--depth" || arg == "--mode" || arg == "--play-info" ||
                    arg == "--selector" || arg == "--expect") && hasValue) {
            if (!ParseLong(argv[++i], value)) return Usage(("not a number after " + arg).c_str());
            if (arg == "--host-version") hostVersion = value;
            else if (arg == "--depth") depth = value;
            else if (arg == "--mode") mode = value;
            else if (arg == "--play-info") playInfo = value;
            else if (arg == "--selector") selectors.push_back(value);
            else { expect = value; haveExpect = true; }
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    if (depth != 8 && depth != 16 && depth != 32) return Usage("--depth is 8, 16 or 32");
    if (entries.empty()) entries = {pluginapi::kBlackAndWhiteEntryPointName, pluginapi::kColorFilmEntryPointName};

    PluginModule module;
    if (!module.load(modulePath)) {
        std::fprintf(stderr, "pluginhost_runner: cannot load %s: %s\n", modulePath.c_str(), module.error().c_str());
        return 2;
    }
    std::printf("loaded %s\n", modulePath.c_str());

    bool ok = true;
    {
        // This block ends the host's life before module.unload() runs, so the host is torn down
        // while the module's code is still loaded. Moving the host outside would reverse that
        // order.
        PluginHost host;
        HostDocument document;
        document.width = width;
        document.height = height;
        document.depth = int(depth);
        if (mode >= 0) document.imageMode = pluginapi::int16(mode);
        else document.imageMode = depth == 32 ? pluginapi::kModeRGB32 : pluginapi::kModeRGB8;  // RGB below 32 bits is one mode
        host.setDocument(document);
        if (hostVersion >= 0) host.setHostVersion(intptr_t(hostVersion));
        if (playInfo >= 0) host.setDescriptorPlayInfo(pluginapi::int16(playInfo));

        // Put into the result before a call so that an entry point that never writes it can be
        // told from one that writes 0.
        constexpr pluginapi::int16 kUntouched = 0x5A5A;
        for (const std::string& name : entries) {
            pluginapi::EntryPoint entry = module.entryPoint(name.c_str());
            if (!entry) {
                std::printf("%s: not found\n", name.c_str());
                ok = false;
                // A missing entry point fails the whole program, but the remaining names are still
                // tried.
                continue;
            }
            std::printf("%s: found\n", name.c_str());
            // Prints the result, compares it with --expect and then looks for leftovers. An
            // untouched result enters the comparison as 0x5A5A, that is 23130, and so misses an
            // --expect 0.
            auto check = [&](const std::string& what, pluginapi::int16 result, bool expectApplies) {
                if (result == kUntouched) std::printf("%s: result untouched\n", what.c_str());
                else std::printf("%s: result %d\n", what.c_str(), int(result));
                if (expectApplies && haveExpect && result != expect) {
                    std::printf("  %s: expected %ld\n", what.c_str(), expect);
                    ok = false;
                }
                if (!CheckAfter(host, what)) ok = false;
                // One host serves all entry points and steps, so its log is emptied once a step
                // has been judged.
                host.clearLog();
            };
            // Set again for every entry point, because a run further down replaces the marker with
            // 0.
            host.setResultBeforeCall(kUntouched);
            if (!run && selectors.empty()) {
                const pluginapi::int16 result = host.call(entry, pluginapi::kSelectorAbout);
                // With --expect the user states which result About should give, so a written
                // result is then judged by check instead.
                if (result != kUntouched && !haveExpect) {
                    std::printf("  %s About: wrote its result\n", name.c_str());
                    ok = false;
                }
                check(name + " About", result, true);
            }
            if (!selectors.empty()) {
                pluginapi::int16 result = kUntouched;
                // The selectors go out in command-line order within one invocation, which is ended
                // after the last of them. Each result is printed, but the last one alone is held
                // against --expect.
                for (long selector : selectors) {
                    result = host.call(entry, pluginapi::int16(selector));
                    std::printf("%s selector %ld: result %d\n", name.c_str(), selector, int(result));
                }
                host.endInvocation();
                check(name + " selectors", result, true);
            }
            if (run) {
                // Without this, an entry point that leaves its result alone on success would seem
                // to answer 0x5A5A, which is nonzero and reads as a failure.
                host.setResultBeforeCall(0);
                const RunResult rr = host.run(entry);
                std::printf("%s run: ended at selector %d after %d Continue calls\n", name.c_str(),
                            int(rr.lastSelector), rr.continueCalls);
                std::printf("%s run: layer %s\n", name.c_str(), OutputReport(host, document).c_str());
                check(name + " run", rr.result, true);
            }
        }
    }

    if (!module.unload()) {
        std::printf("unload failed: %s\n", module.error().c_str());
        ok = false;
    } else {
        std::printf("unloaded\n");
    }
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
