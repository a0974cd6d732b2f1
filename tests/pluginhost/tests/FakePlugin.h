#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/pluginhost/PluginHost.h"

// A plug-in made of a test's own code: the entry point runs whatever the test put into `body`.
namespace fakeplugin {

using Body = std::function<void(pluginapi::int16 selector, pluginapi::FilterRecord& record, pluginapi::int16& result)>;
inline Body& CurrentBody()
{
    static Body body;
    return body;
}

inline void Entry(pluginapi::int16 selector, pluginapi::FilterRecord* record, intptr_t*, pluginapi::int16* result)
{
    if (CurrentBody()) CurrentBody()(selector, *record, *result);
}

// The classic request fields, as a plug-in without 32-bit coordinates writes them.
inline pluginapi::Rect R16(int top, int left, int bottom, int right)
{
    return {pluginapi::int16(top), pluginapi::int16(left), pluginapi::int16(bottom), pluginapi::int16(right)};
}

inline void ClearRequests(pluginapi::FilterRecord& r)
{
    r.inRect = r.outRect = R16(0, 0, 0, 0);
    r.maskRect = R16(r.filterRect.top, r.filterRect.left, r.filterRect.top, r.filterRect.left);
    r.inputRate = r.maskRate = pluginapi::kFixedOne;
    if (r.bigDocumentData) {
        r.bigDocumentData->inRect32 = r.bigDocumentData->outRect32 = {0, 0, 0, 0};
        r.bigDocumentData->maskRect32 = {r.filterRect.top, r.filterRect.left, r.filterRect.top, r.filterRect.left};
    }
}

}  // namespace fakeplugin

// A host with a fake plug-in; any misuse the host sees fails the test unless the test expects it.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setProblemHandler([this](const std::string& p) {
            if (!expectProblems) ADD_FAILURE() << "host reports: " << p;
        });
    }
    void TearDown() override { fakeplugin::CurrentBody() = nullptr; }

    // One selector call answered by `body`.
    pluginapi::int16 Call(pluginapi::int16 selector, fakeplugin::Body body)
    {
        fakeplugin::CurrentBody() = std::move(body);
        return host.call(fakeplugin::Entry, selector);
    }
    pluginhost::RunResult Run(fakeplugin::Body body)
    {
        fakeplugin::CurrentBody() = std::move(body);
        return host.run(fakeplugin::Entry);
    }

    pluginhost::PluginHost host;
    bool expectProblems = false;
};
