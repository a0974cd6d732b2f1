#include "plugin/FilterGlobals.h"

#include <QCoreApplication>
#include <new>

#include "framework/GeneralFilter.h"
#include "image/KvImageBuffer.h"
#include "plugin/PhotoshopFilterApplication.h"
#include "plugin/PhotoshopHostAdapter.h"

FilterGlobals* gFilterGlobals = nullptr;

bool FilterGlobals::InitGeneralFilter(int filterIndex, IHostAdapter* host)
{
    generalFilter = CreateGeneralFilter(host, filterIndex);
    return generalFilter != nullptr;
}

void FilterGlobals::Init(int filterIndex)
{
    try {
        hostAdapter = new PhotoshopHostAdapter();
    } catch (...) {
        hostAdapter = nullptr;
        throw FilterGlobalsInitException();
    }
    if (!InitGeneralFilter(filterIndex, hostAdapter)) throw FilterGlobalsInitException();
}

FilterGlobals::FilterGlobals()
{
    // Apple-event handlers do not exist on this platform: there is no open-documents handler to keep.
    // A host that runs Qt itself keeps its application object; the plug-in uses it and never destroys it.
    if (!QCoreApplication::instance()) {
        QCoreApplication::setAttribute(Qt::AA_PluginApplication, true);
        static char* noArguments[] = {nullptr};
        application = std::make_shared<PhotoshopFilterApplication>(argumentCount, noArguments);
    }
}

FilterGlobals::~FilterGlobals()
{
    // Every host block goes back while the adapter still exists: the mask, then the filter's images.
    delete wholeMask;
    wholeMask = nullptr;
    if (generalFilter) DeleteGeneralFilter(generalFilter);
    generalFilter = nullptr;
    delete hostAdapter;
    hostAdapter = nullptr;
    application.reset();
}
