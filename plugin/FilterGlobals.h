#pragma once

#include <cstdint>
#include <exception>
#include <memory>

class IGeneralFilter;
class IHostAdapter;
class KvImageBuffer;
class PhotoshopHostAdapter;
class PhotoshopFilterApplication;

// The state of one invocation of a filter, from its first selector call other than About to Finish.
// Only the host's thread touches it.
class FilterGlobals {
public:
    FilterGlobals();
    ~FilterGlobals();
    FilterGlobals(const FilterGlobals&) = delete;
    FilterGlobals& operator=(const FilterGlobals&) = delete;

    // Makes the host adapter and the filter; throws FilterGlobalsInitException and nothing else.
    void Init(int filterIndex);
    bool InitGeneralFilter(int filterIndex, IHostAdapter* host);

    IGeneralFilter* generalFilter = nullptr;
    PhotoshopHostAdapter* hostAdapter = nullptr;
    KvImageBuffer* wholeMask = nullptr;  // null: the whole area is affected
    bool wholeArea = true;
    bool autoSelecting = false;
    bool outputOnNewLayer = false;
    bool applyingInNewLayer = false;
    bool writeBackParameters = true;
    int32_t argumentCount = 0;
    std::shared_ptr<PhotoshopFilterApplication> application;
};

class FilterGlobalsInitException : public std::exception {
public:
    const char* what() const noexcept override { return "the filter's state could not be made"; }
};

// The state of the invocation in progress; null between invocations.
extern FilterGlobals* gFilterGlobals;
