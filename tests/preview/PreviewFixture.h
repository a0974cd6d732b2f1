#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <memory>

#include "framework/GeneralFilter.h"
#include "tests/support/RunEvents.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

// A live inverting filter over an in-memory host layer whose samples follow their position.
class PreviewFixture : public ::testing::Test {
protected:
    void MakeHost(int w, int h, const PixelOrganization& o = PixelOrganization::RGB())
    {
        host = std::make_unique<TestHostAdapter>(w, h, 1, o);
        host->FillLayer([](int x, int y, int c) { return (x * 3 + y * 5 + c * 60) & 255; });
        TestFilters::Install();
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), 0));
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override
    {
        TestFilters::CurrentBehaviour() = TestFilters::Behaviour();
        if (filter) DeleteGeneralFilter(filter);
    }

    // Every task waits this long first, so a render can be caught while it runs.
    static void SlowTasks(int ms)
    {
        TestFilters::CurrentBehaviour().onTask = [ms](int) { QThread::msleep(static_cast<unsigned long>(ms)); };
    }

    std::unique_ptr<TestHostAdapter> host;
    GeneralFilter* filter = nullptr;
};
