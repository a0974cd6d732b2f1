#pragma once

#include <exception>

// Failure of a render step; becomes the general error code at a task boundary.
class RenderException : public std::exception {
public:
    ~RenderException() override = default;
};

// Cancellation requested through an abort tester; becomes the aborted code at a task boundary.
class RenderAbortException : public RenderException {
public:
    ~RenderAbortException() override = default;
};
