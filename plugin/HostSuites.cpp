/*
 * Fetches the host's function suites for a selector call and hands them back afterwards. One table
 * ties each suite's name and version to the global pointer that receives it, and both acquiring
 * and releasing walk that table. The basic suite stands outside it, because it comes straight from
 * the record and serves to fetch the others.
 */
#include "plugin/HostSuites.h"

using namespace pluginapi;

const BasicSuite* s_SPBasic = nullptr;
const void* s_SPChannelPorts = nullptr;
const RegistrySuite* s_SPRegistry = nullptr;
const DescriptorSuite* s_PSActionDescriptor = nullptr;
const HandleSuite* s_PSHandleSuite = nullptr;
const void* s_PSColorSpaceSuite = nullptr;
const ZStringSuite* s_ASZStringSuite = nullptr;

namespace {

// The slot is untyped so that one loop can fill pointers of different suite types. Release passes
// the same name and version that acquire used.
struct SuiteSlot {
    const char* name;
    int32 version;
    const void** slot;
};

// In the order they are acquired and released.
const SuiteSlot* Slots(size_t& count)
{
    static const SuiteSlot slots[] = {
        {kChannelPortsSuiteName, kChannelPortsSuiteVersion, &s_SPChannelPorts},
        {kRegistrySuiteName, kRegistrySuiteVersion, reinterpret_cast<const void**>(&s_SPRegistry)},
        {kDescriptorSuiteName, kDescriptorSuiteVersion, reinterpret_cast<const void**>(&s_PSActionDescriptor)},
        {kHandleSuiteName, kHandleSuiteVersion, reinterpret_cast<const void**>(&s_PSHandleSuite)},
        {kColorSpaceSuiteName, kColorSpaceSuiteVersion, &s_PSColorSpaceSuite},
        {kZStringSuiteName, kZStringSuiteVersion, reinterpret_cast<const void**>(&s_ASZStringSuite)},
    };
    count = sizeof slots / sizeof slots[0];
    return slots;
}

}  // namespace

void AcquireHostSuites(const FilterRecord* record)
{
    s_SPBasic = record ? record->sSPBasic : nullptr;
    if (!s_SPBasic || !s_SPBasic->acquireSuite) return;
    size_t count = 0;
    const SuiteSlot* slots = Slots(count);
    for (size_t i = 0; i < count; ++i) {
        const void* suite = nullptr;
        *slots[i].slot = s_SPBasic->acquireSuite(slots[i].name, slots[i].version, &suite) == 0 ? suite : nullptr;
    }
}

void ReleaseHostSuites()
{
    if (!s_SPBasic) return;
    size_t count = 0;
    const SuiteSlot* slots = Slots(count);
    for (size_t i = 0; i < count; ++i) {
        // A null slot was refused or already released, so releaseSuite is not called for it.
        if (!*slots[i].slot) continue;
        if (s_SPBasic->releaseSuite) s_SPBasic->releaseSuite(slots[i].name, slots[i].version);
        *slots[i].slot = nullptr;
    }
}
