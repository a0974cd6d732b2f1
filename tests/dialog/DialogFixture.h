#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStyleFactory>
#include <QTest>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <memory>

#include "dialog/FilterDialog.h"
#include "dialog/FilterDialogRegistration.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "tests/support/RunEvents.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

// The inverting filter as the film filters present themselves to the dialog: the preview fits a new image
// and the output intensity is offered.
class DialogInvertFilter : public TestFilters::InvertFilter {
public:
    int GetPreviewStartHint() const override { return 3; }
    bool OutputIntensityEnabled() const override { return true; }
};

// A live inverting filter over an in-memory layer whose samples follow their position, with this library's
// dialogs registered and an empty preferences store.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        BaseGraphicsApplication::SetIdentity();
        QSettings().clear();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        TestFilters::Install();
        for (int id : {0, 1})
            RegisterFilterFactory(id, [] { return boost::shared_ptr<Filter>(new DialogInvertFilter()); });
        RegisterFilterDialogs();
    }

    void TearDown() override
    {
        TestFilters::CurrentBehaviour() = TestFilters::Behaviour();
        DestroyDialog();
        if (filter) DeleteGeneralFilter(filter);
        filter = nullptr;
        host.reset();
        QSettings().clear();
    }

    virtual void DestroyDialog() {}

    void MakeFilter(int width = 160, int height = 120, int filterId = 0)
    {
        host = std::make_unique<TestHostAdapter>(width, height);
        host->FillLayer([](int x, int y, int c) { return (x * 3 + y * 5 + c * 60) & 255; });
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), filterId));
        ASSERT_NE(filter, nullptr);
    }



    std::unique_ptr<TestHostAdapter> host;
    GeneralFilter* filter = nullptr;
};
