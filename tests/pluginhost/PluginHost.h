#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/pluginapi/PluginApi.h"
#include "tests/pluginhost/HostDocument.h"

namespace pluginhost {

// Every procedure and suite call the host serves, for the call log and for injected failures.
enum class HostCall {
    AdvanceState, Abort, Progress, GetProperty, SetProperty, AcquireSuite, ReleaseSuite,
    BufferAllocate, BufferLock, BufferUnlock, BufferFree,
    HandleNew, HandleDispose, HandleGetSize, HandleSetSize, HandleLock, HandleUnlock,
    HandleSuiteDispose, HandleSuiteGetSize, HandleSuiteLock, HandleSuiteUnlock,
    DisplayPixels, ColorServices,
    DescriptorMake, DescriptorFree, DescriptorFromHandle, DescriptorAsHandle, DescriptorGetCount,
    DescriptorGetKey, DescriptorGetType, DescriptorHasKey, DescriptorGetBoolean, DescriptorGetInteger,
    DescriptorGetFloat, DescriptorGetZString, DescriptorPutBoolean, DescriptorPutInteger, DescriptorPutFloat,
    DescriptorPutString, DescriptorPutZString,
    ZStringMake, ZStringLength, ZStringCopy, ZStringRelease,
    RegistryGet,
};
const char* HostCallName(HostCall call);

// Answers of the test host beyond those the interface names.
constexpr long kTestHostBadRequest = -50;  // a malformed call: bad planes, rates, sizes or pointers
constexpr long kTestHostMissing = -2;      // no such property, suite, key, conversion or registry entry

// One served call: what, on which thread, with what, and the answer (0 for calls without one).
struct CallRecord {
    HostCall call;
    std::thread::id thread;
    bool foreignThread;  // not the thread that entered the plug-in, or outside any selector call
    std::string detail;
    long result;
};

// One answer of advanceState (or of the requests the host serves before Continue), after clipping.
struct ServedRequest {
    bool bigCoordinates;  // the request was read from the 32-bit fields
    pluginapi::VRect in;  // in the coordinates of the layer sampled at inputRate
    int inLoPlane, inHiPlane;
    pluginapi::Fixed inputRate;
    pluginapi::VRect mask;
    pluginapi::Fixed maskRate;
    pluginapi::VRect out;
    int outLoPlane, outHiPlane;
};

// A descriptor value as the test host stores it.
struct ScriptValue {
    uint32_t type = pluginapi::kTypeInteger;
    bool boolean = false;
    int32_t integer = 0;
    double real = 0.0;
    std::u16string text;

    static ScriptValue Boolean(bool v) { ScriptValue s; s.type = pluginapi::kTypeBoolean; s.boolean = v; return s; }
    static ScriptValue Integer(int32_t v) { ScriptValue s; s.type = pluginapi::kTypeInteger; s.integer = v; return s; }
    static ScriptValue Float(double v) { ScriptValue s; s.type = pluginapi::kTypeFloat; s.real = v; return s; }
    static ScriptValue Text(std::u16string v) { ScriptValue s; s.type = pluginapi::kTypeText; s.text = std::move(v); return s; }
    bool operator==(const ScriptValue& o) const;
};
// Keys in the order they were put; a put on a present key replaces its value in place.
using ScriptValues = std::vector<std::pair<uint32_t, ScriptValue>>;

// Which failure to inject: the call (and for property and descriptor calls the key, 0 for any) fails with
// `code` after `skip` matching calls succeeded, `times` times (-1: every time). Calls that answer a pointer
// answer null instead; abortProc answers "stop".
struct Failure {
    HostCall call;
    long code;
    uint32_t key = 0;
    int skip = 0;
    int times = -1;
};

// What the colour picker's user does.
struct PickerAnswer {
    pluginapi::HostError code = 0;  // non-zero: cancelled or failed, nothing written
    pluginapi::int16 space = pluginapi::kColorSpaceRGB;
    std::array<pluginapi::int16, 4> components{{0, 0, 0, 0}};
    bool keepShownColor = true;  // the user accepts the colour shown: the request's own components
};

struct RunResult {
    pluginapi::int16 result;
    pluginapi::int16 lastSelector;  // the selector that ended the run
    int continueCalls;
};

// An image editor's side of the filter plug-in interface, for tests: it owns the document, the filter
// record and every procedure and suite reached through it, drives the plug-in through its selectors, keeps
// the parameter block and the scripting descriptor between invocations, counts live buffers, handles,
// descriptors and strings, injects failures, and logs every call with its thread.
//
// Only one host exists at a time: the procedures it hands out are plain functions and find it through a
// process-wide pointer. It links no Qt, so a plug-in that brings its own Qt meets no application object.
class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // ---- The document. Input and output both start as the pattern of Layer::fillPattern.
    void setDocument(const HostDocument& document);
    const HostDocument& document() const { return document_; }
    // The layer as it was; advanceState serves inData from it. After changing it, resetOutput() starts the
    // output from it again.
    Layer& input() { return input_; }
    const Layer& output() const { return output_; }  // the layer with every committed output
    void resetOutput() { output_ = input_; }
    int committedOutputs() const { return committedOutputs_; }

    // ---- Properties ('vers' 13.0 by default, above 11).
    void setSignature(uint32_t signature) { signature_ = signature; }
    void setHostVersion(intptr_t version) { hostVersion_ = version; }
    void setDocumentName(std::u16string name, bool present = true);
    void setPlayingAction(intptr_t value) { playingAction_ = value; }
    const std::vector<intptr_t>& watchSuspensions() const { return watchSuspensions_; }  // values set for 'wtch'

    // ---- What the record offers (all present by default).
    enum class Part {
        PropertyProcs, GetPropertyProc, BasicSuite, AbortProc, ProgressProc, AdvanceState, BufferProcs,
        HandleProcs, DisplayPixels, ColorServices, DescriptorParameters, BigDocumentData,
    };
    void setPresent(Part part, bool present);
    void setSuiteOffered(const std::string& name, int32_t version, bool offered);
    void setRegistryEntry(const std::string& key, bool present, ScriptValues values = {});
    // The companion plug-in for output on a new layer, as loaded or missing (missing by default).
    void setNewLayerCompanionPresent(bool present) { setRegistryEntry(pluginapi::kNewLayerCompanionRegistryKey, present); }
    void setMaxSpace(int32_t bytes) { maxSpace_ = bytes; }
    int32_t maxSpace() const { return lastMaxSpace_; }  // as the plug-in left it in the last record
    // Each selector call gets a record at a new address (the old one freed), so a plug-in that keeps
    // the pointer of an earlier call touches freed memory. On by default.
    void setNewRecordEachCall(bool on) { newRecordEachCall_ = on; }
    // Extra bytes at the end of every row of inData, outData and maskData (8 by default).
    void setRowPadding(int bytes) { rowPadding_ = bytes; }
    // Clip requests to the layer (as editors do). Off: a request past the layer is refused.
    void setClipRequests(bool on) { clipRequests_ = on; }

    // ---- Failures, abort, progress.
    void failCall(const Failure& failure) { failures_.push_back(FailureState{failure, 0}); }
    void clearFailures() { failures_.clear(); }
    void abortAfterPolls(int polls) { abortAfterPolls_ = polls; }  // -1: never
    const std::vector<std::pair<int32_t, int32_t>>& progress() const { return progress_; }

    // ---- Memory the plug-in holds.
    void setBufferLimit(size_t bytes) { bufferLimit_ = bytes; }
    size_t liveBuffers() const;
    size_t liveBufferBytes() const;
    size_t lockedBuffers() const;
    size_t liveHandles() const;
    // Handles the host keeps itself between invocations (the parameter block and the descriptor).
    size_t heldHandles() const;
    size_t liveDescriptors() const;
    size_t liveZStrings() const;
    int acquiredSuites() const;  // acquisitions not yet released

    // ---- Scripting and the parameter block, kept between invocations.
    void setDescriptorPlayInfo(pluginapi::int16 playInfo) { playInfo_ = playInfo; }
    void setDescriptor(const ScriptValues& values);  // the descriptor the next invocation hands over
    void clearDescriptor();
    bool hasDescriptor() const { return storedDescriptor_ != nullptr; }
    ScriptValues descriptor() const;  // the descriptor as recorded; empty when none or unreadable
    bool hasParameterBlock() const { return storedParameters_ != nullptr; }
    std::vector<uint8_t> parameterBlock() const;
    void setParameterBlock(const std::vector<uint8_t>& bytes);
    void clearParameterBlock();

    // ---- Colour services and display.
    // The host converts a pair of spaces when it is listed; by default every pair of RGB, Gray and CMYK
    // and HSB, Lab, HSL and XYZ to RGB.
    void setConvertiblePairs(std::set<std::pair<int, int>> pairs) { convertible_ = std::move(pairs); }
    static bool HostConvert(int source, const pluginapi::int16* in, int result, pluginapi::int16* out);
    void setPickerAnswer(const PickerAnswer& answer) { picker_ = answer; }
    // The display colour management applied to each RGB pixel displayPixels draws (identity by default).
    void setDisplayTransform(std::function<void(uint8_t& r, uint8_t& g, uint8_t& b)> transform);

    // ---- Driving the plug-in.
    void setResultBeforeCall(pluginapi::int16 value) { resultBefore_ = value; }
    // One selector call; opens an invocation when none is open.
    pluginapi::int16 call(pluginapi::EntryPoint entry, pluginapi::int16 selector);
    // A whole run as an editor makes it: Parameters (when asked), Prepare, Start, Continue while a request
    // is pending, Finish; a non-zero answer ends the run there. Opens and closes its own invocation.
    RunResult run(pluginapi::EntryPoint entry, bool withParameters = true);
    // The record of the open invocation, also between its selector calls; null without one.
    pluginapi::FilterRecord* record() { return record_.get(); }
    void beginInvocation();
    void endInvocation();
    bool requestPending() const;

    // ---- What happened.
    std::vector<CallRecord> log() const;
    size_t countCalls(HostCall call) const;
    const std::vector<ServedRequest>& servedRequests() const { return served_; }
    std::vector<std::string> problems() const;
    // Called for every misuse (a call on a foreign thread, freeing a locked buffer, disposing an unknown
    // handle...), besides recording it; tests hand in a function that fails them.
    void setProblemHandler(std::function<void(const std::string&)> handler) { problemHandler_ = std::move(handler); }
    void clearLog();

    // For the procedures (public so that the file-local trampolines reach them).
    struct Impl;

private:
    struct FailureState {
        Failure failure;
        int seen;
    };
    struct PendingOutput {
        pluginapi::VRect rect;
        int loPlane, hiPlane;
        std::vector<uint8_t> data;
        int32_t rowBytes;
    };
    friend struct Impl;

    // Bookkeeping shared by every procedure; false when an injected failure is due (its code in `code`).
    bool enter(HostCall call, const std::string& detail, uint32_t key, long* code);
    void finish(HostCall call, long result);
    void problem(const std::string& text);

    bool bigInForce() const;
    pluginapi::VRect readRect(int which) const;
    void writeRect(int which, const pluginapi::VRect& rect);
    pluginapi::HostError serveRequests();
    void commitOutput();
    void releaseServedData();
    void fillRecord(pluginapi::FilterRecord& record);
    void refreshRecordForCall();
    bool suiteOffered(const std::string& name, int32_t version) const;

    HostDocument document_;
    Layer input_, output_;
    int committedOutputs_ = 0;

    uint32_t signature_ = pluginapi::kHostSignatureEditor;
    intptr_t hostVersion_ = 0xD0000;
    std::u16string documentName_ = u"Untitled-1";
    bool documentNamePresent_ = true;
    intptr_t playingAction_ = 0;
    std::vector<intptr_t> watchSuspensions_;

    std::set<Part> absent_;
    std::set<std::pair<std::string, int32_t>> suites_;
    std::map<std::string, int> acquired_;
    std::map<std::string, ScriptValues> registry_;
    int32_t maxSpace_ = 0x40000000;
    int32_t lastMaxSpace_ = 0;
    bool newRecordEachCall_ = true;
    int rowPadding_ = 8;
    bool clipRequests_ = true;

    std::vector<FailureState> failures_;
    int abortAfterPolls_ = -1;
    int polls_ = 0;
    std::vector<std::pair<int32_t, int32_t>> progress_;

    size_t bufferLimit_ = size_t(1) << 31;
    std::set<pluginapi::BufferID> buffers_;
    std::set<pluginapi::Handle> handles_;
    std::set<pluginapi::Descriptor> descriptors_;
    std::set<pluginapi::ZString> zstrings_;

    pluginapi::int16 playInfo_ = pluginapi::kPlayDisplay;
    pluginapi::Handle storedParameters_ = nullptr;
    pluginapi::Handle storedDescriptor_ = nullptr;

    std::set<std::pair<int, int>> convertible_;
    PickerAnswer picker_;
    std::function<void(uint8_t&, uint8_t&, uint8_t&)> displayTransform_;

    pluginapi::int16 resultBefore_ = 0;
    intptr_t dataSlot_ = 0;

    // The open invocation.
    std::unique_ptr<pluginapi::FilterRecord> record_;
    std::unique_ptr<pluginapi::BigDocumentData> bigData_;
    std::unique_ptr<pluginapi::DescriptorParameters> descriptorParameters_;
    std::vector<uint8_t> inBuffer_, maskBuffer_;
    std::unique_ptr<PendingOutput> pending_;
    std::vector<ServedRequest> served_;

    // The selector call in progress.
    bool inCall_ = false;
    std::thread::id callThread_;

    mutable std::recursive_mutex mutex_;
    std::vector<CallRecord> log_;
    std::vector<std::string> problems_;
    std::function<void(const std::string&)> problemHandler_;
};

}  // namespace pluginhost
