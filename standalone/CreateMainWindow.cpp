/*
 * Builds the main window and passes it a newly made wrapper around the adapter.
 */
#include "standalone/MainWindow.h"
#include "standalone/StandaloneHostAdapter.h"

MainWindow* CreateMainWindow(StandaloneHostAdapter* adapter)
{
    return new Silvane3MainWindow(std::make_unique<LauncherAdapterOver<StandaloneHostAdapter>>(adapter));
}
