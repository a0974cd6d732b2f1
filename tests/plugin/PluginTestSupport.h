#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "plugin/KvPhotoshopUtil.h"
#include "tests/pluginhost/PluginHost.h"

// The plug-in's code run inside a selector call of the test host, with the record current as the plug-in's
// dispatcher leaves it (32-bit coordinates switched on unless asked otherwise).
class InsideHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setProblemHandler([this](const std::string& p) {
            if (!expectProblems) ADD_FAILURE() << "host reports: " << p;
        });
    }
    void TearDown() override { Body() = nullptr; }

    void Inside(std::function<void()> body, bool enable32 = true)
    {
        Body() = [body, enable32] {
            if (enable32) KvPhotoshopUtil::Enable32BitCoordinates();
            body();
        };
        host.call(&Entry, pluginapi::kSelectorParameters);
    }

    static std::function<void()>& Body()
    {
        static std::function<void()> body;
        return body;
    }
    static void Entry(pluginapi::int16, pluginapi::FilterRecord* record, intptr_t*, pluginapi::int16* result)
    {
        gFilterRecord = record;
        if (Body()) Body()();
        gFilterRecord = nullptr;
        *result = 0;
    }

    pluginhost::PluginHost host;
    bool expectProblems = false;
};
