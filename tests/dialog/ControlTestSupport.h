#pragma once

#include <QSignalSpy>
#include <QVariant>

#include "framework/GeneralFilter.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

// A live filter over a small in-memory host, as controls find it through pGenFilter while a dialog runs.
class LiveFilter {
public:
    explicit LiveFilter(int filterId = 0) : host(8, 8)
    {
        TestFilters::Install();
        filter = CreateGeneralFilter(&host, filterId);
    }
    ~LiveFilter() { DeleteGeneralFilter(filter); }

    TestHostAdapter host;
    IGeneralFilter* filter = nullptr;
};

// The values a control reported, in order.
inline QVariantList ValuesOf(const QSignalSpy& spy)
{
    QVariantList values;
    for (const QList<QVariant>& call : spy) values.push_back(call.at(1));
    return values;
}
