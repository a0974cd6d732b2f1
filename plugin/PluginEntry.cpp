#include "plugin/PluginEntry.h"

#include <new>

#include "dialog/FilterDialogRegistration.h"
#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "plugin/FilterGlobals.h"
#include "plugin/KvPhotoshopUtil.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/PhotoshopSelectorHandler.h"

using namespace pluginapi;

void RegisterPluginFilters()
{
    // Static initialisers of the static libraries would be dropped by the linker: register here.
    static const bool registered = [] {
        BlackAndWhite::Register();
        RegisterColorFilmFilter();
        RegisterFilterDialogs();
        return true;
    }();
    (void)registered;
}

namespace {

// Creates the invocation's state; false (with the result written) when it cannot be made.
bool MakeState(int filterIndex, int16* result)
{
    try {
        gFilterGlobals = new FilterGlobals();
    } catch (const std::bad_alloc&) {
        gFilterGlobals = nullptr;
        *result = -108;
        return false;
    }
    try {
        gFilterGlobals->Init(filterIndex);
        return true;
    } catch (...) {
        // A state without a filter must not serve a later call.
        delete gFilterGlobals;
        gFilterGlobals = nullptr;
        *result = -1;
        return false;
    }
}

void Dispatch(int16 selector, FilterRecord* record, int16* result, int filterIndex)
{
    if (!PhotoshopSelectorHandler::HostCanUseCocoaPlugin(record)) {
        *result = -1;
        return;
    }
    if (selector == kSelectorAbout) return;

    RegisterPluginFilters();
    gFilterRecord = record;
    PhotoshopSelectorHandler::AcquireSuites();
    KvPhotoshopUtil::Enable32BitCoordinates();
    KvPhotoshopUtil::Host_Can_Convert_Colors(0, 0);

    if (!gFilterGlobals) {
        // Continue or Finish without a live state (after a failed or cancelled Start) make none and do nothing:
        // a Finish here must not write default parameters over the host's stored ones.
        if (selector == kSelectorContinue || selector == kSelectorFinish) {
            *result = 0;
            PhotoshopSelectorHandler::ReleaseSuites();
            gFilterRecord = nullptr;
            return;
        }
        if (!MakeState(filterIndex, result)) {
            PhotoshopSelectorHandler::ReleaseSuites();
            gFilterRecord = nullptr;
            return;
        }
    } else if (gFilterGlobals->hostAdapter) {
        gFilterGlobals->hostAdapter->RefreshCachedValues();
    }

    switch (selector) {
    case kSelectorParameters: *result = PhotoshopSelectorHandler::DoParameters(); break;
    case kSelectorPrepare: *result = PhotoshopSelectorHandler::DoPrepare(); break;
    case kSelectorStart:
        *result = PhotoshopSelectorHandler::DoStart();
        if (*result != 0) {
            // A refused, cancelled or failed Start records nothing over the host's stored parameters.
            gFilterGlobals->writeBackParameters = false;
            PhotoshopSelectorHandler::DoFinish();
        }
        break;
    case kSelectorContinue:
        *result = PhotoshopSelectorHandler::DoContinue();
        if (*result != 0) {
            // The host ends a run whose Continue failed without a Finish: the state goes now, recording nothing.
            gFilterGlobals->writeBackParameters = false;
            PhotoshopSelectorHandler::DoFinish();
        }
        break;
    case kSelectorFinish: *result = PhotoshopSelectorHandler::DoFinish(); break;
    default: break;
    }
    PhotoshopSelectorHandler::ReleaseSuites();
    gFilterRecord = nullptr;  // the host's record is valid only during its call
}

}  // namespace

void FilterHandleSelector(int16 selector, FilterRecord* record, intptr_t* data, int16* result, int filterIndex)
{
    (void)data;  // the state lives in gFilterGlobals, not in the host's slot
    int16 ignored = 0;
    if (!result) result = &ignored;
    // Nothing may cross into the host as an exception.
    try {
        Dispatch(selector, record, result, filterIndex);
    } catch (const std::bad_alloc&) {
        *result = -108;
    } catch (...) {
        *result = -1;
    }
}
