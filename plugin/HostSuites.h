#pragma once

#include "platform/pluginapi/PluginApi.h"

// The host's suites for the selector call in progress; each is null when the host does not offer it in the
// version asked for. Touched only on the host's thread.
extern const pluginapi::BasicSuite* s_SPBasic;  // copied from the record, never released
extern const void* s_SPChannelPorts;
extern const pluginapi::RegistrySuite* s_SPRegistry;
extern const pluginapi::DescriptorSuite* s_PSActionDescriptor;
extern const pluginapi::HandleSuite* s_PSHandleSuite;
extern const void* s_PSColorSpaceSuite;
extern const pluginapi::ZStringSuite* s_ASZStringSuite;

// Acquires every suite through the record's basic suite; a suite the host refuses stays null.
void AcquireHostSuites(const pluginapi::FilterRecord* record);
// Releases the acquired ones; a second call does nothing.
void ReleaseHostSuites();
