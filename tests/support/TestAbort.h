#pragma once

#include <vector>

#include "image/Progress.h"
#include "image/RenderExceptions.h"

// Abort testers and a progress sink shared by the tests of cancellable code.
namespace TestSupport {

struct NeverAbort : AbortTester {
    bool Test() const override { return false; }
    void TestThrow() const override {}
};

// Answers false `allowed` times, then true; the throwing test throws from then on.
struct AbortAfter : AbortTester {
    explicit AbortAfter(int n) : allowed(n) {}
    bool Test() const override { return ++calls > allowed; }
    void TestThrow() const override
    {
        if (Test()) throw RenderAbortException();
    }
    int allowed;
    mutable int calls = 0;
};

// Keeps every progress value it is given.
struct RecordingSink : ProgressUpdateSink {
    std::vector<double> values;
    void Update(double f) override { values.push_back(f); }
};

}  // namespace TestSupport
