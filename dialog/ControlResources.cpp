/*
 * Registers the compiled-in pictures once per process, however many controls or threads ask.
 */
#include "dialog/ControlResources.h"

#include <QtGlobal>
#include <mutex>

static void RegisterControls() { Q_INIT_RESOURCE(controls); }

void InitControlResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterControls);
}
