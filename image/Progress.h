#pragma once

// Receives a completed fraction; may be called from worker threads.
class ProgressUpdateSink {
public:
    virtual void Update(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};

// Maps a routine's own [0, 1] onto [start, end] of its parent; no clamping.
class ProgressRange : public ProgressUpdateSink {
public:
    ProgressRange(ProgressUpdateSink* parent_, double start_, double end_) : parent(parent_), start(start_), end(end_) {}
    void Update(double x) override
    {
        if (parent) parent->Update(start + (end - start) * x);
    }
    ~ProgressRange() override = default;

    ProgressUpdateSink* parent;
    double start;
    double end;
};

// Reports start + f * (end - start) to a sink that may be null.
inline void ReportProgress(ProgressUpdateSink* sink, double start, double end, double f)
{
    if (sink) sink->Update(start + f * (end - start));
}

// Cooperative cancellation, polled between rows, tiles and stages.
class AbortTester {
public:
    virtual bool Test() const = 0;
    virtual void TestThrow() const = 0;
    virtual ~AbortTester() = default;
};
