/*
 * Registers the compiled-in Qt resource once per process, however many callers.
 */
#include "settings/SettingsResources.h"

#include <QtGlobal>
#include <mutex>

static void RegisterSettings() { Q_INIT_RESOURCE(settings); }

void InitSettingsResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterSettings);
}
