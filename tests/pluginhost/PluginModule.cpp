/*
 * Owns one dlopen handle: loading first closes whatever was open, lookups borrow the handle, and
 * destruction closes it, so entry points obtained earlier must not be called after an unload.
 */
#include "tests/pluginhost/PluginModule.h"

#include <dlfcn.h>

#include <cstring>

namespace pluginhost {

PluginModule::~PluginModule()
{
    unload();
}

bool PluginModule::load(const std::string& path)
{
    unload();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* message = dlerror();
        error_ = message ? message : "dlopen failed";
        return false;
    }
    error_.clear();
    return true;
}

bool PluginModule::unload()
{
    if (!handle_) return false;
    const int rc = dlclose(handle_);
    // Cleared even when dlclose fails, so the destructor or the next load won't close the same
    // handle twice.
    handle_ = nullptr;
    if (rc != 0) {
        const char* message = dlerror();
        error_ = message ? message : "dlclose failed";
        return false;
    }
    return true;
}

pluginapi::EntryPoint PluginModule::entryPoint(const char* name) const
{
    if (!handle_) return nullptr;
    dlerror();
    void* symbol = dlsym(handle_, name);
    // A function pointer from dlsym's object pointer: POSIX guarantees the conversion.
    pluginapi::EntryPoint entry;
    static_assert(sizeof(entry) == sizeof(symbol), "function and object pointers of one size");
    // For an unknown name dlsym returns null, and the copied bits make the entry null too.
    std::memcpy(&entry, &symbol, sizeof(entry));
    return entry;
}

}  // namespace pluginhost
