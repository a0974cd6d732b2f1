/*
 * Plays the editor for a filter plug-in under test: it fills a filter record, calls the entry
 * point with selectors and answers the procedures the plug-in calls back. Those procedures carry
 * no context argument, so they find the one living host through a global pointer, take its lock
 * and log themselves. Pixels are handed over in buffers made for one request, and what the plug-in
 * wrote reaches the output layer at the next AdvanceState or when the selector call returns.
 * Handles, buffers, descriptors and strings stay registered until they are freed, so tests can
 * count leftovers and unknown pointers are reported.
 */
#include "tests/pluginhost/PluginHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace pluginapi;

// The host's own records behind the interface's opaque pointers.
namespace pluginapi {
// The record's address is itself the handle. Locking hands out the address of the bytes, so the
// vector must not be resized while locks is above 0.
struct HostHandleRecord {
    std::vector<uint8_t> bytes;
    int locks = 0;
};
// The data comes from malloc and is released with free, by BufferFree or by the host's destructor
// for buffers the plug-in left behind.
struct HostBufferRecord {
    uint8_t* data = nullptr;
    size_t size = 0;
    int locks = 0;
};
struct HostDescriptorRecord {
    pluginhost::ScriptValues values;
};
// A string starts with one reference, held by whoever received it; ZRelease deletes the record
// when the count reaches 0.
struct HostZStringRecord {
    std::u16string text;
    int references = 1;
};
}  // namespace pluginapi

namespace pluginhost {

namespace {

// Set by the constructor and cleared at the very end of the destructor. It is atomic because a
// procedure may be called on another thread and reads it before it can take the host's lock.
std::atomic<PluginHost*> g_host{nullptr};

// Tells readRect and writeRect which of the record's three request rectangles is meant.
enum RectField { kIn, kOut, kMask };

// Reversed rectangles count as empty too, so a request with bottom above top asks for nothing and
// causes no error.
bool Empty(const VRect& r)
{
    return r.bottom <= r.top || r.right <= r.left;
}

std::string Text(const VRect& r)
{
    std::ostringstream s;
    s << "(" << r.top << "," << r.left << "," << r.bottom << "," << r.right << ")";
    return s.str();
}

// The highest byte comes first, so the key 0x41424344 is logged as "ABCD".
std::string KeyText(uint32_t key)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((key >> (24 - 8 * i)) & 0xFF);
    return s;
}

VRect Widen(const Rect& r)
{
    return {r.top, r.left, r.bottom, r.right};
}

// The classic fields keep the low 16 bits of a coordinate.
Rect Narrow(const VRect& r)
{
    // A coordinate of 40000 becomes 40000 - 65536 = -25536, so large documents are described
    // correctly just in the 32-bit fields.
    return {int16(r.top), int16(r.left), int16(r.bottom), int16(r.right)};
}

Point Narrow(const VPoint& p)
{
    return {int16(p.v), int16(p.h)};
}

VRect Intersect(const VRect& a, const VRect& b)
{
    VRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
            std::min(a.right, b.right)};
    // Rectangles that do not meet give four zeros and not a reversed rectangle, so callers get one
    // form of empty and never a negative width.
    if (Empty(r)) r = {0, 0, 0, 0};
    return r;
}

// Shared edges count as inside: a rectangle contains itself.
bool Contains(const VRect& outer, const VRect& inner)
{
    return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
           inner.right <= outer.right;
}

// The layer sampled at a rate: every rate-th pixel, the size rounded down.
VRect SampledBounds(int width, int height, Fixed rate)
{
    // The product is formed in 64 bits because a side of 32768 times kFixedOne no longer fits in
    // 32. A width of 256 at rate 3 gives 85. The rate must be positive, which serveRequests checks
    // first.
    return {0, 0, int32_t(int64_t(height) * kFixedOne / rate), int32_t(int64_t(width) * kFixedOne / rate)};
}

int SourceIndex(int32_t sampled, Fixed rate, int limit)
{
    // Turns a sampled coordinate back into a layer pixel: sample 20 at rate 3 is pixel 60. The
    // minimum keeps the result within the layer when the product goes past its last pixel.
    return int(std::min<int64_t>(limit - 1, (int64_t(sampled) * rate) >> 16));
}

int32_t RowBytesFor(int32_t width, int bytesPerPixel, int padding)
{
    const int32_t packed = width * bytesPerPixel;
    // Five pixels of 3 bytes take 15 bytes, rounded up to 16, plus the padding a test asked for. A
    // plug-in that takes rows as tightly packed instead of using the row bytes then picks up wrong
    // pixels.
    return (packed + 7) / 8 * 8 + padding;
}

int16_t Clamp255(double v)
{
    // Limited before rounding, so the narrowing to 16 bits cannot overflow: -3 gives 0, 254.5
    // gives 255 and 300 gives 255.
    return int16_t(std::lround(std::min(255.0, std::max(0.0, v))));
}

// Descriptor handles carry the values in the host's own form: "TDSC", a count, then key, type and value.
std::vector<uint8_t> Serialize(const ScriptValues& values)
{
    // Numbers are written in the machine's byte order, as the block never leaves the process. One
    // boolean value makes 4 + 4 + 4 + 4 + 1 = 17 bytes: magic, count, key, type, value.
    std::vector<uint8_t> out;
    auto put = [&out](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    put("TDSC", 4);
    const uint32_t count = uint32_t(values.size());
    put(&count, 4);
    for (const auto& [key, value] : values) {
        put(&key, 4);
        put(&value.type, 4);
        if (value.type == kTypeBoolean) {
            const uint8_t b = value.boolean ? 1 : 0;
            put(&b, 1);
        } else if (value.type == kTypeInteger) {
            put(&value.integer, 4);
        } else if (value.type == kTypeFloat) {
            put(&value.real, 8);
        } else {
            // The length counts UTF-16 units, not bytes, and Deserialize depends on that. This
            // branch also takes types other than the three above, but Deserialize accepts it for
            // kTypeText alone.
            const uint32_t n = uint32_t(value.text.size());
            put(&n, 4);
            put(value.text.data(), n * 2);
        }
    }
    return out;
}

// Reads what Serialize wrote and returns false on a wrong magic, an unknown type or a block that
// is too short or too long. After a failure past the header the values may be half filled, so
// callers must discard them.
bool Deserialize(const std::vector<uint8_t>& bytes, ScriptValues& values)
{
    size_t at = 0;
    auto get = [&](void* p, size_t n) {
        // Compares against what is left rather than adding to the position: at never exceeds the
        // size, so the subtraction cannot wrap, while at + n could.
        if (n > bytes.size() - at) return false;
        std::memcpy(p, bytes.data() + at, n);
        at += n;
        return true;
    };
    char magic[4];
    uint32_t count = 0;
    if (!get(magic, 4) || std::memcmp(magic, "TDSC", 4) != 0 || !get(&count, 4)) return false;
    values.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        ScriptValue v;
        if (!get(&key, 4) || !get(&v.type, 4)) return false;
        if (v.type == kTypeBoolean) {
            uint8_t b = 0;
            if (!get(&b, 1)) return false;
            v.boolean = b != 0;
        } else if (v.type == kTypeInteger) {
            if (!get(&v.integer, 4)) return false;
        } else if (v.type == kTypeFloat) {
            if (!get(&v.real, 8)) return false;
        } else if (v.type == kTypeText) {
            uint32_t n = 0;
            // Checked before the resize, so a damaged length cannot ask for a huge allocation.
            // With 10 bytes left, 5 units pass and 6 are refused.
            if (!get(&n, 4) || n > (bytes.size() - at) / 2) return false;
            v.text.resize(n);
            if (!get(v.text.data(), size_t(n) * 2)) return false;
        } else {
            return false;
        }
        values.emplace_back(key, std::move(v));
    }
    // Bytes left over after the last value make the whole block invalid.
    return at == bytes.size();
}

// Replaces in place, so a key put twice keeps its position and occurs once; a new key goes to the
// end. GetKey's index order rests on this.
void Put(ScriptValues& values, uint32_t key, ScriptValue value)
{
    for (auto& entry : values) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    values.emplace_back(key, std::move(value));
}

// The pointer leads into the vector and is good until the next Put, which may move the entries.
const ScriptValue* Find(const ScriptValues& values, uint32_t key)
{
    for (const auto& entry : values)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

}  // namespace

// Looks just at the member the type selects, so stale contents of the others make no difference.
// Floats are compared exactly, without a tolerance.
bool ScriptValue::operator==(const ScriptValue& o) const
{
    if (type != o.type) return false;
    if (type == kTypeBoolean) return boolean == o.boolean;
    if (type == kTypeInteger) return integer == o.integer;
    if (type == kTypeFloat) return real == o.real;
    return text == o.text;
}

// The table is indexed by the enumerator's number, so its order must match HostCall. An entry
// added in one place and not in the other shifts the names that follow; a number past the table
// gives "?".
const char* HostCallName(HostCall call)
{
    static const char* const names[] = {
        "AdvanceState", "Abort", "Progress", "GetProperty", "SetProperty", "AcquireSuite", "ReleaseSuite",
        "BufferAllocate", "BufferLock", "BufferUnlock", "BufferFree",
        "HandleNew", "HandleDispose", "HandleGetSize", "HandleSetSize", "HandleLock", "HandleUnlock",
        "HandleSuiteDispose", "HandleSuiteGetSize", "HandleSuiteLock", "HandleSuiteUnlock",
        "DisplayPixels", "ColorServices",
        "DescriptorMake", "DescriptorFree", "DescriptorFromHandle", "DescriptorAsHandle", "DescriptorGetCount",
        "DescriptorGetKey", "DescriptorGetType", "DescriptorHasKey", "DescriptorGetBoolean",
        "DescriptorGetInteger", "DescriptorGetFloat", "DescriptorGetZString", "DescriptorPutBoolean",
        "DescriptorPutInteger", "DescriptorPutFloat", "DescriptorPutString", "DescriptorPutZString",
        "ZStringMake", "ZStringLength", "ZStringCopy", "ZStringRelease",
        "RegistryGet",
    };
    const size_t i = size_t(call);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "?";
}

// ---- The procedures handed to the plug-in ----------------------------------------------------------------

struct PluginHost::Impl {
    // Every procedure starts here: the host, its lock, the log entry and any injected failure.
    struct Scope {
        // Lives for the length of one procedure. The lock it holds is released in its destructor,
        // after the result has been logged and the return value made.
        PluginHost* host;
        std::unique_lock<std::recursive_mutex> lock;
        HostCall call;
        long failure = 0;
        bool proceed = true;

        Scope(HostCall c, const std::string& detail, uint32_t key = 0) : host(g_host.load()), call(c)
        {
            if (!host) {
                // The plug-in kept a procedure beyond the host's life: nothing is left to answer it.
                std::fprintf(stderr, "pluginhost: %s called with no host alive\n", HostCallName(c));
                std::abort();
            }
            // The mutex is recursive because procedures call host methods that lock again, as
            // BufferAllocate does with liveBufferBytes; a plain mutex would deadlock there.
            lock = std::unique_lock<std::recursive_mutex>(host->mutex_);
            // proceed turns false when a test injected a failure for this call. The procedure
            // itself decides what that means; those that free, unlock or report progress carry on
            // regardless.
            proceed = host->enter(c, detail, key, &failure);
        }
        // Writes the result into the newest log entry and passes it through, so it can stand
        // inside a return statement. It must run while the scope is alive, since the lock is what
        // keeps the newest entry this call's own.
        long done(long result)
        {
            if (host) host->finish(call, result);
            return result;
        }
    };

    // ---- Handles (record procedures and the handle suite share them).
    static Handle NewHandleRecord(PluginHost* h, int32_t size)
    {
        // The size must not be negative, because the conversion to size_t would turn it into an
        // enormous one; HandleNew tests this beforehand. The new bytes are zero, unlike those of a
        // buffer.
        auto* record = new HostHandleRecord;
        record->bytes.reserve(size_t(std::max(1, size)));  // a locked empty handle still has an address
        record->bytes.resize(size_t(size));
        h->handles_.insert(record);
        return record;
    }
    // Compares the pointer with the registered ones and does not read through it, so a handle
    // already disposed of can be tested without touching freed memory. A null handle is reported
    // as unknown too.
    static bool KnownHandle(PluginHost* h, Handle handle, const char* what)
    {
        if (h->handles_.count(handle)) return true;
        h->problem(std::string(what) + " of a handle the host does not know");
        return false;
    }
    static Handle HandleNew(int32_t size)
    {
        Scope s(HostCall::HandleNew, "size " + std::to_string(size));
        // Zero is a valid size and gives an empty handle. The log gets 0 for a null answer and 1
        // for a handle, as the procedure has no error code to show.
        if (!s.proceed || size < 0) return s.done(0), nullptr;
        Handle handle = NewHandleRecord(s.host, size);
        s.done(1);
        return handle;
    }
    // An injected failure is logged but the handle is still freed, since the procedure has no way
    // to tell the plug-in otherwise.
    static void DisposeHandle(HostCall call, Handle handle)
    {
        Scope s(call, "");
        if (!handle) return void(s.done(0));  // disposing of nothing is allowed
        if (!KnownHandle(s.host, handle, "dispose")) return void(s.done(kTestHostBadRequest));
        // Taken out of the set before the delete, so the host's destructor does not free it again.
        s.host->handles_.erase(handle);
        delete handle;
        s.done(0);
    }
    // Zero is the answer for an empty handle, an injected failure and an unknown handle alike; the
    // unknown one is also reported as a problem.
    static int32_t GetHandleSize(HostCall call, Handle handle)
    {
        Scope s(call, "");
        if (!s.proceed || !KnownHandle(s.host, handle, "size")) return int32_t(s.done(0));
        return int32_t(s.done(long(handle->bytes.size())));
    }
    static HostError SetHandleSize(Handle handle, int32_t size)
    {
        Scope s(HostCall::HandleSetSize, "size " + std::to_string(size));
        if (!s.proceed) return HostError(s.done(s.failure));
        if (!KnownHandle(s.host, handle, "resize")) return HostError(s.done(kTestHostBadRequest));
        // A locked handle is refused because resizing could move the bytes away from the address
        // the plug-in holds.
        if (size < 0 || handle->locks > 0) return HostError(s.done(kTestHostBadRequest));
        // Growing keeps the old contents and adds zero bytes; shrinking cuts the end off.
        handle->bytes.resize(size_t(size));
        return HostError(s.done(0));
    }
    static void* LockHandle(HostCall call, Handle handle)
    {
        Scope s(call, "");
        if (!s.proceed || !KnownHandle(s.host, handle, "lock")) return s.done(0), nullptr;
        // Locks nest: two locks need two unlocks before SetHandleSize works again.
        ++handle->locks;
        s.done(1);
        return handle->bytes.data();
    }
    static void UnlockHandle(HostCall call, Handle handle)
    {
        Scope s(call, "");
        if (!KnownHandle(s.host, handle, "unlock")) return void(s.done(kTestHostBadRequest));
        // One unlock too many is reported, and the count stays at 0 instead of going negative,
        // which would upset the pairing of later locks.
        if (handle->locks == 0) s.host->problem("unlock of a handle that is not locked");
        else --handle->locks;
        s.done(0);
    }
    // The record's procedures and the handle suite work on the same handles. They differ in the
    // HostCall they pass on, so the log shows which way the plug-in took and a failure can be
    // injected into one of them alone.
    static void HandleDispose(Handle h) { DisposeHandle(HostCall::HandleDispose, h); }
    static int32_t HandleGetSize(Handle h) { return GetHandleSize(HostCall::HandleGetSize, h); }
    static void* HandleLock(Handle h, uint8 moveHigh) { (void)moveHigh; return LockHandle(HostCall::HandleLock, h); }
    static void HandleUnlock(Handle h) { UnlockHandle(HostCall::HandleUnlock, h); }
    static void SuiteDispose(Handle h) { DisposeHandle(HostCall::HandleSuiteDispose, h); }
    static int32_t SuiteGetSize(Handle h) { return GetHandleSize(HostCall::HandleSuiteGetSize, h); }
    static void* SuiteLock(Handle h, uint8 moveHigh) { (void)moveHigh; return LockHandle(HostCall::HandleSuiteLock, h); }
    static void SuiteUnlock(Handle h) { UnlockHandle(HostCall::HandleSuiteUnlock, h); }

    // ---- Buffers.
    static HostError BufferAllocate(int32_t size, BufferID* buffer)
    {
        Scope s(HostCall::BufferAllocate, "size " + std::to_string(size));
        if (!s.proceed) return HostError(s.done(s.failure));
        if (!buffer || size <= 0) return HostError(s.done(kTestHostBadRequest));
        // The limit applies to live buffers together. With a limit of 1000 and 600 bytes in use, a
        // request for 400 is granted and one for 401 gets kHostOutOfMemory, before anything is
        // allocated.
        if (s.host->liveBufferBytes() + size_t(size) > s.host->bufferLimit_) return HostError(s.done(kHostOutOfMemory));
        auto* record = new HostBufferRecord;
        record->data = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (!record->data) {
            delete record;
            return HostError(s.done(kHostOutOfMemory));
        }
        std::memset(record->data, 0xCD, size_t(size));  // never zero: callers must not count on it
        record->size = size_t(size);
        s.host->buffers_.insert(record);
        *buffer = record;
        return HostError(s.done(0));
    }
    static bool KnownBuffer(PluginHost* h, BufferID buffer, const char* what)
    {
        if (h->buffers_.count(buffer)) return true;
        h->problem(std::string(what) + " of a buffer the host does not know");
        return false;
    }
    static void* BufferLock(BufferID buffer, uint8 moveHigh)
    {
        (void)moveHigh;
        Scope s(HostCall::BufferLock, "");
        if (!s.proceed || !KnownBuffer(s.host, buffer, "lock")) return s.done(0), nullptr;
        ++buffer->locks;
        s.done(1);
        // The block is not moved after allocation, so repeated locks give the same address until
        // the buffer is freed.
        return buffer->data;
    }
    static void BufferUnlock(BufferID buffer)
    {
        Scope s(HostCall::BufferUnlock, "");
        if (!KnownBuffer(s.host, buffer, "unlock")) return void(s.done(kTestHostBadRequest));
        // As with handles, a surplus unlock is reported and leaves the count at 0.
        if (buffer->locks == 0) s.host->problem("unlock of a buffer that is not locked");
        else --buffer->locks;
        s.done(0);
    }
    static void BufferFree(BufferID buffer)
    {
        Scope s(HostCall::BufferFree, "");
        if (!KnownBuffer(s.host, buffer, "free")) return void(s.done(kTestHostBadRequest));
        // Freeing goes ahead all the same, so the mistake shows up as a problem and not as a
        // leaked buffer in the counts.
        if (buffer->locks > 0) s.host->problem("free of a buffer that is still locked");
        s.host->buffers_.erase(buffer);
        std::free(buffer->data);
        delete buffer;
        s.done(0);
    }

    // ---- Properties.
    static HostError GetProperty(uint32 signature, uint32 key, int32 index, intptr_t* simple, Handle* complex)
    {
        Scope s(HostCall::GetProperty, KeyText(key) + " " + std::to_string(index), key);
        if (!s.proceed) return HostError(s.done(s.failure));
        PluginHost* h = s.host;
        if (signature != kHostSignatureEditor) return HostError(s.done(kTestHostMissing));
        // Numeric properties go out through simple and leave complex untouched; the document name
        // below does the opposite. Asking without the matching pointer is a bad request.
        if (key == kPropertyVersion || key == kPropertyPlayingAction) {
            if (!simple) return HostError(s.done(kTestHostBadRequest));
            *simple = key == kPropertyVersion ? h->hostVersion_ : h->playingAction_;
            return HostError(s.done(0));
        }
        if (key == kPropertyDocumentName) {
            if (!complex) return HostError(s.done(kTestHostBadRequest));
            if (!h->documentNamePresent_) return HostError(s.done(kTestHostMissing));
            std::u16string name = h->documentName_;
            // The terminator is part of the handle, so a name of 2 units makes a handle of (2 + 1)
            // * 2 = 6 bytes.
            name.push_back(u'\0');
            // The handle passes to the plug-in, which has to dispose of it; until then liveHandles
            // counts it.
            Handle handle = NewHandleRecord(h, int32_t(name.size() * 2));
            std::memcpy(handle->bytes.data(), name.data(), name.size() * 2);
            *complex = handle;
            return HostError(s.done(0));
        }
        return HostError(s.done(kTestHostMissing));
    }
    static HostError SetProperty(uint32 signature, uint32 key, int32 index, intptr_t simple, Handle complex)
    {
        (void)index;
        (void)complex;
        Scope s(HostCall::SetProperty, KeyText(key) + " " + std::to_string(simple), key);
        if (!s.proceed) return HostError(s.done(s.failure));
        if (signature != kHostSignatureEditor || key != kPropertyWatchSuspension)
            return HostError(s.done(kTestHostMissing));
        // Values are kept in the order they were set, so a test can check that each suspension was
        // followed by its release.
        s.host->watchSuspensions_.push_back(simple);
        return HostError(s.done(0));
    }

    // ---- Suites.
    static SuiteError AcquireSuite(const char* name, int32 version, const void** suite);
    static SuiteError ReleaseSuite(const char* name, int32 version)
    {
        Scope s(HostCall::ReleaseSuite, std::string(name ? name : "(null)") + " " + std::to_string(version));
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!name) return SuiteError(s.done(kTestHostBadRequest));
        // AcquireSuite builds the same "name#version" key, so releasing another version than the
        // one acquired is reported as a mismatch.
        auto it = s.host->acquired_.find(std::string(name) + "#" + std::to_string(version));
        if (it == s.host->acquired_.end() || it->second == 0) {
            s.host->problem(std::string("release of a suite that is not acquired: ") + name);
            return SuiteError(s.done(kTestHostBadRequest));
        }
        // The entry stays in the map when its count drops to 0, which is why the test above looks
        // at the count as well as for the entry.
        --it->second;
        return SuiteError(s.done(0));
    }

    // ---- Descriptors.
    static bool KnownDescriptor(PluginHost* h, Descriptor d)
    {
        if (h->descriptors_.count(d)) return true;
        h->problem("use of a descriptor the host does not know");
        return false;
    }
    // Takes the values by copy, so a descriptor made from a registry entry or a handle has a life
    // of its own. The plug-in must free it; liveDescriptors counts those still open.
    static Descriptor NewDescriptor(PluginHost* h, ScriptValues values)
    {
        auto* d = new HostDescriptorRecord{std::move(values)};
        h->descriptors_.insert(d);
        return d;
    }
    static SuiteError Make(Descriptor* out)
    {
        Scope s(HostCall::DescriptorMake, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!out) return SuiteError(s.done(kTestHostBadRequest));
        *out = NewDescriptor(s.host, {});
        return SuiteError(s.done(0));
    }
    static SuiteError Free(Descriptor d)
    {
        Scope s(HostCall::DescriptorFree, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        s.host->descriptors_.erase(d);
        delete d;
        return SuiteError(s.done(0));
    }
    static SuiteError HandleToDescriptor(Handle handle, Descriptor* out)
    {
        Scope s(HostCall::DescriptorFromHandle, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!out || !KnownHandle(s.host, handle, "descriptor")) return SuiteError(s.done(kTestHostBadRequest));
        ScriptValues values;
        // Parsed into a local first: a damaged block creates no descriptor and leaves the
        // plug-in's output variable as it was.
        if (!Deserialize(handle->bytes, values)) return SuiteError(s.done(kTestHostBadRequest));
        *out = NewDescriptor(s.host, std::move(values));
        return SuiteError(s.done(0));
    }
    static SuiteError AsHandle(Descriptor d, Handle* out)
    {
        Scope s(HostCall::DescriptorAsHandle, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!out || !KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        const std::vector<uint8_t> bytes = Serialize(d->values);
        // A new handle is made for the plug-in to own. The descriptor stays open and needs its own
        // Free.
        Handle handle = NewHandleRecord(s.host, int32_t(bytes.size()));
        std::memcpy(handle->bytes.data(), bytes.data(), bytes.size());
        *out = handle;
        return SuiteError(s.done(0));
    }
    static SuiteError GetCount(Descriptor d, uint32* count)
    {
        Scope s(HostCall::DescriptorGetCount, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!count || !KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        *count = uint32(d->values.size());
        return SuiteError(s.done(0));
    }
    static SuiteError GetKey(Descriptor d, uint32 index, uint32* key)
    {
        Scope s(HostCall::DescriptorGetKey, std::to_string(index));
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!key || !KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        // Indexes follow the order in which the keys were first put, starting at 0; an index equal
        // to the count is already missing.
        if (index >= d->values.size()) return SuiteError(s.done(kTestHostMissing));
        *key = d->values[index].first;
        return SuiteError(s.done(0));
    }
    static SuiteError GetType(Descriptor d, uint32 key, uint32* type)
    {
        Scope s(HostCall::DescriptorGetType, KeyText(key), key);
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!type || !KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        const ScriptValue* v = Find(d->values, key);
        if (!v) return SuiteError(s.done(kTestHostMissing));
        *type = v->type;
        return SuiteError(s.done(0));
    }
    // A key that is not there is a success with 0 written, whereas GetType answers
    // kTestHostMissing for the same key.
    static SuiteError HasKey(Descriptor d, uint32 key, uint8* present)
    {
        Scope s(HostCall::DescriptorHasKey, KeyText(key), key);
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!present || !KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        *present = Find(d->values, key) ? 1 : 0;
        return SuiteError(s.done(0));
    }
    // Shared body of the typed getters: read turns the stored value into the plug-in's type and
    // runs after the checks, with the lock still held.
    template <typename T, typename Read>
    static SuiteError GetValue(HostCall call, Descriptor d, uint32 key, uint32 type, T* out, Read read)
    {
        Scope s(call, KeyText(key), key);
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!out || !KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        const ScriptValue* v = Find(d->values, key);
        // No conversion between types: an integer asked for as a float counts as missing, and the
        // output variable is not written.
        if (!v || v->type != type) return SuiteError(s.done(kTestHostMissing));
        *out = read(*v);
        return SuiteError(s.done(0));
    }
    static SuiteError GetBoolean(Descriptor d, uint32 key, uint8* out)
    {
        return GetValue(HostCall::DescriptorGetBoolean, d, key, kTypeBoolean, out,
                        [](const ScriptValue& v) { return uint8(v.boolean ? 1 : 0); });
    }
    static SuiteError GetInteger(Descriptor d, uint32 key, int32* out)
    {
        return GetValue(HostCall::DescriptorGetInteger, d, key, kTypeInteger, out,
                        [](const ScriptValue& v) { return v.integer; });
    }
    static SuiteError GetFloat(Descriptor d, uint32 key, double* out)
    {
        return GetValue(HostCall::DescriptorGetFloat, d, key, kTypeFloat, out,
                        [](const ScriptValue& v) { return v.real; });
    }
    static SuiteError GetZString(Descriptor d, uint32 key, ZString* out)
    {
        // Fetched again because the lambda has no access to the scope. It runs after GetValue's
        // scope has found a host, so the pointer is not null by then.
        PluginHost* h = g_host.load();
        return GetValue(HostCall::DescriptorGetZString, d, key, kTypeText, out, [h](const ScriptValue& v) {
            // Each call makes a fresh string with one reference, a copy of the value, so later
            // puts do not change it. The plug-in has to release it.
            auto* z = new HostZStringRecord{v.text, 1};
            h->zstrings_.insert(z);
            return z;
        });
    }
    static SuiteError PutValue(HostCall call, Descriptor d, uint32 key, ScriptValue value)
    {
        Scope s(call, KeyText(key), key);
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!KnownDescriptor(s.host, d)) return SuiteError(s.done(kTestHostBadRequest));
        // A put replaces the type along with the value, so a key can change from integer to text.
        Put(d->values, key, std::move(value));
        return SuiteError(s.done(0));
    }
    static SuiteError PutBoolean(Descriptor d, uint32 key, uint8 v)
    {
        return PutValue(HostCall::DescriptorPutBoolean, d, key, ScriptValue::Boolean(v != 0));
    }
    static SuiteError PutInteger(Descriptor d, uint32 key, int32 v)
    {
        return PutValue(HostCall::DescriptorPutInteger, d, key, ScriptValue::Integer(v));
    }
    static SuiteError PutFloat(Descriptor d, uint32 key, double v)
    {
        return PutValue(HostCall::DescriptorPutFloat, d, key, ScriptValue::Float(v));
    }
    static SuiteError PutString(Descriptor d, uint32 key, const char* text)
    {
        // Handled before the loop that would read the text. The scope is opened here so that the
        // refused call still shows up in the log.
        if (!text) {
            Scope s(HostCall::DescriptorPutString, KeyText(key), key);
            return SuiteError(s.done(kTestHostBadRequest));
        }
        // The cast through uint8_t matters for bytes above 127: 0xE9 becomes 0x00E9, while a
        // signed char widened directly would give 0xFFE9.
        std::u16string units;
        // 8-bit text is taken as Latin-1, one unit per byte.
        for (const char* c = text; *c; ++c) units.push_back(char16_t(uint8_t(*c)));
        return PutValue(HostCall::DescriptorPutString, d, key, ScriptValue::Text(units));
    }
    static SuiteError PutZString(Descriptor d, uint32 key, ZString z)
    {
        PluginHost* h = g_host.load();
        if (h) {
            // Checks the string before its text is read below, since an unknown pointer may
            // already be freed. PutValue opens its own scope, so a known string is not logged here
            // and the call still makes a single entry.
            std::lock_guard<std::recursive_mutex> lock(h->mutex_);
            if (!h->zstrings_.count(z)) {
                Scope s(HostCall::DescriptorPutZString, KeyText(key), key);
                h->problem("put of a string the host does not know");
                return SuiteError(s.done(kTestHostBadRequest));
            }
        }
        return PutValue(HostCall::DescriptorPutZString, d, key, ScriptValue::Text(z ? z->text : u""));
    }

    // ---- ZStrings.
    static bool KnownZString(PluginHost* h, ZString z)
    {
        if (h->zstrings_.count(z)) return true;
        h->problem("use of a string the host does not know");
        return false;
    }
    static SuiteError ZMake(const uint16* units, size_t count, ZString* out)
    {
        Scope s(HostCall::ZStringMake, std::to_string(count));
        if (!s.proceed) return SuiteError(s.done(s.failure));
        // A null pointer is accepted together with a count of 0 and gives an empty string.
        if (!out || (!units && count > 0)) return SuiteError(s.done(kTestHostBadRequest));
        auto* z = new HostZStringRecord{std::u16string(reinterpret_cast<const char16_t*>(units), count), 1};
        s.host->zstrings_.insert(z);
        *out = z;
        return SuiteError(s.done(0));
    }
    static SuiteError ZLength(ZString z, size_t* length)
    {
        Scope s(HostCall::ZStringLength, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!length || !KnownZString(s.host, z)) return SuiteError(s.done(kTestHostBadRequest));
        *length = z->text.size();
        return SuiteError(s.done(0));
    }
    static SuiteError ZCopy(ZString z, uint16* buffer, size_t capacity)
    {
        Scope s(HostCall::ZStringCopy, std::to_string(capacity));
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!buffer || capacity == 0 || !KnownZString(s.host, z)) return SuiteError(s.done(kTestHostBadRequest));
        // Cuts the text to leave room for the terminator: "hello" into a capacity of 4 gives "hel"
        // and a zero.
        const size_t n = std::min(z->text.size(), capacity - 1);
        std::memcpy(buffer, z->text.data(), n * 2);
        buffer[n] = 0;
        return SuiteError(s.done(0));
    }
    static SuiteError ZRelease(ZString z)
    {
        Scope s(HostCall::ZStringRelease, "");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!KnownZString(s.host, z)) return SuiteError(s.done(kTestHostBadRequest));
        // Removed from the set before the delete, so a second release of the same string is
        // refused as unknown.
        if (--z->references == 0) {
            s.host->zstrings_.erase(z);
            delete z;
        }
        return SuiteError(s.done(0));
    }

    // ---- Registry.
    static SuiteError RegistryGet(const char* key, Descriptor* out)
    {
        Scope s(HostCall::RegistryGet, key ? key : "(null)");
        if (!s.proceed) return SuiteError(s.done(s.failure));
        if (!key || !out) return SuiteError(s.done(kTestHostBadRequest));
        // The plug-in gets a copy of the entry's values; putting into the descriptor does not
        // change the registry.
        auto it = s.host->registry_.find(key);
        if (it == s.host->registry_.end()) return SuiteError(s.done(kTestHostMissing));
        *out = NewDescriptor(s.host, it->second);
        return SuiteError(s.done(0));
    }

    // ---- Pixels, abort, progress.
    static HostError AdvanceState()
    {
        Scope s(HostCall::AdvanceState, "");
        if (!s.proceed) {
            // A failing editor still takes what was handed back before.
            s.host->commitOutput();
            // The data pointers in the record are null after a failed call, so a plug-in that
            // ignores the error cannot go on with old pixels.
            s.host->releaseServedData();
            return HostError(s.done(s.failure));
        }
        // Serving begins by committing earlier output as well, so both ways through this procedure
        // end the previous hand-over.
        return HostError(s.done(s.host->serveRequests()));
    }
    static uint8 Abort()
    {
        Scope s(HostCall::Abort, "");
        PluginHost* h = s.host;
        ++h->polls_;
        // With abortAfterPolls_ at 2 the first two polls answer 0 and the third and later ones 1;
        // a negative value switches this off. An injected failure also reads as an abort, with its
        // code reduced to 1.
        const bool stop = !s.proceed || (h->abortAfterPolls_ >= 0 && h->polls_ > h->abortAfterPolls_);
        return uint8(s.done(stop ? 1 : 0));
    }
    static void Progress(int32 done, int32 total)
    {
        Scope s(HostCall::Progress, std::to_string(done) + "/" + std::to_string(total));
        // Kept in call order for tests to inspect; an injected failure has no effect here because
        // there is no result to return.
        s.host->progress_.emplace_back(done, total);
        s.done(0);
    }

    // ---- Display and colour.
    static HostError DisplayPixels(const PixelMap* source, const VRect* sourceRect, int32 destRow, int32 destCol,
                                   void* platformContext);
    static HostError ColorServices(ColorServicesInfo* info);
};

SuiteError PluginHost::Impl::AcquireSuite(const char* name, int32 version, const void** suite)
{
    // The tables are static, so a suite pointer the plug-in keeps stays valid after the host is
    // gone. The order must match the suite's fields: GetKey and GetType have the same signature,
    // so swapping them would still compile.
    static DescriptorSuite descriptorSuite{
        Make, Free, HandleToDescriptor, AsHandle, GetCount, GetKey, GetType, HasKey, GetBoolean, GetInteger,
        GetFloat, GetZString, PutBoolean, PutInteger, PutFloat, PutString, PutZString};
    static ZStringSuite zstringSuite{ZMake, ZLength, ZCopy, ZRelease};
    static RegistrySuite registrySuite{RegistryGet};
    static HandleSuite handleSuite{SuiteDispose, SuiteGetSize, SuiteLock, SuiteUnlock};
    static const int opaqueSuite[8] = {};  // suites the plug-in acquires but never calls

    Scope s(HostCall::AcquireSuite, std::string(name ? name : "(null)") + " " + std::to_string(version));
    if (!s.proceed) return SuiteError(s.done(s.failure));
    if (!name || !suite) return SuiteError(s.done(kTestHostBadRequest));
    // Name and version must both match an offered suite; a newer version does not stand in for an
    // older one.
    if (!s.host->suiteOffered(name, version)) return SuiteError(s.done(kTestHostMissing));
    const std::string n = name;
    if (n == kDescriptorSuiteName) *suite = &descriptorSuite;
    else if (n == kZStringSuiteName) *suite = &zstringSuite;
    else if (n == kRegistrySuiteName) *suite = &registrySuite;
    else if (n == kHandleSuiteName) *suite = &handleSuite;
    else *suite = opaqueSuite;
    // Counted per acquisition, so acquiring twice calls for two releases.
    ++s.host->acquired_[n + "#" + std::to_string(version)];
    return SuiteError(s.done(0));
}

HostError PluginHost::Impl::DisplayPixels(const PixelMap* source, const VRect* sourceRect, int32 destRow,
                                          int32 destCol, void* platformContext)
{
    Scope s(HostCall::DisplayPixels, sourceRect ? Text(*sourceRect) : "(null)");
    if (!s.proceed) return HostError(s.done(s.failure));
    auto* context = static_cast<DisplayContext*>(platformContext);
    // The source rectangle must lie within the pixel map, as the loops below read without further
    // checks. The destination may reach outside; it is clipped pixel by pixel.
    if (!source || !sourceRect || !context || !context->bitmap || !context->bitmap->pixels || !source->baseAddr ||
        source->version != 0 || !Contains(source->bounds, *sourceRect))
        return HostError(s.done(kTestHostBadRequest));
    const DisplayBitmap& bitmap = *context->bitmap;
    // Painting is confined to the part of the context's rectangle that lies in the bitmap.
    const VRect target = Intersect(context->rect, {0, 0, bitmap.height, bitmap.width});
    const auto* base = static_cast<const uint8_t*>(source->baseAddr);
    for (int32_t r = sourceRect->top; r < sourceRect->bottom; ++r) {
        // The source rectangle's top left corner lands on destRow, destCol. With a top of 10 and
        // destRow 5, source row 12 goes to row 7.
        const int32_t row = destRow + r - sourceRect->top;
        if (row < target.top || row >= target.bottom) continue;
        for (int32_t c = sourceRect->left; c < sourceRect->right; ++c) {
            const int32_t col = destCol + c - sourceRect->left;
            if (col < target.left || col >= target.right) continue;
            // baseAddr is the pixel at the top left of bounds, not at coordinate 0, so both
            // offsets are taken relative to bounds.
            const uint8_t* p = base + size_t(r - source->bounds.top) * size_t(source->rowBytes) +
                               size_t(c - source->bounds.left) * size_t(source->colBytes);
            // Samples of one pixel lie planeBytes apart, so interleaved and planar maps are both
            // read correctly.
            auto at = [&](int i) { return p[size_t(i) * size_t(source->planeBytes)]; };
            uint8_t red, green, blue;
            switch (source->imageMode) {
            case kModeGray8: case kModeDuotone8: case kModeLab8: red = green = blue = at(0); break;
            // An ink of 200 with black at 128 gives 200 * 128 / 255 = 100.
            case kModeCMYK8:  // ink counted inverted: 255 is none
                red = uint8_t(at(0) * at(3) / 255);
                green = uint8_t(at(1) * at(3) / 255);
                blue = uint8_t(at(2) * at(3) / 255);
                break;
            default: red = at(0); green = at(1); blue = at(2); break;
            }
            // Runs after the conversion to RGB, so a transform set by a test sees the same three
            // values whatever the image mode.
            if (s.host->displayTransform_) s.host->displayTransform_(red, green, blue);
            // Memory rows run bottom-up (see DisplayBitmap).
            uint8_t* out = bitmap.pixels + size_t(bitmap.height - 1 - row) * size_t(bitmap.rowBytes) + size_t(col) * 4;
            out[0] = 255;
            out[1] = red;
            out[2] = green;
            out[3] = blue;
        }
    }
    return HostError(s.done(0));
}

HostError PluginHost::Impl::ColorServices(ColorServicesInfo* info)
{
    Scope s(HostCall::ColorServices,
            info ? std::to_string(info->selector) + " " + std::to_string(info->sourceSpace) + ">" +
                       std::to_string(info->resultSpace)
                 : "(null)");
    if (!s.proceed) return HostError(s.done(s.failure));
    if (!info) return HostError(s.done(kTestHostBadRequest));
    PluginHost* h = s.host;
    // A record of another size would have its fields in other places, so it is refused and
    // reported before the rest is used.
    if (info->infoSize != int32_t(sizeof(ColorServicesInfo))) {
        h->problem("colour-services record of " + std::to_string(info->infoSize) + " bytes");
        return HostError(s.done(kTestHostBadRequest));
    }
    // Equal spaces are copied without asking convertible_, so that case succeeds even for a space
    // with no conversions. Other pairs need to be enabled and also known to HostConvert.
    auto convert = [h](int from, const int16* in, int to, int16* out) {
        if (from == to) {
            std::copy(in, in + 4, out);
            return true;
        }
        return h->convertible_.count({from, to}) && HostConvert(from, in, to, out);
    };
    if (info->selector == kColorServicesConvertColor) {
        // Converted into a local, so a refused conversion leaves the colour in the plug-in's
        // record untouched.
        int16 result[4];
        if (!convert(info->sourceSpace, info->colorComponents, info->resultSpace, result))
            return HostError(s.done(kTestHostMissing));
        std::copy(result, result + 4, info->colorComponents);
        return HostError(s.done(0));
    }
    if (info->selector != kColorServicesChooseColor) return HostError(s.done(kTestHostBadRequest));
    const PickerAnswer& a = h->picker_;
    // A non-zero code, such as a cancelled picker, is returned before the record is changed.
    if (a.code != 0) return HostError(s.done(a.code));
    int16 chosen[4];
    int chosenSpace = a.space;
    // Stands for a user who accepts the colour the picker opened with: that colour and its source
    // space become the choice.
    if (a.keepShownColor) {
        chosenSpace = info->sourceSpace;
        std::copy(info->colorComponents, info->colorComponents + 4, chosen);
    } else {
        std::copy(a.components.begin(), a.components.end(), chosen);
    }
    // The plug-in leaves the space to the user here, so the chosen space is written back; without
    // it the components could not be interpreted.
    if (info->resultSpace == kColorSpaceChosenByUser) {
        info->resultSpace = int16(chosenSpace);
        std::copy(chosen, chosen + 4, info->colorComponents);
        return HostError(s.done(0));
    }
    int16 result[4];
    if (!convert(chosenSpace, chosen, info->resultSpace, result)) return HostError(s.done(kTestHostMissing));
    std::copy(result, result + 4, info->colorComponents);
    return HostError(s.done(0));
}

namespace {
// The record holds pointers to these tables and fillRecord picks between them. The variant without
// the getter exists because a plug-in may find the property table present but one of its entries
// null.
PropertyProcs g_propertyProcs{PluginHost::Impl::GetProperty, PluginHost::Impl::SetProperty};
PropertyProcs g_propertyProcsWithoutGet{nullptr, PluginHost::Impl::SetProperty};
BasicSuite g_basicSuite{PluginHost::Impl::AcquireSuite, PluginHost::Impl::ReleaseSuite};
BufferProcs g_bufferProcs{PluginHost::Impl::BufferAllocate, PluginHost::Impl::BufferLock,
                          PluginHost::Impl::BufferUnlock, PluginHost::Impl::BufferFree};
HandleProcs g_handleProcs{PluginHost::Impl::HandleNew, PluginHost::Impl::HandleDispose,
                          PluginHost::Impl::HandleGetSize, PluginHost::Impl::SetHandleSize,
                          PluginHost::Impl::HandleLock, PluginHost::Impl::HandleUnlock};
}  // namespace

// ---- The host -----------------------------------------------------------------------------------------

PluginHost::PluginHost()
{
    PluginHost* expected = nullptr;
    // Procedures find the host through this one pointer, so a second host would receive the first
    // one's calls; the program stops at once instead.
    if (!g_host.compare_exchange_strong(expected, this)) {
        std::fprintf(stderr, "pluginhost: only one host may exist at a time\n");
        std::abort();
    }
    for (const auto& [name, version] : std::vector<std::pair<const char*, int32_t>>{
             {kChannelPortsSuiteName, kChannelPortsSuiteVersion}, {kRegistrySuiteName, kRegistrySuiteVersion},
             {kDescriptorSuiteName, kDescriptorSuiteVersion}, {kHandleSuiteName, kHandleSuiteVersion},
             {kColorSpaceSuiteName, kColorSpaceSuiteVersion}, {kZStringSuiteName, kZStringSuiteVersion}})
        suites_.insert({name, version});
    // The three basic spaces convert into one another in every pairing.
    for (int a : {kColorSpaceRGB, kColorSpaceGray, kColorSpaceCMYK})
        for (int b : {kColorSpaceRGB, kColorSpaceGray, kColorSpaceCMYK}) convertible_.insert({a, b});
    // These convert to RGB and nowhere else by default, so Lab to gray is answered with
    // kTestHostMissing.
    for (int a : {kColorSpaceHSB, kColorSpaceLab, kColorSpaceHSL, kColorSpaceXYZ}) convertible_.insert({a, kColorSpaceRGB});
    setDocument(HostDocument{});
}

PluginHost::~PluginHost()
{
    // Must come first: it commits output and checks the record's handles against handles_, which
    // the loops below empty of life.
    endInvocation();
    for (auto* b : buffers_) {
        std::free(b->data);
        delete b;
    }
    // The stored parameter and descriptor handles are registered here as well, so they are freed
    // by this loop and need no delete of their own.
    for (auto* h : handles_) delete h;
    for (auto* d : descriptors_) delete d;
    for (auto* z : zstrings_) delete z;
    // Cleared last; from here on another host may be constructed, and a late call from the plug-in
    // stops the program in Scope.
    g_host.store(nullptr);
}

// A record that is already open keeps the old sizes, so a test ends the invocation before the new
// document can take effect.
void PluginHost::setDocument(const HostDocument& document)
{
    document_ = document;
    if (document_.wholeWidth == 0) document_.wholeWidth = document_.width;
    if (document_.wholeHeight == 0) document_.wholeHeight = document_.height;
    input_ = Layer(document_.width, document_.height, document_.planes(), document_.bytesPerSample());
    input_.fillPattern();
    // The output starts as a copy of the input, so comparing the two shows whether the filter
    // changed anything.
    output_ = input_;
    committedOutputs_ = 0;
}

void PluginHost::setDocumentName(std::u16string name, bool present)
{
    documentName_ = std::move(name);
    documentNamePresent_ = present;
}

// Stores what is missing rather than what is there, so a new host offers every part. The choice
// reaches the plug-in when the next invocation fills its record.
void PluginHost::setPresent(Part part, bool present)
{
    if (present) absent_.erase(part);
    else absent_.insert(part);
}

void PluginHost::setSuiteOffered(const std::string& name, int32_t version, bool offered)
{
    if (offered) suites_.insert({name, version});
    else suites_.erase({name, version});
}

bool PluginHost::suiteOffered(const std::string& name, int32_t version) const
{
    return suites_.count({name, version}) != 0;
}

void PluginHost::setRegistryEntry(const std::string& key, bool present, ScriptValues values)
{
    if (present) registry_[key] = std::move(values);
    else registry_.erase(key);
}

void PluginHost::setDisplayTransform(std::function<void(uint8_t&, uint8_t&, uint8_t&)> transform)
{
    displayTransform_ = std::move(transform);
}

size_t PluginHost::liveBuffers() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return buffers_.size();
}

// Adds up the sizes asked for, which is what BufferAllocate measures against its limit.
size_t PluginHost::liveBufferBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t bytes = 0;
    for (auto* b : buffers_) bytes += b->size;
    return bytes;
}

size_t PluginHost::lockedBuffers() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return size_t(std::count_if(buffers_.begin(), buffers_.end(), [](BufferID b) { return b->locks > 0; }));
}

size_t PluginHost::liveHandles() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return handles_.size();
}

// Counts the handles that rightly outlive a call, the parameters and the descriptor; a test can
// subtract this from liveHandles to find leaks.
size_t PluginHost::heldHandles() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // While an invocation is open the plug-in may have put a new handle in the record, so the
    // record is asked before the stored value.
    const Handle parameters = record_ ? record_->parameters : storedParameters_;
    const Handle descriptor = descriptorParameters_ ? descriptorParameters_->descriptor : storedDescriptor_;
    size_t n = 0;
    if (parameters && handles_.count(parameters)) ++n;
    // The same handle in both places is counted once, as liveHandles does.
    if (descriptor && descriptor != parameters && handles_.count(descriptor)) ++n;
    return n;
}

size_t PluginHost::liveDescriptors() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return descriptors_.size();
}

size_t PluginHost::liveZStrings() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return zstrings_.size();
}

// Sums outstanding acquisitions, not distinct suites: one suite acquired twice counts 2.
int PluginHost::acquiredSuites() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int n = 0;
    for (const auto& entry : acquired_) n += entry.second;
    return n;
}

// Meant for use between invocations. An open one holds its own copy of the old handle, which this
// call frees and endInvocation would then report.
void PluginHost::setDescriptor(const ScriptValues& values)
{
    clearDescriptor();
    const std::vector<uint8_t> bytes = Serialize(values);
    storedDescriptor_ = Impl::NewHandleRecord(this, int32_t(bytes.size()));
    std::memcpy(storedDescriptor_->bytes.data(), bytes.data(), bytes.size());
}

void PluginHost::clearDescriptor()
{
    // erase tells whether the handle was still registered; one the plug-in has already disposed of
    // is forgotten and not deleted twice.
    if (storedDescriptor_ && handles_.erase(storedDescriptor_)) delete storedDescriptor_;
    storedDescriptor_ = nullptr;
}

// An empty result can mean no descriptor, one that cannot be parsed or one without values. During
// an invocation this is still the handle from before it.
ScriptValues PluginHost::descriptor() const
{
    ScriptValues values;
    if (!storedDescriptor_ || !handles_.count(storedDescriptor_) || !Deserialize(storedDescriptor_->bytes, values))
        return {};
    return values;
}

// Returns a copy of the bytes stored at the end of the last invocation; a handle the plug-in has
// newly put into an open record is not seen yet.
std::vector<uint8_t> PluginHost::parameterBlock() const
{
    if (!storedParameters_ || !handles_.count(storedParameters_)) return {};
    return storedParameters_->bytes;
}

// The host allocates the handle, so the plug-in finds it in the next record as if it had been left
// there by an earlier run.
void PluginHost::setParameterBlock(const std::vector<uint8_t>& bytes)
{
    clearParameterBlock();
    storedParameters_ = Impl::NewHandleRecord(this, int32_t(bytes.size()));
    std::memcpy(storedParameters_->bytes.data(), bytes.data(), bytes.size());
}

void PluginHost::clearParameterBlock()
{
    if (storedParameters_ && handles_.erase(storedParameters_)) delete storedParameters_;
    storedParameters_ = nullptr;
}

bool PluginHost::HostConvert(int source, const int16* in, int result, int16* out)
{
    // The test host's own colour model: simple, and unlike the plug-in's fallbacks, so tests see which ran.
    double rgb[3];
    switch (source) {
    case kColorSpaceRGB: rgb[0] = in[0]; rgb[1] = in[1]; rgb[2] = in[2]; break;
    case kColorSpaceGray: rgb[0] = rgb[1] = rgb[2] = in[0]; break;
    case kColorSpaceCMYK:  // ink counted inverted: 255 is none
        for (int i = 0; i < 3; ++i) rgb[i] = in[i] * in[3] / 255.0;
        break;
    case kColorSpaceHSB: {
        // Hue 0..255 is spread over six sectors, and saturation becomes 0..1 while brightness
        // keeps its 0..255 scale.
        const double hue = in[0] / 255.0 * 6.0, sat = in[1] / 255.0, bri = in[2];
        // The remainder closes the colour circle: hue 255 gives 6.0, which wraps to sector 0 and
        // comes out red like hue 0.
        const int sector = int(std::floor(hue)) % 6;
        const double f = hue - std::floor(hue);
        const double p = bri * (1 - sat), q = bri * (1 - sat * f), t = bri * (1 - sat * (1 - f));
        const double table[6][3] = {{bri, t, p}, {q, bri, p}, {p, bri, t}, {p, q, bri}, {t, p, bri}, {bri, p, q}};
        for (int i = 0; i < 3; ++i) rgb[i] = table[sector][i];
        break;
    }
    case kColorSpaceLab: rgb[0] = rgb[1] = rgb[2] = in[0]; break;  // lightness only
    // The three components pass straight through as RGB, enough for a test to see that the host's
    // conversion ran.
    case kColorSpaceHSL: case kColorSpaceXYZ: rgb[0] = in[0]; rgb[1] = in[1]; rgb[2] = in[2]; break;
    default: return false;
    }
    // Carries over components the result space does not set: from RGB to gray, entries 1 to 3 keep
    // the input's values.
    std::copy(in, in + 4, out);
    switch (result) {
    case kColorSpaceRGB:
        for (int i = 0; i < 3; ++i) out[i] = Clamp255(rgb[i]);
        return true;
    case kColorSpaceGray:
        // For 200, 100, 50 this is 59.8 + 58.7 + 5.7 = 124.2, so 124.
        out[0] = Clamp255(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]);
        return true;
    case kColorSpaceCMYK:
        // With black at 255, which is none, the inks equal the RGB values, and the CMYK branch
        // above turns them back unchanged.
        for (int i = 0; i < 3; ++i) out[i] = Clamp255(rgb[i]);
        out[3] = 255;
        return true;
    default: return false;
    }
}

// ---- Invocations and selector calls -------------------------------------------------------------------

void PluginHost::fillRecord(FilterRecord& r)
{
    const HostDocument& d = document_;
    r = FilterRecord{};
    r.hostSig = signature_;
    // Three states for tests: no property table, a table whose getter is null, and the full table.
    r.propertyProcs = absent_.count(Part::PropertyProcs) ? nullptr
                      : absent_.count(Part::GetPropertyProc) ? &g_propertyProcsWithoutGet
                                                              : &g_propertyProcs;
    r.sSPBasic = absent_.count(Part::BasicSuite) ? nullptr : &g_basicSuite;
    r.maxSpace = maxSpace_;
    r.parameters = storedParameters_;
    r.descriptorParameters = descriptorParameters_.get();
    r.abortProc = absent_.count(Part::AbortProc) ? nullptr : Impl::Abort;
    r.progressProc = absent_.count(Part::ProgressProc) ? nullptr : Impl::Progress;
    r.advanceState = absent_.count(Part::AdvanceState) ? nullptr : Impl::AdvanceState;
    r.bufferProcs = absent_.count(Part::BufferProcs) ? nullptr : &g_bufferProcs;
    r.handleProcs = absent_.count(Part::HandleProcs) ? nullptr : &g_handleProcs;
    r.displayPixels = absent_.count(Part::DisplayPixels) ? nullptr : Impl::DisplayPixels;
    r.colorServices = absent_.count(Part::ColorServices) ? nullptr : Impl::ColorServices;

    const VRect filter = d.effectiveFilterRect();
    // Height goes first because a point holds v before h. Sizes beyond 16 bits are cut here and
    // correct in the 32-bit block below.
    r.imageSize = Narrow(VPoint{d.height, d.width});
    r.wholeSize = Narrow(VPoint{d.wholeHeight, d.wholeWidth});
    r.filterRect = Narrow(filter);
    r.floatCoord = Narrow(d.floatCoord);
    r.inputRate = kFixedOne;
    r.maskRate = kFixedOne;
    // An empty rectangle at the filter's corner, so no mask counts as requested until the plug-in
    // sets one.
    r.maskRect = Narrow(VRect{filter.top, filter.left, filter.top, filter.left});

    r.haveMask = d.selection.empty() ? 0 : 1;
    r.isFloating = d.floating ? 1 : 0;
    r.autoMask = 1;  // editors mask the result themselves unless the plug-in takes that over
    r.filterCase = d.filterCase;
    r.imageMode = d.imageMode;
    r.depth = d.depth;
    r.planes = int16(d.planes());
    // An old host leaves these counts at the zeros of the fresh record. Otherwise 3 layer planes
    // with transparency report 3 layer planes and 1 mask, and planes says 4.
    if (d.reportPlaneCounts) {
        const int16 layer = d.colorPlanesAreLayerPlanes ? int16(d.colorPlanes) : 0;
        const int16 nonLayer = d.colorPlanesAreLayerPlanes ? 0 : int16(d.colorPlanes);
        r.inLayerPlanes = r.outLayerPlanes = layer;
        r.inNonLayerPlanes = r.outNonLayerPlanes = nonLayer;
        r.inTransparencyMask = r.outTransparencyMask = d.transparency ? 1 : 0;
    }
    r.foreground = d.foreground;
    r.background = d.background;

    // Refilled from scratch, which also leaves the plug-in's 32-bit flag off, so the classic
    // fields apply until the plug-in sets it.
    if (bigData_) {
        *bigData_ = BigDocumentData{};
        bigData_->imageSize32 = {d.height, d.width};
        bigData_->wholeSize32 = {d.wholeHeight, d.wholeWidth};
        bigData_->filterRect32 = filter;
        bigData_->floatCoord32 = d.floatCoord;
        bigData_->maskRect32 = {filter.top, filter.left, filter.top, filter.left};
        r.bigDocumentData = bigData_.get();
    }
}

void PluginHost::beginInvocation()
{
    // Finishes a run still open, so that its handles move into the stored ones before the new
    // record is filled from them.
    endInvocation();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    record_ = std::make_unique<FilterRecord>();
    bigData_.reset();
    if (!absent_.count(Part::BigDocumentData) && document_.bigDocument) bigData_ = std::make_unique<BigDocumentData>();
    // This block and the big-document block must exist before fillRecord runs, since it stores
    // their addresses in the record.
    descriptorParameters_.reset();
    if (!absent_.count(Part::DescriptorParameters))
        descriptorParameters_ = std::make_unique<DescriptorParameters>(DescriptorParameters{playInfo_, storedDescriptor_});
    fillRecord(*record_);
    // Polls are counted per invocation, so an abort after a set number means the same in a second
    // run.
    polls_ = 0;
}

void PluginHost::endInvocation()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Does nothing without an open record, so tests, beginInvocation and the destructor can call
    // it without asking first.
    if (!record_) return;
    commitOutput();
    releaseServedData();
    // What the plug-in left in the record is kept for the next run, unless it is a handle already disposed of.
    auto keep = [this](Handle handle, const char* what) -> Handle {
        if (!handle || handles_.count(handle)) return handle;
        problem(std::string("the record's ") + what + " was disposed of and left in the record");
        return nullptr;
    };
    storedParameters_ = keep(record_->parameters, "parameter handle");
    // Without the descriptor block the plug-in could not have changed the handle, so the stored
    // one stays.
    if (descriptorParameters_) storedDescriptor_ = keep(descriptorParameters_->descriptor, "descriptor handle");
    lastMaxSpace_ = record_->maxSpace;
    record_.reset();
    bigData_.reset();
    descriptorParameters_.reset();
}

void PluginHost::refreshRecordForCall()
{
    // A new address for every part the plug-in might keep a pointer to, the old ones freed.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Copies what the plug-in wrote into the record so far, so its settings survive the move and
    // just the addresses change.
    auto record = std::make_unique<FilterRecord>(*record_);
    if (bigData_) {
        auto big = std::make_unique<BigDocumentData>(*bigData_);
        // Redirected if the record still points to the host's block; a pointer the plug-in
        // replaced itself is left as it is.
        if (record->bigDocumentData == bigData_.get()) record->bigDocumentData = big.get();
        bigData_ = std::move(big);
    }
    if (descriptorParameters_) {
        auto parameters = std::make_unique<DescriptorParameters>(*descriptorParameters_);
        if (record->descriptorParameters == descriptorParameters_.get()) record->descriptorParameters = parameters.get();
        descriptorParameters_ = std::move(parameters);
    }
    record_ = std::move(record);
}

pluginapi::int16 PluginHost::call(EntryPoint entry, pluginapi::int16 selector)
{
    // The about box is shown outside any filter run, with a record of its own.
    const bool about = selector == kSelectorAbout;
    // The record lasts from the first selector to the end of the invocation. The about selector
    // closes a run that is open, since beginInvocation ends it first.
    if (about || !record_) beginInvocation();
    else if (newRecordEachCall_) refreshRecordForCall();
    // Starts from a value the test chooses, so a plug-in that forgets to set its result can be
    // told from one that reports success.
    pluginapi::int16 result = resultBefore_;
    {
        // The lock covers the bookkeeping and is given up before the entry runs. Held across it, a
        // call from a worker thread would block and not be logged as foreign.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        inCall_ = true;
        callThread_ = std::this_thread::get_id();
    }
    entry(selector, record_.get(), &dataSlot_, &result);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The hand-over ends with the selector call: output is taken over and the data pointers
        // are cleared, so the plug-in cannot use them in a later call.
        commitOutput();
        releaseServedData();
        inCall_ = false;
        lastMaxSpace_ = record_->maxSpace;
    }
    if (about) endInvocation();
    return result;
}

RunResult PluginHost::run(EntryPoint entry, bool withParameters)
{
    constexpr int kMostContinueCalls = 100000;  // a plug-in that never stops asking is a fault, not a hang
    beginInvocation();
    // The about selector is a filler here and is overwritten by the first step.
    RunResult rr{0, kSelectorAbout, 0};
    auto step = [&](pluginapi::int16 selector) {
        rr.lastSelector = selector;
        rr.result = call(entry, selector);
        return rr.result == 0;
    };
    // The short circuit stops at the first selector that returns non-zero, so rr tells which one
    // failed and with what.
    bool ok = (!withParameters || step(kSelectorParameters)) && step(kSelectorPrepare) && step(kSelectorStart);
    // The plug-in ends the loop by leaving its three rectangles empty; as long as one holds a
    // request the host serves it and sends Continue.
    while (ok && requestPending()) {
        if (rr.continueCalls >= kMostContinueCalls) {
            problem("the plug-in keeps requesting pixels after " + std::to_string(rr.continueCalls) + " Continue calls");
            ok = false;
            break;
        }
        {
            // The editor answers what is left requested before it comes back with Continue.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // Called directly and not through AdvanceState, so it makes no entry in the call log
            // and meets no injected failure, though it does appear among the served requests. The
            // data stays valid for the Continue call that follows.
            const HostError served = serveRequests();
            if (served != 0) {
                rr.result = served;
                ok = false;
                break;
            }
        }
        ++rr.continueCalls;
        ok = step(kSelectorContinue);
    }
    // Finish is left out after a failure, but the invocation is closed in both cases, so handles
    // are kept and output is committed.
    if (ok) step(kSelectorFinish);
    endInvocation();
    return rr;
}

bool PluginHost::requestPending() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!record_) return false;
    // One rectangle that is not empty is enough. Serving clips them, so a request wholly outside
    // the layer becomes empty and stops counting.
    return !Empty(readRect(kIn)) || !Empty(readRect(kOut)) || !Empty(readRect(kMask));
}

bool PluginHost::bigInForce() const
{
    // The plug-in decides by setting the flag in the block. Without the block, or with the flag at
    // 0, the 16-bit fields apply.
    return record_ && record_->bigDocumentData && record_->bigDocumentData->pluginUsing32BitCoordinates != 0;
}

// Reads the set of fields the plug-in is using at the moment; the other set may hold stale
// rectangles. It needs an open record.
VRect PluginHost::readRect(int which) const
{
    if (bigInForce()) {
        const BigDocumentData& b = *record_->bigDocumentData;
        return which == kIn ? b.inRect32 : which == kOut ? b.outRect32 : b.maskRect32;
    }
    return Widen(which == kIn ? record_->inRect : which == kOut ? record_->outRect : record_->maskRect);
}

// Writes to the same set that readRect takes from, so the plug-in finds the clipped rectangle
// where it placed its request.
void PluginHost::writeRect(int which, const VRect& rect)
{
    if (bigInForce()) {
        BigDocumentData& b = *record_->bigDocumentData;
        (which == kIn ? b.inRect32 : which == kOut ? b.outRect32 : b.maskRect32) = rect;
        return;
    }
    (which == kIn ? record_->inRect : which == kOut ? record_->outRect : record_->maskRect) = Narrow(rect);
}

HostError PluginHost::serveRequests()
{
    // Output from the last request goes into the layer before its pointers are cleared and before
    // a new output buffer is filled from that layer.
    commitOutput();
    releaseServedData();
    FilterRecord& r = *record_;
    const HostDocument& d = document_;
    const int bps = d.bytesPerSample();
    ServedRequest s{};
    // The request is noted as the plug-in made it; the three rectangles are added below in their
    // clipped form.
    s.bigCoordinates = bigInForce();
    s.inputRate = r.inputRate;
    s.maskRate = r.maskRate;
    s.inLoPlane = r.inLoPlane;
    s.inHiPlane = r.inHiPlane;
    s.outLoPlane = r.outLoPlane;
    s.outHiPlane = r.outHiPlane;
    // The range includes both ends. With 3 colour planes and transparency, 0..2 reads the colours
    // and 3..3 the transparency alone; 3..4 is refused.
    auto planesValid = [&](int lo, int hi) { return lo >= 0 && lo <= hi && hi < d.planes(); };
    // Clipped to the bounds, or refused when clipping is off and the request reaches past them.
    auto place = [&](VRect want, const VRect& bounds, VRect& got) {
        got = Intersect(want, bounds);
        // got is set even when the request is refused, but the caller returns before it is used.
        return clipRequests_ || Contains(bounds, want);
    };

    const VRect in = readRect(kIn);
    if (!Empty(in)) {
        // The rate is tested before SampledBounds divides by it.
        if (r.inputRate <= 0 || !planesValid(r.inLoPlane, r.inHiPlane)) return HostError(kTestHostBadRequest);
        // The input rectangle is in sampled pixels. At rate 3 a 256-pixel side ends at 85, so a
        // request up to 90 is clipped there or refused.
        if (!place(in, SampledBounds(d.width, d.height, r.inputRate), s.in)) return HostError(kTestHostBadRequest);
        // Tells the plug-in what it really got; the buffer below has this size, not the one asked
        // for.
        writeRect(kIn, s.in);
        if (!Empty(s.in)) {
            const int n = r.inHiPlane - r.inLoPlane + 1;
            const int32_t w = s.in.right - s.in.left, h = s.in.bottom - s.in.top;
            // Ten pixels of 3 planes at 16 bits take 60 bytes, rounded up to 64 before the padding
            // is added.
            const int32_t rowBytes = RowBytesFor(w, n * bps, rowPadding_);
            // Padding keeps this fill value, so a plug-in that reads past the pixels of a row gets
            // something other than zeros.
            inBuffer_.assign(size_t(rowBytes) * size_t(h), 0xA5);
            for (int32_t y = 0; y < h; ++y) {
                // Rows and columns are picked at the rate without averaging, so a served sample
                // equals one sample of the layer.
                const int sy = SourceIndex(s.in.top + y, r.inputRate, d.height);
                for (int32_t x = 0; x < w; ++x) {
                    const int sx = SourceIndex(s.in.left + x, r.inputRate, d.width);
                    // The buffer packs the requested planes alone, starting with inLoPlane at
                    // offset 0 of each pixel.
                    uint8_t* out = inBuffer_.data() + size_t(y) * size_t(rowBytes) + size_t(x) * size_t(n * bps);
                    for (int p = 0; p < n; ++p)
                        std::memcpy(out + p * bps, input_.samplePointer(sx, sy, r.inLoPlane + p), size_t(bps));
                }
            }
            // Points into the host's vector and holds until releaseServedData frees it. The pixels
            // come from input_, so the plug-in does not see its own output here.
            r.inData = inBuffer_.data();
            r.inRowBytes = rowBytes;
        }
    }

    const VRect mask = readRect(kMask);
    if (!Empty(mask)) {
        if (r.maskRate <= 0) return HostError(kTestHostBadRequest);
        if (!place(mask, SampledBounds(d.width, d.height, r.maskRate), s.mask)) return HostError(kTestHostBadRequest);
        writeRect(kMask, s.mask);
        // Without a selection the rectangle is still clipped and written back, but maskData stays
        // null.
        if (!Empty(s.mask) && !d.selection.empty()) {
            const int32_t w = s.mask.right - s.mask.left, h = s.mask.bottom - s.mask.top;
            const int32_t rowBytes = RowBytesFor(w, 1, rowPadding_);
            maskBuffer_.assign(size_t(rowBytes) * size_t(h), 0xA5);
            for (int32_t y = 0; y < h; ++y) {
                const int sy = SourceIndex(s.mask.top + y, r.maskRate, d.height);
                for (int32_t x = 0; x < w; ++x) {
                    const int sx = SourceIndex(s.mask.left + x, r.maskRate, d.width);
                    // The selection must hold width x height samples, one byte each whatever the
                    // document's depth; the index is not checked here.
                    maskBuffer_[size_t(y) * size_t(rowBytes) + size_t(x)] = d.selection[size_t(sy) * size_t(d.width) + size_t(sx)];
                }
            }
            r.maskData = maskBuffer_.data();
            r.maskRowBytes = rowBytes;
        }
    }

    const VRect out = readRect(kOut);
    if (!Empty(out)) {
        if (!planesValid(r.outLoPlane, r.outHiPlane)) return HostError(kTestHostBadRequest);
        // Output has no rate: its rectangle is in full layer pixels even when the input is
        // sampled.
        if (!place(out, VRect{0, 0, d.height, d.width}, s.out)) return HostError(kTestHostBadRequest);
        writeRect(kOut, s.out);
        if (!Empty(s.out)) {
            // Kept apart from the record, with its own rectangle and planes, so the commit does
            // not depend on what the plug-in later writes into the record.
            auto pending = std::make_unique<PendingOutput>();
            pending->rect = s.out;
            pending->loPlane = r.outLoPlane;
            pending->hiPlane = r.outHiPlane;
            const int n = r.outHiPlane - r.outLoPlane + 1;
            const int32_t w = s.out.right - s.out.left, h = s.out.bottom - s.out.top;
            pending->rowBytes = RowBytesFor(w, n * bps, rowPadding_);
            pending->data.assign(size_t(pending->rowBytes) * size_t(h), 0xA5);
            // The output starts as the layer as it stands, so pixels the plug-in leaves alone stay.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int p = 0; p < n; ++p)
                        std::memcpy(pending->data.data() + size_t(y) * size_t(pending->rowBytes) + size_t((x * n + p) * bps),
                                    output_.samplePointer(s.out.left + x, s.out.top + y, r.outLoPlane + p), size_t(bps));
            r.outData = pending->data.data();
            r.outRowBytes = pending->rowBytes;
            // Moving the pointer leaves the vector's storage where it is, so outData set above
            // stays valid.
            pending_ = std::move(pending);
        }
    }
    // Reached when no part was refused. A call with three empty rectangles is noted too, with
    // empty rectangles.
    served_.push_back(s);
    return 0;
}

// Copies the whole output rectangle back into the layer, with the same pixel layout serveRequests
// used to fill it. Untouched pixels thus return with the values they had.
void PluginHost::commitOutput()
{
    if (!pending_) return;
    const PendingOutput& p = *pending_;
    const int bps = document_.bytesPerSample();
    const int n = p.hiPlane - p.loPlane + 1;
    for (int32_t y = p.rect.top; y < p.rect.bottom; ++y)
        for (int32_t x = p.rect.left; x < p.rect.right; ++x)
            for (int plane = 0; plane < n; ++plane)
                std::memcpy(output_.samplePointer(x, y, p.loPlane + plane),
                            p.data.data() + size_t(y - p.rect.top) * size_t(p.rowBytes) +
                                size_t(((x - p.rect.left) * n + plane) * bps),
                            size_t(bps));
    ++committedOutputs_;
    // Dropped after copying, so calling this again, as the end of a selector call and of an
    // invocation both do, commits nothing twice.
    pending_.reset();
}

void PluginHost::releaseServedData()
{
    // Freed, not kept: reading a hand-over after its time is then a use after free.
    std::vector<uint8_t>().swap(inBuffer_);
    // Swapped with an empty vector because clear() would keep the memory, and a late read would
    // then go unnoticed.
    std::vector<uint8_t>().swap(maskBuffer_);
    // Cleared pointers make a use after the hand-over fail at once. outData's memory belongs to
    // the pending output, so commitOutput has to come before this.
    if (record_) {
        record_->inData = nullptr;
        record_->outData = nullptr;
        record_->maskData = nullptr;
    }
}

// ---- Bookkeeping ----------------------------------------------------------------------------------------

bool PluginHost::enter(HostCall call, const std::string& detail, uint32_t key, long* code)
{
    const std::thread::id thread = std::this_thread::get_id();
    // Foreign means outside a selector call or on another thread than the one that entered the
    // plug-in; either is reported, but the call is still answered.
    const bool foreign = !inCall_ || thread != callThread_;
    // Logged before failures are looked at, so countCalls includes calls that were made to fail.
    // The result of 0 is replaced by finish.
    log_.push_back(CallRecord{call, thread, foreign, detail, 0});
    if (foreign) {
        std::ostringstream s;
        s << HostCallName(call) << " called " << (inCall_ ? "on a thread that did not enter the plug-in" : "outside a selector call");
        problem(s.str());
    }
    for (auto& f : failures_) {
        // A failure with key 0 applies to the call whatever its key; otherwise the key has to
        // match too, and calls that do not match leave its count alone.
        if (f.failure.call != call || (f.failure.key != 0 && f.failure.key != key)) continue;
        // Counts matching calls from 0. With skip 2 and times 1, calls 0 and 1 pass, call 2 fails
        // and call 3 passes again; a negative times goes on failing.
        const int n = f.seen++;
        if (n < f.failure.skip) continue;
        if (f.failure.times >= 0 && n - f.failure.skip >= f.failure.times) continue;
        *code = f.failure.code;
        // The first failure that applies decides, and those after it do not count this call.
        return false;
    }
    return true;
}

void PluginHost::finish(HostCall call, long result)
{
    (void)call;
    // The newest entry is this call's because the lock is held from enter to here. The log can be
    // empty if it was cleared in between.
    if (!log_.empty()) log_.back().result = result;
}

void PluginHost::problem(const std::string& text)
{
    // Stored first and then passed on, so the text is kept even if the handler does not return
    // normally. From a procedure the handler runs with the host's lock held.
    problems_.push_back(text);
    if (problemHandler_) problemHandler_(text);
}

// Returns a copy, so the caller can go through it while further calls are logged.
std::vector<CallRecord> PluginHost::log() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return log_;
}

size_t PluginHost::countCalls(HostCall call) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Covers calls since the last clearLog, failed ones included.
    return size_t(std::count_if(log_.begin(), log_.end(), [call](const CallRecord& c) { return c.call == call; }));
}

std::vector<std::string> PluginHost::problems() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return problems_;
}

// Empties the records of what happened. Injected failures and their counts, the poll count and the
// committed outputs stay as they are, so clearing between steps does not restart a failure's skip.
void PluginHost::clearLog()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.clear();
    served_.clear();
    problems_.clear();
    progress_.clear();
    watchSuspensions_.clear();
}

}  // namespace pluginhost
