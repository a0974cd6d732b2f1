#pragma once

#include <string>

#include "platform/pluginapi/PluginApi.h"

namespace pluginhost {

// A plug-in module loaded with dlopen, as an editor loads it: symbols resolved at once and kept local.
class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool load(const std::string& path);
    // dlclose; false when it fails or nothing is loaded. The module may stay mapped (-z nodelete).
    bool unload();
    bool loaded() const { return handle_ != nullptr; }
    // The entry point of that name, or null.
    pluginapi::EntryPoint entryPoint(const char* name) const;
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace pluginhost
